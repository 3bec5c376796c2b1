// Seeking against rendering: a seek plays the song forward from its start
// without mixing (the ticks run, voices move in closed form), so going to a
// point should cost a small fraction of rendering up to it. Each benchmark
// loads a corpus module once and then, per iteration, either renders its
// first S seconds or seeks to S seconds and renders one block there.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tramuxm/tramuxm.h"

namespace {

std::string corpusPath(const char* name) {
    const char* folder = std::getenv("TRAMUXM_CORPUS");
    return std::string(folder != nullptr ? folder : TRAMUXM_SOURCE_DIR "/../shared/corpus") + "/" + name;
}

struct Loaded {
    tramuxm_player* player = nullptr;
    explicit Loaded(benchmark::State& state, const char* module) {
        player = tramuxm_create(44100);
        if (tramuxm_load_file(player, corpusPath(module).c_str()) != TRAMUXM_OK) {
            state.SkipWithError("corpus module missing (set TRAMUXM_CORPUS)");
        }
        tramuxm_set_repeat(player, -1);
    }
    ~Loaded() { tramuxm_destroy(player); }
};

void renderTo(benchmark::State& state, const char* module) {
    Loaded loaded(state, module);
    const int64_t frames = int64_t(state.range(0)) * 44100;
    std::vector<float> block(2 * 4096);
    for (auto _ : state) {
        tramuxm_seek_seconds(loaded.player, 0);
        for (int64_t done = 0; done < frames; done += 4096) tramuxm_render_float(loaded.player, block.data(), 4096);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["song_seconds"] = double(state.range(0));
}

void seekTo(benchmark::State& state, const char* module) {
    Loaded loaded(state, module);
    std::vector<float> block(2 * 1024);
    for (auto _ : state) {
        tramuxm_seek_seconds(loaded.player, double(state.range(0)));
        tramuxm_render_float(loaded.player, block.data(), 1024);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["song_seconds"] = double(state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(renderTo, song2_32_channels, "music__song2.xm")->Arg(60)->Arg(240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(seekTo, song2_32_channels, "music__song2.xm")->Arg(60)->Arg(240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderTo, jeu1, "Sounds__jeu1.xm")->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(seekTo, jeu1, "Sounds__jeu1.xm")->Arg(60)->Unit(benchmark::kMillisecond);
