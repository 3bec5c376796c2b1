// Voice mixing throughput: 32 looping voices, forward and ping-pong loops,
// sample data that came from 8-bit and from 16-bit files, steps below and
// above 1.0, at steady volumes and with a volume ramp on every frame, on the
// processor's best loop set (another with TRAMUXM_FRAME_LOOPS, README.md).
// Reported as voice-frames per second.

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

constexpr int kBenchVoices = 32;
constexpr uint32_t kSampleLength = 20000;
constexpr uint32_t kLoopStart = 2000;

struct BenchSample {
    std::unique_ptr<int16_t[]> points;
    Sample sample{};
};

// A looping sample laid out as the reader lays it out: points, the guard
// point at the loop end, zero spare points.
std::unique_ptr<BenchSample> makeLoopedSample(LoopMode mode, bool fromEightBit, uint32_t seed) {
    auto s = std::make_unique<BenchSample>();
    s->points.reset(new int16_t[kSampleLength + kSampleSparePoints]());
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < kSampleLength; ++i) {
        const auto value = static_cast<int16_t>(rng());
        s->points[i] = fromEightBit ? static_cast<int16_t>((value >> 8) * 256) : value;
    }
    s->sample.data = s->points.get();
    s->sample.length = kSampleLength;
    s->sample.loopStart = kLoopStart;
    s->sample.loopLength = kSampleLength - kLoopStart;
    s->sample.loopMode = mode;
    s->sample.bits = 16;
    s->points[kSampleLength] =
        mode == kLoopForward ? s->points[kLoopStart] : s->points[kSampleLength - 1];
    return s;
}

// A mixer of its own (on the heap: it is large) with the voices set up.
class MixerBench {
public:
    MixerBench() : mixer_(std::make_unique<MixerState>()) {
        mixerInit(*mixer_, 44100, 1024);
        for (int i = 0; i < 4; ++i) {
            samples_.push_back(makeLoopedSample((i & 1) ? kLoopPingPong : kLoopForward,
                                                (i & 2) != 0, 1234u + i));
        }
        for (int i = 0; i < kBenchVoices; ++i) {
            Voice& v = mixer_->voices[i];
            v.sample = &samples_[i % 4]->sample;
            // Steps from about 0.3 to 2.6 points per frame, half below 1.0.
            const uint64_t step = (uint64_t{1} << 32) * (3 + 7 * i % 23) / 10 + 12345u * i;
            v.step = static_cast<uint32_t>(step >> 32);
            v.stepFraction = static_cast<uint32_t>(step);
            v.samplePosition = 97u * i;
            v.direction = kForward;
            v.targetVolume0 = v.lastTargetVolume0 = 40 + 5 * i;
            v.targetVolume1 = v.lastTargetVolume1 = 200 - 5 * i;
            v.rampVolume0 = v.targetVolume0 * 256;
            v.rampVolume1 = v.targetVolume1 * 256;
        }
    }

    MixerState& mixer() { return *mixer_; }

    // Changes every target, so the next frames all run a ramp.
    void retarget(int round) {
        for (int i = 0; i < kBenchVoices; ++i) {
            mixer_->voices[i].targetVolume0 = (round + i) % 2 ? 30 : 220;
            mixer_->voices[i].targetVolume1 = (round + i) % 2 ? 210 : 20;
        }
    }

private:
    std::unique_ptr<MixerState> mixer_;
    std::vector<std::unique_ptr<BenchSample>> samples_;
};

// Labelled with the loop set that ran (the processor's best, or the one
// TRAMUXM_FRAME_LOOPS names: see README.md).
void reportVoiceFrames(benchmark::State& state, const MixerState& mixer, int64_t framesPerCall) {
    state.counters["voice-frames"] = benchmark::Counter(
        static_cast<double>(state.iterations() * framesPerCall * kBenchVoices),
        benchmark::Counter::kIsRate);
    state.SetLabel(activeFrameLoops(mixer)->name);
}

// Steady volumes: the pair-wise loop without ramps.
void BM_MixVoicesSteady(benchmark::State& state) {
    MixerBench bench;
    const auto frames = static_cast<int32_t>(state.range(0));
    std::vector<float> buffer(2 * static_cast<size_t>(frames));
    for (auto _ : state) {
        mixVoices(bench.mixer(), buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportVoiceFrames(state, bench.mixer(), frames);
}
BENCHMARK(BM_MixVoicesSteady)->Arg(128)->Arg(1024);

// A new ramp on every call of rampLength (128) frames: every frame is ramped.
void BM_MixVoicesRamped(benchmark::State& state) {
    MixerBench bench;
    const int32_t frames = bench.mixer().rampLength;
    std::vector<float> buffer(2 * static_cast<size_t>(frames));
    int round = 0;
    for (auto _ : state) {
        bench.retarget(round++);
        mixVoices(bench.mixer(), buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportVoiceFrames(state, bench.mixer(), frames);
}
BENCHMARK(BM_MixVoicesRamped);

}  // namespace
