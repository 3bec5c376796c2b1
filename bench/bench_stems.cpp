// Stems in one pass against one render per channel: tramuxm_render_stems
// mixes each channel's voices into its stem and then all of them into the
// mix, running the song's ticks once; rendering each channel alone runs the
// ticks and moves every voice on once per channel. Each iteration renders S
// seconds of a corpus module (music__song2.xm has 32 channels) either way,
// and the plain mix once for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tramuxm/tramuxm.h"

namespace {

// The three ways render in calls of this many frames, so their times differ by the work and not by
// the call size. Buffers hold twice as many floats, for the left and right samples.
constexpr int64_t kChunk = 4096;

std::string corpusPath(const char* name) {
    const char* folder = std::getenv("TRAMUXM_CORPUS");
    return std::string(folder != nullptr ? folder : TRAMUXM_SOURCE_DIR "/../shared/corpus") + "/" + name;
}

// The caller owns the player and destroys it, after a refused module too. SkipWithError doesn't
// leave the function: it makes the caller's timing loop run no iterations.
tramuxm_player* load(benchmark::State& state, const char* module) {
    tramuxm_player* player = tramuxm_create(44100);
    if (tramuxm_load_file(player, corpusPath(module).c_str()) != TRAMUXM_OK) {
        state.SkipWithError("corpus module missing (set TRAMUXM_CORPUS)");
    }
    // With the song repeating, a module shorter than the seconds asked for still fills every
    // render.
    tramuxm_set_repeat(player, -1);
    return player;
}

int channelsOf(tramuxm_player* player) {
    tramuxm_info info{};
    tramuxm_get_info(player, &info);
    return info.channels;
}

// Whole chunks only, so the length is rounded up: 30 seconds are 1323000 frames, which take 323
// calls and give 1323008. stemsInOnePass counts the same way, which keeps the two comparable.
void renderFrames(tramuxm_player* player, int64_t frames, std::vector<float>& block) {
    for (int64_t done = 0; done < frames; done += kChunk) tramuxm_render_float(player, block.data(), kChunk);
    benchmark::DoNotOptimize(block.data());
}

void mixOnly(benchmark::State& state, const char* module) {
    tramuxm_player* player = load(state, module);
    std::vector<float> block(2 * kChunk);
    for (auto _ : state) {
        // Back to the start, or each iteration would time a different stretch of the song.
        tramuxm_seek_seconds(player, 0);
        renderFrames(player, int64_t(state.range(0)) * 44100, block);
    }
    tramuxm_destroy(player);
}

void stemsInOnePass(benchmark::State& state, const char* module) {
    tramuxm_player* player = load(state, module);
    const int channels = channelsOf(player);
    std::vector<float> mix(2 * kChunk);
    std::vector<std::vector<float>> stems(size_t(channels), std::vector<float>(2 * kChunk));
    std::vector<float*> pointers;
    // The pointers stay valid because neither the outer vector nor a stem is resized after this.
    for (auto& stem : stems) pointers.push_back(stem.data());
    const int64_t frames = int64_t(state.range(0)) * 44100;
    for (auto _ : state) {
        tramuxm_seek_seconds(player, 0);
        for (int64_t done = 0; done < frames; done += kChunk) {
            tramuxm_render_stems(player, mix.data(), pointers.data(), channels, kChunk);
        }
        benchmark::DoNotOptimize(mix.data());
    }
    state.counters["channels"] = channels;
    tramuxm_destroy(player);
}

// One player per channel, all loaded before the timing starts, so that an iteration holds only the
// seeks and the renders. With 32 channels and 30 seconds that is 960 seconds of song, against 30
// in stemsInOnePass.
void eachChannelAlone(benchmark::State& state, const char* module) {
    tramuxm_player* probe = load(state, module);
    const int channels = channelsOf(probe);
    tramuxm_destroy(probe);
    std::vector<tramuxm_player*> players;
    for (int c = 0; c < channels; ++c) {
        tramuxm_player* player = load(state, module);
        // Mutes every channel but c.
        for (int other = 0; other < channels; ++other) tramuxm_mute_channel(player, other, other != c);
        players.push_back(player);
    }
    std::vector<float> block(2 * kChunk);
    for (auto _ : state) {
        for (tramuxm_player* player : players) {
            tramuxm_seek_seconds(player, 0);
            renderFrames(player, int64_t(state.range(0)) * 44100, block);
        }
    }
    state.counters["channels"] = channels;
    for (tramuxm_player* player : players) tramuxm_destroy(player);
}

// Arg is the number of song seconds that the functions read with state.range(0).
BENCHMARK_CAPTURE(mixOnly, song2, "music__song2.xm")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stemsInOnePass, song2, "music__song2.xm")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(eachChannelAlone, song2, "music__song2.xm")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mixOnly, heroes05, "mod__heroes05.xm")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stemsInOnePass, heroes05, "mod__heroes05.xm")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(eachChannelAlone, heroes05, "mod__heroes05.xm")->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
