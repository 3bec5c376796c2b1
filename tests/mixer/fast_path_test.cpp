// The fast mixer against the scalar reference: every loop set this processor
// runs must give the same floats and leave the same voice state, to the bit,
// on real modules and on crafted voices at the edges (loop boundaries, ramps
// across spans and calls, huge steps, positions near 2^32, silent voices over
// buffers holding -0.0 and NaNs).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "mixer/voice_kernels.h"
#include "mixer/voice_mixer.h"
#include "mixer/voice_span.h"
#include "mixer_fixture.h"
#include "module/xm_reader.h"
#include "support/corpus.h"
#include "support/xm_builder.h"

namespace {

using tramuxm_test::corpusDirectory;
using tramuxm_test::corpusModules;

constexpr uint64_t kPoint = uint64_t{1} << 32;

const FrameLoopSets& loopSets() { return frameLoopSets(); }

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Every field of two voices, floats by their bits. Empty when equal.
std::string voiceDifference(const Voice& a, const Voice& b) {
    std::string d;
    auto field = [&d](const char* name, uint64_t x, uint64_t y) {
        if (x != y) d += std::string(" ") + name + " " + std::to_string(x) + " vs " + std::to_string(y);
    };
    field("index", uint32_t(a.index), uint32_t(b.index));
    field("sample", reinterpret_cast<uintptr_t>(a.sample), reinterpret_cast<uintptr_t>(b.sample));
    field("targetVolume0", uint32_t(a.targetVolume0), uint32_t(b.targetVolume0));
    field("targetVolume1", uint32_t(a.targetVolume1), uint32_t(b.targetVolume1));
    field("samplePosition", a.samplePosition, b.samplePosition);
    field("samplePositionFraction", a.samplePositionFraction, b.samplePositionFraction);
    field("step", a.step, b.step);
    field("stepFraction", a.stepFraction, b.stepFraction);
    field("direction", uint32_t(a.direction), uint32_t(b.direction));
    field("lastTargetVolume0", uint32_t(a.lastTargetVolume0), uint32_t(b.lastTargetVolume0));
    field("lastTargetVolume1", uint32_t(a.lastTargetVolume1), uint32_t(b.lastTargetVolume1));
    field("rampVolume0", uint32_t(a.rampVolume0), uint32_t(b.rampVolume0));
    field("rampVolume1", uint32_t(a.rampVolume1), uint32_t(b.rampVolume1));
    field("rampStep0", bitsOf(a.rampStep0), bitsOf(b.rampStep0));
    field("rampStep1", bitsOf(a.rampStep1), bitsOf(b.rampStep1));
    field("rampFramesLeft", uint32_t(a.rampFramesLeft), uint32_t(b.rampFramesLeft));
    return d;
}

// Index of the first float whose bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (bitsOf(a[i]) != bitsOf(b[i])) return long(i);
    }
    return -1;
}

class FastPathTest : public MixerTest {
protected:
    // Runs the same calls from the voices as they are now through the
    // reference and through every loop set, comparing the buffer and the
    // first 64 voices after every call. Between calls, `between` may change
    // the voices as a tick would (it is run alike on every path).
    void expectSameOnEveryPath(const std::vector<float>& initial, const std::vector<int32_t>& calls,
                               const std::function<void(int)>& between = nullptr) {
        std::vector<Voice> start(mixer.voices, mixer.voices + kMixedVoices);
        std::vector<std::vector<float>> refBuffers;
        std::vector<std::vector<Voice>> refVoices;
        auto run = [&](std::vector<std::vector<float>>& buffers, std::vector<std::vector<Voice>>& states) {
            std::copy(start.begin(), start.end(), mixer.voices);
            std::vector<float> buffer = initial;
            size_t offset = 0;
            for (size_t c = 0; c < calls.size(); ++c) {
                if (c > 0 && between) between(int(c));
                const int32_t frames = calls[c];
                if (frames > 0 && offset + 2 * size_t(frames) > buffer.size()) offset = 0;
                mixVoices(mixer, buffer.data() + offset, frames);
                if (frames > 0) offset += 2 * size_t(frames);
                buffers.push_back(buffer);
                states.emplace_back(mixer.voices, mixer.voices + kMixedVoices);
            }
        };
        mixer.path = MixerPath::Reference;
        run(refBuffers, refVoices);
        mixer.path = MixerPath::Fast;
        for (const FrameLoops* loops : loopSets()) {
            ASSERT_TRUE(useFrameLoops(mixer, loops));
            std::vector<std::vector<float>> buffers;
            std::vector<std::vector<Voice>> states;
            run(buffers, states);
            for (size_t c = 0; c < calls.size(); ++c) {
                const long at = firstDifference(refBuffers[c], buffers[c]);
                ASSERT_EQ(at, -1) << loops->name << ", call " << c << ": float " << at << " is "
                                  << buffers[c][at] << ", the reference gives " << refBuffers[c][at];
                for (int v = 0; v < kMixedVoices; ++v) {
                    const std::string d = voiceDifference(refVoices[c][v], states[c][v]);
                    ASSERT_TRUE(d.empty()) << loops->name << ", call " << c << ", voice " << v << ":" << d;
                }
            }
        }
    }
};

TEST_F(FastPathTest, FastIsTheDefaultAndEveryLoopSetCanBeChosen) {
    EXPECT_EQ(mixer.path, MixerPath::Fast);
    EXPECT_EQ(activeFrameLoops(mixer), bestFrameLoops());
    EXPECT_FALSE(useFrameLoops(mixer, nullptr));
    for (const FrameLoops* loops : loopSets()) {
        ASSERT_TRUE(useFrameLoops(mixer, loops));
        EXPECT_EQ(activeFrameLoops(mixer), loops);
    }
    EXPECT_EQ(*loopSets().begin(), portableFrameLoops());
#if defined(__x86_64__)
    EXPECT_NE(frameLoopSetNamed("sse2"), nullptr);
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_NE(frameLoopSetNamed("avx2"), nullptr);
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
        EXPECT_NE(frameLoopSetNamed("avx512"), nullptr);
    }
#endif
    EXPECT_EQ(frameLoopSetNamed("no such set"), nullptr);
    EXPECT_EQ(frameLoopSetNamed(nullptr), nullptr);
    // The best is the widest set this processor runs, unless the benchmarks'
    // environment variable names another.
    const char* named = std::getenv("TRAMUXM_FRAME_LOOPS");
    if (named == nullptr || named[0] == '\0') {
        EXPECT_EQ(bestFrameLoops(), loopSets().widest());
    }
}

// ---- Ramps in closed form ------------------------------------------------------------

// Where rampIsExact holds, gain + k*increment equals the running sum of the
// reference at every frame; and it holds for every ramp the mixer sets up, so
// the fast loops run them all.
TEST(RampInClosedForm, HoldsOnlyWhereTheRunningSumsAreExact) {
    std::mt19937 rng(99);
    auto randomFloat = [&rng]() {
        const float mantissa = float(rng() % (1u << 24));
        const float sign = rng() % 2 ? 1.0f : -1.0f;
        switch (rng() % 4) {
            case 0: return 0.0f;
            case 1: return sign * std::ldexp(mantissa, -int(rng() % 160) - 10);
            default: return sign * std::ldexp(mantissa, -int(rng() % 40) - 24);
        }
    };
    int exact = 0;
    for (int i = 0; i < 20000; ++i) {
        const float gain = randomFloat();
        const float increment = randomFloat();
        const int32_t frames = int32_t(rng() % 1200);
        if (!rampIsExact(gain, increment, frames)) continue;
        ++exact;
        double running = gain;
        for (int32_t k = 0; k <= frames; ++k) {
            const double closed = double(gain) + double(k) * double(increment);
            ASSERT_EQ(std::memcmp(&running, &closed, sizeof running), 0)
                << "gain " << gain << ", increment " << increment << ", frame " << k;
            running += double(increment);
        }
    }
    EXPECT_GT(exact, 1000);
    // Not exact: a gain of 1 and increments 2^-30 times an odd 24-bit number.
    EXPECT_FALSE(rampIsExact(1.0f, std::ldexp(float(0xFFFFFF), -54), 128));
    EXPECT_FALSE(rampIsExact(std::numeric_limits<float>::infinity(), 0.01f, 2));
    EXPECT_FALSE(rampIsExact(0.5f, std::numeric_limits<float>::quiet_NaN(), 2));

    const float oneOver255 = 1.0f / 255.0f;
    for (int32_t rate : {8000, 22050, 44100, 48000, 96000, 400000}) {
        const int32_t length = rate * 128 / 44100;
        const float inverseLength = float(1.0 / length);
        for (int32_t rampVolume = 0; rampVolume <= 255 * 256; rampVolume += 7) {
            const float gain = rampGain(rampVolume);
            for (int32_t diff = -255; diff <= 255; diff += 2) {
                const float increment = float(diff * double(oneOver255) * double(inverseLength));
                ASSERT_TRUE(rampIsExact(gain, increment, length))
                    << "rate " << rate << ", ramp volume " << rampVolume << ", diff " << diff;
            }
        }
    }
}

// The fast mixer mixes an odd last frame at the steady gains when the ramp
// volumes sit on the targets: the two gains must then be the same floats.
TEST(RampInClosedForm, RampVolumeOnItsTargetGivesTheSteadyGain) {
    for (int32_t volume = -70000; volume <= 70000; ++volume) {
        ASSERT_EQ(bitsOf(rampGain(volume * 256)), bitsOf(steadyGain(volume))) << volume;
    }
    for (int32_t volume : {(1 << 23) - 1, -(1 << 23), 1234567, -7654321}) {
        ASSERT_EQ(bitsOf(rampGain(volume * 256)), bitsOf(steadyGain(volume))) << volume;
    }
}

// ---- Crafted voices ----------------------------------------------------------------

struct VoiceCase {
    const char* name;
    LoopMode mode;
    uint32_t length, loopStart, loopLength;
    uint64_t position;  // 32.32
    uint64_t step;      // 32.32
    int32_t direction;
    int32_t target0, target1;  // targets; the ramp volumes start at ramp0/ramp1 * 256
    int32_t ramp0, ramp1;
    std::vector<int32_t> calls;
};

const VoiceCase kVoiceCases[] = {
    // Loop boundaries, reached exactly and not, at steps below and above 1.
    {"forward, step 1.5, wraps", kLoopForward, 6, 2, 4, 0, 3 * kPoint / 2, kForward, 255, 0, 255, 0, {8, 3, 5, 1, 13}},
    {"forward, step 1, lands on the end", kLoopForward, 40, 8, 32, 0, kPoint, kForward, 90, 160, 90, 160, {40, 41, 7, 64}},
    {"forward, step just below 1", kLoopForward, 40, 8, 32, 0, kPoint - 1, kForward, 90, 160, 90, 160, {100, 33, 77}},
    {"forward, step just above 1", kLoopForward, 40, 8, 32, 7, kPoint + 1, kForward, 90, 160, 90, 160, {100, 33, 77}},
    {"forward, step 0.25, a one-point loop", kLoopForward, 9, 8, 1, 0, kPoint / 4, kForward, 127, 1, 127, 1, {61, 9, 200}},
    {"forward, a loop shorter than a step", kLoopForward, 12, 5, 3, 0, 7 * kPoint + 12345, kForward, 64, 64, 64, 64, {50, 1, 2, 3}},
    {"ping-pong, step 1 from 5, reflects at 6.0", kLoopPingPong, 6, 2, 4, 5 * kPoint, kPoint, kForward, 255, 0, 255, 0, {1, 4, 20, 7}},
    {"ping-pong, step 0.7", kLoopPingPong, 50, 10, 30, 0, kPoint * 7 / 10, kForward, 33, 200, 33, 200, {300, 1024, 5}},
    {"ping-pong, step 2.3", kLoopPingPong, 50, 10, 30, 3 * kPoint + 99, kPoint * 23 / 10, kForward, 200, 33, 200, 33, {300, 1024, 5}},
    {"ping-pong from point 0, moving backward", kLoopPingPong, 4, 0, 4, kPoint, kPoint, kBackward, 255, 0, 255, 0, {3, 9, 2}},
    {"ping-pong, backward at loopStart:1", kLoopPingPong, 30, 10, 10, 10 * kPoint + 1, kPoint / 3, kBackward, 70, 70, 70, 70, {1, 2, 50}},
    {"ping-pong, a one-point loop", kLoopPingPong, 20, 19, 1, 0, kPoint / 2, kForward, 100, 50, 100, 50, {77, 77}},
    {"no loop, plays to the end", kLoopNone, 3, 0, 0, 0, kPoint, kForward, 255, 255, 255, 255, {6, 4}},
    {"no loop, odd step, ends inside a call", kLoopNone, 500, 0, 0, 0, kPoint * 13 / 7, kForward, 10, 250, 10, 250, {77, 1024}},
    // Huge steps, steps that never reach a boundary, far positions.
    {"forward, a step of 300 points", kLoopForward, 1000, 100, 900, 0, 300 * kPoint + 7, kForward, 50, 60, 50, 60, {77, 100, 3}},
    {"ping-pong, a step of 300 points", kLoopPingPong, 1000, 100, 850, 0, 300 * kPoint + 0x80000001u, kForward, 50, 60, 50, 60, {77, 100, 3}},
    {"no loop, a step of 300 points", kLoopNone, 2000, 0, 0, 0, 300 * kPoint, kForward, 50, 60, 50, 60, {5, 3}},
    {"step 0:1 never moves", kLoopForward, 10, 0, 10, 3 * kPoint + 5, 1, kForward, 80, 80, 80, 80, {50, 51}},
    {"step 0:0 never moves", kLoopNone, 10, 0, 0, 9 * kPoint + 0xFFFFFFFFu, 0, kForward, 80, 80, 80, 80, {50, 51}},
    {"forward, starting near 2^32", kLoopForward, 100, 10, 90, 0xFFFFFFF0ull * kPoint + 0x12345678u, kPoint * 3 / 2, kForward, 120, 30, 120, 30, {64, 64}},
    {"ping-pong, starting near 2^32", kLoopPingPong, 100, 10, 90, 0xFFFFFFFFull * kPoint + 0xFFFFFFFFu, kPoint * 3 / 2, kForward, 120, 30, 120, 30, {64, 64}},
    {"no loop, starting near 2^32", kLoopNone, 100, 0, 0, 0xFFFFFFFEull * kPoint, kPoint, kForward, 120, 30, 120, 30, {64}},
    {"forward, starting past the end", kLoopForward, 100, 10, 20, 500 * kPoint + 3, kPoint / 2, kForward, 120, 30, 120, 30, {64}},
    // Ramps: starting, running across spans (loop boundaries inside the
    // ramp), across calls, and ramp volumes off the targets.
    {"ramp up from silence across loop spans", kLoopForward, 40, 30, 10, 0, kPoint * 9 / 8, kForward, 127, 64, 0, 0, {1, 40, 3, 100, 77}},
    {"ramp down across ping-pong spans", kLoopPingPong, 40, 30, 7, 0, kPoint * 9 / 8, kForward, 0, 3, 127, 127, {5, 60, 200}},
    {"ramp on one float only", kLoopForward, 64, 0, 64, 0, kPoint * 5 / 4, kForward, 200, 50, 10, 50, {129, 2}},
    {"ramp volumes off the targets, no ramp", kLoopForward, 64, 0, 64, 0, kPoint * 5 / 4, kForward, 0, 0, 0, 0, {3, 5}},
    {"silent voice over a long loop", kLoopForward, 3000, 100, 2900, 0, kPoint * 3 / 2, kForward, 0, 0, 0, 0, {1024, 77, 1, 333}},
    {"silent voice, many wraps per call", kLoopForward, 40, 30, 10, 3 * kPoint + 0x7FFFFFFFu, kPoint * 9 / 8 + 1, kForward, 0, 0, 0, 0, {1024, 77, 1, 2, 333}},
    {"silent voice, several wraps per frame", kLoopForward, 40, 37, 3, 0, 17 * kPoint + 12345, kForward, 0, 0, 0, 0, {1, 2, 77, 1024}},
    {"silent voice, starting past the loop", kLoopForward, 40, 10, 20, 300 * kPoint + 1, kPoint / 7, kForward, 0, 0, 0, 0, {1, 64, 1024}},
    {"silent voice, step 0:1 past the loop", kLoopForward, 40, 10, 20, 300 * kPoint + 1, 1, kForward, 0, 0, 0, 0, {3, 64}},
    {"silent voice, many ping-pong reflections", kLoopPingPong, 40, 30, 9, 3 * kPoint + 1, kPoint * 9 / 8 + 1, kForward, 0, 0, 0, 0, {1024, 77, 1, 333}},
    {"silent voice, ping-pong from point 0", kLoopPingPong, 5, 0, 5, 2 * kPoint, 3 * kPoint, kBackward, 0, 0, 0, 0, {1, 2, 100}},
    {"silent voice, no loop, ends in the call", kLoopNone, 300, 0, 0, 0, kPoint * 7 / 5, kForward, 0, 0, 0, 0, {100, 300}},
    {"silent voice ramping in", kLoopForward, 40, 10, 20, 0, kPoint / 3, kForward, 0, 0, 1, 0, {3, 64, 200}},
};

void setUpCase(MixerState& mixer, const VoiceCase& c, int voiceIndex, Sample& sample) {
    Voice& v = startVoice(mixer, voiceIndex, sample, uint32_t(c.step >> 32), uint32_t(c.step),
                          uint32_t(c.position >> 32), uint32_t(c.position));
    v.direction = c.direction;
    v.targetVolume0 = c.target0;
    v.targetVolume1 = c.target1;
    v.lastTargetVolume0 = c.ramp0;
    v.lastTargetVolume1 = c.ramp1;
    v.rampVolume0 = c.ramp0 * 256;
    v.rampVolume1 = c.ramp1 * 256;
}

std::vector<int16_t> randomPoints(uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> points(count);
    for (auto& p : points) p = static_cast<int16_t>(rng());
    return points;
}

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

class FastVoiceCaseTest : public FastPathTest, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(FastVoiceCaseTest, SameFloatsAndStateAsTheReference) {
    const VoiceCase& c = GetParam();
    auto s = makeSample(randomPoints(c.length, c.length), c.mode, c.loopStart, c.loopLength);
    setUpCase(mixer, c, 0, s->sample);
    int32_t total = 0;
    for (int32_t frames : c.calls) total += std::max(frames, 0);
    expectSameOnEveryPath(std::vector<float>(2 * size_t(total), 0.0f), c.calls);

    // The same voice with a ramp volume off its target (a ramp was cut short
    // by a target equal to its whole part), and as the second of two voices
    // over a buffer that already holds sound.
    setUpCase(mixer, c, 0, s->sample);
    mixer.voices[0].rampVolume0 += 77;
    mixer.voices[0].rampFramesLeft = 0;
    setUpCase(mixer, c, 1, s->sample);
    std::vector<float> noisy(2 * size_t(total));
    std::mt19937 rng(7);
    for (auto& f : noisy) f = std::uniform_real_distribution<float>(-3e4f, 3e4f)(rng);
    expectSameOnEveryPath(noisy, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastVoiceCaseTest, ::testing::ValuesIn(kVoiceCases),
                         [](const ::testing::TestParamInfo<VoiceCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// A silent voice (both gains 0, no ramp) adds zero products: nothing changes
// unless the buffer holds -0.0 (which becomes +0.0 where the point is not
// negative) or a NaN (a signalling one comes out quiet). Wherever those sit,
// before or between sounding voices, the fast mixer must change them alike.
TEST_F(FastPathTest, SilentVoicesChangeNegativeZerosAndSignallingNaNsAsTheReferenceDoes) {
    auto s = makeSample(randomPoints(500, 3), kLoopForward, 100, 400);
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const float signallingNaN = std::numeric_limits<float>::signaling_NaN();
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(layout);
        mixerInit(mixer, 44100, 1024);
        for (int i = 0; i < 6; ++i) {
            Voice& v = startVoice(i, s->sample, 0, 0x9000000u + 0x1000000u * i, 17 * i);
            const bool sounding = (layout == 1 && i == 2) || (layout == 3 && i % 2 == 0);
            setSteadyVolumes(v, sounding ? 40 : 0, sounding ? 90 : 0);
        }
        std::vector<float> initial(2 * 300, 0.0f);
        for (size_t i = 0; i < initial.size(); i += 7) initial[i] = -0.0f;
        if (layout >= 2) {
            initial[5] = quietNaN;
            initial[300] = signallingNaN;
            initial[301] = -quietNaN;
        }
        expectSameOnEveryPath(initial, {300, 150, 1, 149});
    }
}

// A ramp with a tiny step adds products so small that they round to -0.0;
// a silent voice after it in the same call must then turn those into +0.0
// as the reference does, not leave them.
TEST_F(FastPathTest, TinyRampProductsRoundingToNegativeZeroAreSeenBySilentVoices) {
    // Points 0 and 1: at a small fraction the interpolated point is tiny.
    std::vector<int16_t> points(400);
    for (size_t i = 0; i < points.size(); ++i) points[i] = int16_t(i % 2);
    auto s = makeSample(points, kLoopForward, 0, 400);
    for (float tiny : {-1e-45f, -3e-39f}) {
        SCOPED_TRACE(tiny);
        mixerInit(mixer, 44100, 1024);
        // Silent voices before and after the ramp: the buffer is clean for
        // the first, not for the second.
        for (int i : {0, 2}) setSteadyVolumes(startVoice(i, s->sample, 0, 0x40000000u, 3), 0, 0);
        Voice& ramping = startVoice(1, s->sample, 0, 0x100);
        setSteadyVolumes(ramping, 0, 0);
        ramping.targetVolume0 = ramping.lastTargetVolume0 = 7;  // the ramp goes on
        ramping.rampFramesLeft = 100;
        ramping.rampStep0 = tiny;
        expectSameOnEveryPath(std::vector<float>(2 * 64, 0.0f), {64});
        if (HasFatalFailure()) return;
    }
}

// Random voices in every state the mixer can meet, with random call lengths
// and random target changes between calls.
TEST_F(FastPathTest, RandomVoicesGiveTheSameFloatsAndStateAsTheReference) {
    std::mt19937 rng(20240611);
    auto pick = [&rng](uint32_t below) { return below == 0 ? 0u : uint32_t(rng() % below); };
    const float floats[] = {0.0f, 1e-9f, 3.0e-38f, 1e-45f, 0.25f, -0.0f, 1e20f};
    for (int scenario = 0; scenario < 400; ++scenario) {
        SCOPED_TRACE(scenario);
        mixerInit(mixer, pick(3) == 0 ? 48000 : 44100, 1024);
        std::vector<std::unique_ptr<TestSample>> samples;
        const int voiceCount = 1 + int(pick(8));
        for (int i = 0; i < voiceCount; ++i) {
            const uint32_t length = 1 + pick(pick(2) ? 40 : 3000);
            const LoopMode mode = pick(3) == 0 ? kLoopNone : pick(2) ? kLoopForward : kLoopPingPong;
            const uint32_t loopStart = pick(length);
            const uint32_t loopLength = 1 + pick(length - loopStart);
            samples.push_back(makeSample(randomPoints(length, rng()), mode, loopStart, loopLength));
            const Sample& sample = samples.back()->sample;
            const uint32_t end = sample.loopStart + sample.loopLength;

            Voice& v = mixer.voices[int(pick(64))];
            v.sample = &samples.back()->sample;
            uint64_t step;
            switch (pick(6)) {
                case 0: step = pick(4); break;                           // 0:0 to 0:3
                case 1: step = uint64_t(pick(400)) << 32 | rng(); break;  // up to 400 points
                case 2: step = kPoint + pick(3) - 1; break;               // about 1.0
                default: step = uint64_t(pick(3)) << 32 | rng(); break;
            }
            v.step = uint32_t(step >> 32);
            v.stepFraction = uint32_t(step);
            v.direction = kForward;
            uint32_t whole = pick(end + 2);
            if (pick(10) == 0) whole = 0xFFFFFFFFu - pick(4);
            if (mode == kLoopPingPong && pick(2)) {
                v.direction = kBackward;  // only ever inside the loop
                whole = sample.loopStart + pick(sample.loopLength);
            }
            v.samplePosition = whole;
            v.samplePositionFraction = pick(4) == 0 ? pick(2) : rng();
            v.targetVolume0 = pick(3) == 0 ? 0 : int32_t(pick(256));
            v.targetVolume1 = pick(3) == 0 ? 0 : int32_t(pick(256));
            const bool steady = pick(2);
            v.lastTargetVolume0 = steady ? v.targetVolume0 : int32_t(pick(256));
            v.lastTargetVolume1 = steady ? v.targetVolume1 : int32_t(pick(256));
            v.rampVolume0 = steady ? v.targetVolume0 * 256 : int32_t(pick(256 * 256));
            v.rampVolume1 = steady ? v.targetVolume1 * 256 : int32_t(pick(256 * 256));
            // Steps left behind with no ramp pending: the next span clears them.
            if (pick(4) == 0) v.rampStep0 = 0.001f * float(int(pick(9)) - 4);
            if (!steady && pick(2)) {
                // A ramp under way, its steps as a set-up makes them or odd.
                v.rampFramesLeft = 1 + int32_t(pick(uint32_t(mixer.rampLength)));
                if (pick(4) == 0) {
                    v.rampStep0 = floats[pick(7)] * (pick(2) ? 1.0f : -1.0f);
                    v.rampStep1 = std::ldexp(float(1 + pick(1u << 24)), -int(pick(60)) - 24);
                } else {
                    v.rampStep0 = float((int(pick(511)) - 255) * double(1.0f / 255.0f) *
                                        double(mixer.inverseRampLength));
                    v.rampStep1 = float((int(pick(511)) - 255) * double(1.0f / 255.0f) *
                                        double(mixer.inverseRampLength));
                }
                v.lastTargetVolume0 = v.targetVolume0;
                v.lastTargetVolume1 = v.targetVolume1;
                if (pick(3) == 0) {
                    // New targets equal to the ramp volumes' whole parts: no
                    // new ramp, and the frames left run next as a ramp.
                    v.rampVolume0 = v.targetVolume0 * 256 + int32_t(pick(2)) * int32_t(pick(256));
                    v.rampVolume1 = v.targetVolume1 * 256 + int32_t(pick(2)) * int32_t(pick(256));
                    v.lastTargetVolume0 = int32_t(pick(256));
                }
            }
        }
        std::vector<int32_t> calls;
        int32_t total = 0;
        for (int c = 1 + int(pick(6)); c > 0; --c) {
            const int32_t frames = pick(8) == 0 ? 1024 : int32_t(pick(300)) - 2;
            calls.push_back(frames);
            total += std::max(frames, 0);
        }
        std::vector<float> initial(2 * size_t(total), 0.0f);
        if (pick(2)) {
            for (auto& f : initial) f = pick(50) == 0 ? -0.0f : float(int(pick(20001)) - 10000);
        }
        const uint32_t seed = rng();
        expectSameOnEveryPath(initial, calls, [this, seed](int call) {
            // A tick: some voices get new targets (starting ramps).
            std::mt19937 tick(seed + uint32_t(call));
            for (int i = 0; i < kMixedVoices; ++i) {
                if (mixer.voices[i].sample == nullptr || tick() % 3 != 0) continue;
                mixer.voices[i].targetVolume0 = tick() % 2 ? 0 : int32_t(tick() % 256);
                mixer.voices[i].targetVolume1 = tick() % 2 ? 0 : int32_t(tick() % 256);
            }
        });
        if (HasFatalFailure()) return;
        for (int i = 0; i < kMixedVoices; ++i) mixer.voices[i].sample = nullptr;
    }
}

// ---- Volume scaling -------------------------------------------------------------------

// scaleFloats works several floats at a time: each must still be the float
// product, NaNs, infinities, zeros and subnormals included, for every count.
TEST(ScaleFloats, EachFloatBecomesItsSinglePrecisionProduct) {
    std::mt19937 rng(5);
    std::vector<float> values;
    for (int i = 0; i < 1000; ++i) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(i % 3 == 0 ? float(int(rng() % 70001) - 35000) : f);
    }
    for (float special : {0.0f, -0.0f, 1e-45f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), 3e38f}) {
        values.push_back(special);
    }
    for (float factor : {1.0f / 32767.0f, 0.5f * (1.0f / 32767.0f), 1e30f, 0.0f, -2.5f}) {
        for (int32_t count : {0, 1, 3, 4, 7, 15, 16, 17, 33, int32_t(values.size())}) {
            std::vector<float> scaled(values.begin(), values.begin() + count);
            scaleFloats(scaled.data(), count, factor);
            for (int32_t i = 0; i < count; ++i) {
                const float expected = values[i] * factor;
                ASSERT_EQ(bitsOf(scaled[i]), bitsOf(expected)) << "value " << values[i] << ", factor " << factor;
            }
            for (const FrameLoops* loops : loopSets()) {
                std::vector<float> byLoops(values.begin(), values.begin() + count);
                loops->scale(byLoops.data(), count, factor);
                for (int32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(bitsOf(byLoops[i]), bitsOf(values[i] * factor))
                        << loops->name << ": value " << values[i] << ", factor " << factor;
                }
            }
        }
    }
}

// ---- Real modules ----------------------------------------------------------------------

std::vector<float> renderSeconds(PlayContext& context, Song* song, int32_t blockSize, int seconds) {
    MixerState& mixer = context.mixer;
    const int32_t rate = 44100;
    EXPECT_TRUE(mixerInit(mixer, rate, blockSize));
    const size_t blocks = (size_t(seconds) * rate + blockSize - 1) / blockSize;
    std::vector<float> frames(blocks * blockSize * 2, 0.0f);
    EXPECT_TRUE(enginePlay(context, song));
    for (size_t b = 0; b < blocks; ++b) renderBlock(context, frames.data() + b * blockSize * 2);
    engineStop(context, song);
    return frames;
}

class FastCorpusTest : public MixerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FastCorpusTest, EveryModuleRendersTheSameFloatsOnEveryPath) {
    const std::vector<std::string> modules = corpusModules();
    if (modules.empty()) GTEST_SKIP() << "no corpus at " << corpusDirectory();
    const int32_t blockSize = GetParam();
    for (const std::string& name : modules) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = tramuxm_test::readFile(tramuxm_test::corpusPath(name));
        tramuxm_test::SongPtr song = tramuxm_test::loadXm(context, bytes);
        ASSERT_TRUE(song);
        mixer.path = MixerPath::Reference;
        const std::vector<float> reference = renderSeconds(context, song.get(), blockSize, 20);
        mixer.path = MixerPath::Fast;
        for (const FrameLoops* loops : loopSets()) {
            ASSERT_TRUE(useFrameLoops(mixer, loops));
            const std::vector<float> fast = renderSeconds(context, song.get(), blockSize, 20);
            const long at = firstDifference(reference, fast);
            ASSERT_EQ(at, -1) << loops->name << ": float " << at << " (frame " << at / 2 << ") is "
                              << fast[at] << ", the reference gives " << reference[at];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FastCorpusTest, ::testing::Values(1024, 77));

// Skipped blocks (settled voices moved on once per tick) against blocks run
// one by one without a buffer: every voice, every channel, the song and the
// published position end byte for byte the same, over calls of several sizes.
struct PlayState {
    std::vector<uint8_t> voices, channels, song, position;
};

PlayState playState(const PlayContext& context, const Song& song) {
    auto bytes = [](const void* from, size_t size) {
        const auto* first = static_cast<const uint8_t*>(from);
        return std::vector<uint8_t>(first, first + size);
    };
    return {bytes(context.mixer.voices, sizeof context.mixer.voices),
            bytes(context.engine.channels, sizeof context.engine.channels), bytes(&song, sizeof song),
            bytes(&context.engine.playPosition, sizeof context.engine.playPosition)};
}

// The samples' finetunes, which effect E5x sets in the song as it plays.
std::vector<int8_t*> finetunesOf(Song& song) {
    std::vector<int8_t*> finetunes;
    for (int i = 0; i < song.instrumentCount; ++i) {
        for (int j = 0; j < song.instruments[i].sampleCount; ++j) {
            if (Sample* sample = song.instruments[i].samples[j]) finetunes.push_back(&sample->finetune);
        }
    }
    return finetunes;
}

// Plays the module from its start twice, once skipping `calls[c]` blocks at a
// time and once running them one by one without a buffer, and compares every
// state after each call.
void expectSkipsLeaveTheStatesOfRuns(PlayContext& context, const std::vector<uint8_t>& bytes, int32_t blockSize,
                                     const std::vector<int64_t>& calls) {
    tramuxm_test::SongPtr song = tramuxm_test::loadXm(context, bytes);
    ASSERT_TRUE(song);
    const std::vector<int8_t*> finetunes = finetunesOf(*song);
    std::vector<int8_t> loaded;
    for (int8_t* finetune : finetunes) loaded.push_back(*finetune);
    std::vector<PlayState> run;
    ASSERT_TRUE(mixerInit(context.mixer, 44100, blockSize));
    ASSERT_TRUE(enginePlay(context, song.get()));
    for (int64_t blocks : calls) {
        for (int64_t b = 0; b < blocks; ++b) renderFrames(context, nullptr, blockSize, false, 1.0f);
        run.push_back(playState(context, *song));
    }
    for (size_t f = 0; f < finetunes.size(); ++f) *finetunes[f] = loaded[f];
    ASSERT_TRUE(mixerInit(context.mixer, 44100, blockSize));
    ASSERT_TRUE(enginePlay(context, song.get()));
    for (size_t c = 0; c < calls.size(); ++c) {
        renderSkipBlocks(context, blockSize, calls[c]);
        const PlayState skipped = playState(context, *song);
        EXPECT_EQ(skipped.voices, run[c].voices) << "after call " << c;
        EXPECT_EQ(skipped.channels, run[c].channels) << "after call " << c;
        EXPECT_EQ(skipped.song, run[c].song) << "after call " << c;
        EXPECT_EQ(skipped.position, run[c].position) << "after call " << c;
    }
    engineStop(context, song.get());
}

class SkipBlocksTest : public MixerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SkipBlocksTest, SkippedBlocksOfTheCorpusLeaveEveryStateAsBlocksRunWithoutABuffer) {
    const std::vector<std::string> modules = corpusModules();
    if (modules.empty()) GTEST_SKIP() << "no corpus at " << corpusDirectory();
    const int32_t blockSize = GetParam();
    for (const std::string& name : modules) {
        SCOPED_TRACE(name);
        expectSkipsLeaveTheStatesOfRuns(context, tramuxm_test::readFile(tramuxm_test::corpusPath(name)), blockSize,
                                        {1, 0, 7, 300, 2, (30 * 44100) / blockSize});
    }
}

// Voices whose volume changes on every tick: a sample without a loop that
// ends while its volume slides down (a skip may leave such a voice behind
// through the slide, but not past its end), and a looped one whose volume
// slides while its pitch stays.
TEST_P(SkipBlocksTest, SkippedBlocksOfSlidingVoicesLeaveEveryStateAsBlocksRunWithoutABuffer) {
    using tramuxm_test::XmCell;
    using tramuxm_test::XmInstrument;
    using tramuxm_test::XmModule;
    using tramuxm_test::XmPattern;
    using tramuxm_test::XmSample;
    std::vector<int8_t> points(3000);
    for (size_t i = 0; i < points.size(); ++i) points[i] = int8_t(i * 7 % 256 - 128);
    XmSample looped = XmSample::pcm8(points);
    looped.loop(tramuxm_test::kXmForwardLoop, 100, 2000);
    XmModule module;
    module.channels = 2;
    std::vector<tramuxm_test::XmPlacedCell> cells = {{0, 0, XmCell{49, 1, 0, 0x0A, 0x01}},
                                                     {0, 1, XmCell{49, 2, 0, 0x0A, 0x01}},
                                                     {24, 0, XmCell{56, 1, 0, 0x0A, 0x02}}};
    for (uint16_t row = 1; row < 32; ++row) {
        if (row != 24) cells.push_back({row, 0, XmCell{0, 0, 0, 0x0A, 0x01}});
        cells.push_back({row, 1, XmCell{0, 0, 0, 0x0A, 0x01}});
    }
    module.patterns.push_back(XmPattern::fromCells(32, 2, cells));
    module.instruments = {XmInstrument::withSample(XmSample::pcm8(points)), XmInstrument::withSample(looped)};
    const int32_t blockSize = GetParam();
    expectSkipsLeaveTheStatesOfRuns(context, module.bytes(), blockSize, {1, 3, 0, 40, 2, 25 * 44100 / blockSize});
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, SkipBlocksTest, ::testing::Values(1024, 77, 900));

// The render command's scaled blocks: the fast mixer scales while it puts a
// block back together; the floats must be those of the reference block
// scaled afterwards.
using FastCorpusScaling = MixerTest;

TEST_F(FastCorpusScaling, ScaledBlocksAreTheReferenceBlocksScaled) {
    const std::vector<std::string> modules = corpusModules();
    if (modules.empty()) GTEST_SKIP() << "no corpus at " << corpusDirectory();
    for (size_t m = 0; m < modules.size(); m += 6) {
        SCOPED_TRACE(modules[m]);
        std::ifstream in(corpusDirectory() + "/" + modules[m], std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        tramuxm_test::SongPtr song = tramuxm_test::loadXm(context, bytes);
        ASSERT_TRUE(song);
        for (float factor : {1.0f / 32767.0f, 0.7f * (1.0f / 32767.0f), 3.0f}) {
            const int32_t blockSize = 700;
            const int blocks = 5 * 44100 / blockSize;
            std::vector<float> reference(size_t(blocks) * blockSize * 2, 0.25f);
            std::vector<float> fast = reference;
            for (MixerPath path : {MixerPath::Reference, MixerPath::Fast}) {
                mixer.path = path;
                ASSERT_TRUE(mixerInit(mixer, 44100, blockSize));
                ASSERT_TRUE(enginePlay(context, song.get()));
                for (int b = 0; b < blocks; ++b) {
                    float* block = (path == MixerPath::Reference ? reference : fast).data() + size_t(b) * blockSize * 2;
                    if (path == MixerPath::Reference) {
                        renderBlock(context, block);
                        for (int32_t i = 0; i < 2 * blockSize; ++i) block[i] *= factor;
                    } else {
                        renderBlockScaled(context, block, factor);
                    }
                }
                engineStop(context, song.get());
            }
            mixer.path = MixerPath::Fast;
            const long at = firstDifference(reference, fast);
            ASSERT_EQ(at, -1) << "factor " << factor << ": float " << at;
        }
    }
}

}  // namespace
