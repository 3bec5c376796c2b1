// The engine alone: sequencerTick (rows, effects, envelopes and the voice
// update of every channel) on corpus modules, without mixing, so that the
// time is the engine's. Each iteration runs 1000 ticks of the song from
// where the last one stopped (it repeats at its end); the items are the
// channel ticks, so items per second gives the cost of one channel's tick.
//
// The corpus is $TRAMUXM_CORPUS, else ../shared/corpus beside the sources.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/loader.h"

namespace {

std::string corpusPath(const char* name) {
    const char* folder = std::getenv("TRAMUXM_CORPUS");
    return std::string(folder != nullptr && *folder != 0 ? folder : TRAMUXM_SOURCE_DIR "/../shared/corpus") + "/" +
           name;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_EngineTicks(benchmark::State& state, const char* module) {
    const std::vector<unsigned char> bytes = readFile(corpusPath(module));
    MemoryByteSource source(bytes.data(), bytes.size());
    Song* song = loadModule(source);
    if (song == nullptr) {
        state.SkipWithError("corpus module missing (set TRAMUXM_CORPUS)");
        return;
    }
    auto context = std::make_unique<PlayContext>();
    mixerInit(context->mixer, 44100, 1024);
    enginePlay(*context, song);
    constexpr int kTicks = 1000;
    for (auto _ : state) {
        for (int tick = 0; tick < kTicks; ++tick) sequencerTick(*context, song);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTicks * song->channelCount);
    songFree(*context, song);
}

}  // namespace

BENCHMARK_CAPTURE(BM_EngineTicks, song5_linear_28_channels, "music__song5.xm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineTicks, lg_criti_linear_32_channels, "criticalmass__lg-criti.xm")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineTicks, song2_linear_32_channels, "music__song2.xm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineTicks, heroes02_amiga_10_channels, "mod__heroes02.xm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineTicks, song02_amiga_8_channels, "music__song02.xm")->Unit(benchmark::kMicrosecond);
