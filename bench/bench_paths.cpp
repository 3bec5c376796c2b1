// The mixer's inner loops, per path: the scalar reference and each loop set of
// the fast mixer (portable, SSE2, AVX2 and AVX-512 where the processor has
// them), on the
// kinds of span a module plays: steady forward, steady inside a ping-pong
// loop (half the time backward), steady panned hard to one side (one gain
// 0), ramped, silent (both gains 0, as a voice left behind by a note change),
// and a short loop (a span every 32 frames). Reported as voice-frames per
// second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "mixer/mixer.h"
#include "mixer/voice_kernels.h"
#include "mixer/voice_mixer.h"
#include "module/song.h"

namespace {

constexpr int kBenchVoices = 16;
constexpr int32_t kFrames = 1024;

struct BenchSample {
    std::unique_ptr<int16_t[]> points;
    Sample sample{};
};

std::unique_ptr<BenchSample> makeSample(LoopMode mode, uint32_t length, uint32_t loopStart,
                                        uint32_t seed) {
    auto s = std::make_unique<BenchSample>();
    s->points.reset(new int16_t[length + kSampleSparePoints]());
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < length; ++i) s->points[i] = static_cast<int16_t>(rng());
    s->sample.data = s->points.get();
    s->sample.length = length;
    s->sample.loopStart = loopStart;
    s->sample.loopLength = length - loopStart;
    s->sample.loopMode = mode;
    s->sample.bits = 16;
    s->points[length] = mode == kLoopForward ? s->points[loopStart] : s->points[length - 1];
    return s;
}

enum class Kind { Steady, PingPong, OneSide, Ramped, Silent, ShortLoop };

// The path: -1 the reference, otherwise an index into the loop sets this
// processor runs.
const FrameLoops* loopSet(int path) {
    const FrameLoopSets& sets = frameLoopSets();
    return path >= 0 && path < sets.count ? sets.sets[path] : nullptr;
}

void mixPath(benchmark::State& state, Kind kind) {
    const int path = static_cast<int>(state.range(0));
    if (path >= 0 && loopSet(path) == nullptr) {
        state.SkipWithError("this processor cannot run the loop set");
        return;
    }
    // A mixer of its own, on the heap (it is large).
    auto owned = std::make_unique<MixerState>();
    MixerState& mixer = *owned;
    mixerInit(mixer, 44100, kFrames);
    mixer.path = path < 0 ? MixerPath::Reference : MixerPath::Fast;
    if (path >= 0) useFrameLoops(mixer, loopSet(path));

    const LoopMode mode = kind == Kind::PingPong ? kLoopPingPong : kLoopForward;
    const uint32_t length = kind == Kind::ShortLoop ? 1056 : 200000;
    const uint32_t loopStart = kind == Kind::ShortLoop ? 1024 : 1000;
    std::vector<std::unique_ptr<BenchSample>> samples;
    for (int i = 0; i < 4; ++i) samples.push_back(makeSample(mode, length, loopStart, 77u + i));
    for (int i = 0; i < kBenchVoices; ++i) {
        Voice& v = mixer.voices[i];
        v.sample = &samples[i % 4]->sample;
        // Steps from about 0.4 to 1.9 points per frame.
        const uint64_t step = (uint64_t{1} << 32) * (4 + i) / 10 + 4321u * i;
        v.step = static_cast<uint32_t>(step >> 32);
        v.stepFraction = static_cast<uint32_t>(step);
        v.samplePosition = kind == Kind::ShortLoop ? 1024 : 1000u + 1234u * i;
        v.direction = kForward;
        const int32_t target0 = kind == Kind::Silent ? 0 : 40 + 5 * i;
        const int32_t target1 = kind == Kind::Silent || kind == Kind::OneSide ? 0 : 120 - 5 * i;
        v.targetVolume0 = v.lastTargetVolume0 = target0;
        v.targetVolume1 = v.lastTargetVolume1 = target1;
        v.rampVolume0 = target0 * 256;
        v.rampVolume1 = target1 * 256;
    }
    const int32_t frames = kind == Kind::Ramped ? mixer.rampLength : kFrames;
    std::vector<float> buffer(2 * static_cast<size_t>(frames), 0.0f);
    int round = 0;
    for (auto _ : state) {
        if (kind == Kind::Ramped) {
            // New targets: every frame of the call runs a ramp.
            ++round;
            for (int i = 0; i < kBenchVoices; ++i) {
                mixer.voices[i].targetVolume0 = (round + i) % 2 ? 30 : 120;
                mixer.voices[i].targetVolume1 = (round + i) % 2 ? 110 : 20;
            }
        }
        mixVoices(mixer, buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["voice-frames"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * kBenchVoices, benchmark::Counter::kIsRate);
    state.SetLabel(path < 0 ? "reference" : loopSet(path)->name);
}

void BM_Steady(benchmark::State& state) { mixPath(state, Kind::Steady); }
void BM_PingPong(benchmark::State& state) { mixPath(state, Kind::PingPong); }
void BM_OneSide(benchmark::State& state) { mixPath(state, Kind::OneSide); }
void BM_Ramped(benchmark::State& state) { mixPath(state, Kind::Ramped); }
void BM_Silent(benchmark::State& state) { mixPath(state, Kind::Silent); }
void BM_ShortLoop(benchmark::State& state) { mixPath(state, Kind::ShortLoop); }

// Argument: -1 reference, then each loop set this processor runs, portable
// first (frameLoopSets); the label names it.
BENCHMARK(BM_Steady)->DenseRange(-1, 3);
BENCHMARK(BM_PingPong)->DenseRange(-1, 3);
BENCHMARK(BM_OneSide)->DenseRange(-1, 3);
BENCHMARK(BM_Ramped)->DenseRange(-1, 3);
BENCHMARK(BM_Silent)->DenseRange(-1, 3);
BENCHMARK(BM_ShortLoop)->DenseRange(-1, 3);

}  // namespace
