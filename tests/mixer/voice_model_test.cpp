// The mixer against a frame-by-frame model of a voice: positions, loop
// wrapping and ping-pong reflection must be exact for every step, from 0 and
// 2^-32 to hundreds of points per frame, wherever calls begin and end. The
// model tests the boundary after every frame and wraps and reflects one loop
// length at a time; the mixer counts frames per span and folds in one step,
// so the two agree only if the counts are exact. Samples are sized exactly
// (points + 8 spare points), so the sanitizer build catches any read outside.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mixer/voice_mixer.h"
#include "mixer_fixture.h"

namespace {

constexpr uint64_t kPoint = uint64_t{1} << 32;

// One voice with no ramp pending, played frame by frame.
struct ModelVoice {
    const Sample* sample;
    uint64_t position;
    int32_t direction;
    uint64_t step;  // magnitude
    float gain0;
    float gain1;

    int64_t end() const { return static_cast<int64_t>(sample->loopStart + sample->loopLength) << 32; }
    int64_t start() const { return static_cast<int64_t>(sample->loopStart) << 32; }
    uint64_t signedStep() const { return direction == kBackward ? 0 - step : step; }
    // Each frame drops the lowest fraction bit before adding the step, so a
    // step of 0 or 2^-32 leaves the position where it is.
    bool moves() const { return (signedStep() & ~uint64_t{1}) != 0; }
    bool atBoundary() const {
        if (direction == kBackward) return static_cast<int64_t>(position) <= start();
        return position >= static_cast<uint64_t>(end());
    }

    // Wraps or reflects one loop length at a time; false when the sample ended.
    bool cross() {
        if (sample->loopMode & kLoopForward) {
            uint32_t whole = static_cast<uint32_t>(position >> 32);
            whole -= sample->loopLength;
            while (whole >= sample->loopStart + sample->loopLength) whole -= sample->loopLength;
            position = (uint64_t{whole} << 32) | (position & 0xFFFFFFFFu);
            return true;
        }
        if (sample->loopMode & kLoopPingPong) {
            auto p = static_cast<int64_t>(position);
            auto atEnd = [&] { p = 2 * end() - 1 - p; direction = kBackward; };
            auto atStart = [&] {
                p = 2 * start() - 1 - p;
                if (p < 0) p = 0;
                direction = kForward;
            };
            if (direction == kBackward) {
                atStart();
            } else {
                atEnd();
            }
            for (;;) {
                if (direction == kBackward && p < start()) {
                    atStart();
                } else if (direction == kForward && p >= end()) {
                    atEnd();
                } else {
                    break;
                }
            }
            position = static_cast<uint64_t>(p);
            return true;
        }
        sample = nullptr;
        position = 0;
        return false;
    }

    void mix(float* out, int32_t frames) {
        bool spanStart = true;
        int32_t done = 0;
        while (sample != nullptr) {
            if ((spanStart || moves()) && atBoundary()) {
                if (!cross() || done == frames) return;
                spanStart = true;
                continue;
            }
            if (done == frames) return;
            const auto whole = static_cast<uint32_t>(position >> 32);
            const double t = static_cast<double>(static_cast<uint32_t>(position) >> 1) / 2147483648.0;
            const double a = sample->data[whole];
            const double b = sample->data[whole + 1];
            const double point = a + t * (b - a);
            out[2 * done] = static_cast<float>(out[2 * done] + point * gain0);
            out[2 * done + 1] = static_cast<float>(out[2 * done + 1] + point * gain1);
            position = (position & ~uint64_t{1}) + signedStep();
            ++done;
            spanStart = false;
        }
    }
};

float steadyGainForTest(int32_t volume) {
    return static_cast<float>(volume * static_cast<double>(1.0f / 255.0f));
}

struct VoiceCase {
    std::vector<int16_t> points;
    LoopMode mode;
    uint32_t loopStart;
    uint32_t loopLength;
    uint64_t step;
    uint64_t position;
    int32_t direction;
    std::vector<int32_t> calls;  // frames per mixVoices call
};

void checkAgainstModel(MixerState& mixer, const VoiceCase& c) {
    auto s = makeSample(c.points, c.mode, c.loopStart, c.loopLength);
    Voice& v = startVoice(mixer, 0, s->sample, static_cast<uint32_t>(c.step >> 32),
                          static_cast<uint32_t>(c.step), static_cast<uint32_t>(c.position >> 32),
                          static_cast<uint32_t>(c.position));
    v.direction = c.direction;
    setSteadyVolumes(v, 255, 77);
    ModelVoice model{&s->sample, c.position, c.direction, c.step, steadyGainForTest(255),
                     steadyGainForTest(77)};

    for (size_t call = 0; call < c.calls.size(); ++call) {
        const int32_t frames = c.calls[call];
        std::unique_ptr<float[]> got(new float[2 * frames]());
        std::unique_ptr<float[]> want(new float[2 * frames]());
        mixVoices(mixer, got.get(), frames);
        model.mix(want.get(), frames);
        SCOPED_TRACE(::testing::Message() << "call " << call << " of " << frames << " frames");
        for (int32_t i = 0; i < 2 * frames; ++i) {
            ASSERT_EQ(got[i], want[i]) << "float " << i;
        }
        ASSERT_EQ(v.sample, model.sample);
        ASSERT_EQ(positionOf(v), model.position);
        if (model.sample != nullptr) {
            ASSERT_EQ(v.direction, model.direction);
        }
    }
}

// Cases that show one rule each.
std::vector<VoiceCase> namedCases() {
    const std::vector<int16_t> ten = {-9, 800, -700, 600, -500, 400, -300, 200, -100, 5};
    return {
        // Huge steps: 300 points per frame through short loops, both kinds.
        {ten, kLoopForward, 3, 7, 300 * kPoint + 0x12345678, 0, kForward, {1, 2, 7, 64}},
        {ten, kLoopForward, 9, 1, 300 * kPoint, 4 * kPoint, kForward, {33, 1}},
        {ten, kLoopPingPong, 2, 5, 300 * kPoint + 0x9ABCDEF1, 0, kForward, {1, 1, 9, 64}},
        {ten, kLoopPingPong, 0, 10, 301 * kPoint + 1, 9 * kPoint, kForward, {40}},
        {ten, kLoopPingPong, 4, 1, 300 * kPoint, 4 * kPoint, kBackward, {17}},
        {ten, kLoopNone, 0, 0, 300 * kPoint, 0, kForward, {5}},
        // Tiny steps: 0 and 2^-32 never reach a boundary from inside the loop,
        // whichever way the voice moves; 2^-31 creeps up to it exactly.
        {ten, kLoopForward, 3, 7, 0, 10 * kPoint - 1, kForward, {50, 50}},
        {ten, kLoopForward, 3, 7, 1, 10 * kPoint - 2, kForward, {50, 50}},
        {ten, kLoopPingPong, 3, 7, 0, 3 * kPoint + 1, kBackward, {50, 50}},
        {ten, kLoopPingPong, 3, 7, 1, 3 * kPoint + 5, kBackward, {2, 3, 40}},
        {ten, kLoopPingPong, 0, 10, 1, 7, kBackward, {2, 3, 40}},
        {ten, kLoopPingPong, 3, 7, 2, 10 * kPoint - 6, kForward, {2, 5, 40}},
        // Positions at or past the boundary at the start of a call.
        {ten, kLoopForward, 3, 7, kPoint, 10 * kPoint, kForward, {4}},
        {ten, kLoopForward, 3, 7, kPoint / 2, 25 * kPoint + 3, kForward, {4}},
        {ten, kLoopPingPong, 3, 7, kPoint, 3 * kPoint, kBackward, {4}},
        {ten, kLoopPingPong, 0, 10, kPoint, 0, kBackward, {4}},
        {ten, kLoopNone, 0, 0, kPoint, 10 * kPoint, kForward, {4}},
        // A one-point sample, a one-point loop.
        {{1234}, kLoopNone, 0, 0, kPoint / 3, 0, kForward, {5}},
        {{1234}, kLoopPingPong, 0, 1, kPoint / 3, 0, kForward, {30}},
        {{1234}, kLoopForward, 0, 1, 3 * kPoint / 2, 0, kForward, {30}},
    };
}

class ModelCaseTest : public MixerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ModelCaseTest, MatchesTheFrameByFrameModel) { checkAgainstModel(mixer, namedCases()[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Rules, ModelCaseTest, ::testing::Range<size_t>(0, namedCases().size()));

// Random voices: any loop, direction, position and step, in random calls.
VoiceCase randomCase(std::mt19937_64& rng) {
    auto pick = [&](uint64_t n) { return static_cast<uint64_t>(rng() % n); };
    VoiceCase c;
    const auto length = static_cast<uint32_t>(1 + pick(40));
    for (uint32_t i = 0; i < length; ++i) c.points.push_back(static_cast<int16_t>(rng()));
    const LoopMode modes[] = {kLoopNone, kLoopForward, kLoopPingPong};
    c.mode = modes[pick(3)];
    c.loopStart = c.mode == kLoopNone ? 0 : static_cast<uint32_t>(pick(length));
    c.loopLength = c.mode == kLoopNone ? 0 : static_cast<uint32_t>(1 + pick(length - c.loopStart));
    const uint32_t start = c.loopStart;
    const uint32_t end = c.mode == kLoopNone ? length : c.loopStart + c.loopLength;

    switch (pick(5)) {
        case 0: c.step = pick(4); break;                                // 0 .. 3 units
        case 1: c.step = pick(kPoint); break;                           // below one point
        case 2: c.step = kPoint + pick(3 * kPoint); break;              // 1 to 4 points
        case 3: c.step = pick(400) * kPoint + pick(kPoint); break;      // up to 400 points
        default: c.step = (pick(3) + 1) * kPoint / (pick(7) + 1); break;  // simple ratios
    }
    c.direction = (c.mode == kLoopPingPong && pick(2)) ? kBackward : kForward;
    const uint64_t lowest = c.direction == kBackward ? uint64_t{start} << 32 : 0;
    const uint64_t highest = uint64_t{end} << 32;  // exclusive
    switch (pick(4)) {
        case 0: c.position = lowest; break;
        case 1: c.position = c.direction == kBackward ? lowest + pick(3) : highest - 1 - pick(3); break;
        case 2: c.position = c.direction == kBackward ? lowest : highest + pick(3) * kPoint; break;
        default: c.position = lowest + pick(highest - lowest); break;
    }
    for (uint64_t calls = 1 + pick(5); calls > 0; --calls) c.calls.push_back(1 + static_cast<int32_t>(pick(150)));
    return c;
}

TEST_F(MixerTest, RandomVoicesMatchTheFrameByFrameModel) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 3000; ++i) {
        const VoiceCase c = randomCase(rng);
        SCOPED_TRACE(::testing::Message() << "case " << i << ": mode " << int(c.mode) << " loop "
                                          << c.loopStart << "+" << c.loopLength << " step 0x"
                                          << std::hex << c.step << " position 0x" << c.position
                                          << std::dec << " direction " << c.direction);
        checkAgainstModel(mixer, c);
        if (HasFatalFailure()) return;
        mixerInit(mixer, 44100, 1024);
    }
}

}  // namespace
