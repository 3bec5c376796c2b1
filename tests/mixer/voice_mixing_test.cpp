// Voice mixing: interpolation, loop wrapping and ping-pong reflection at exact
// positions (a backward step of 2^-32 included), the end of a sample without a
// loop, volume ramps to the bit (a target back at the volume reached, the ramp
// set up by a span of no frames, the odd last frame of every steady span), and
// which voices are mixed at all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "mixer/voice_mixer.h"
#include "mixer/voice_span.h"
#include "mixer_fixture.h"

namespace {

constexpr uint64_t kPoint = uint64_t{1} << 32;  // one sample point in 32.32
const float kOneOver255 = 1.0f / 255.0f;

std::vector<float> firstFloats(const std::vector<float>& out) {
    std::vector<float> first;
    for (size_t i = 0; i < out.size(); i += 2) first.push_back(out[i]);
    return first;
}

// ---- Interpolation ---------------------------------------------------------------

TEST_F(MixerTest, StepOneAtFullGainCopiesThePointsToTheFirstFloat) {
    auto s = makeSample({7, -32768, 32767, 12345, -1});
    startVoice(0, s->sample, 1);
    const auto out = mix(5);
    EXPECT_EQ(firstFloats(out), (std::vector<float>{7, -32768, 32767, 12345, -1}));
    for (size_t i = 1; i < out.size(); i += 2) EXPECT_EQ(out[i], 0.0f);
}

TEST_F(MixerTest, InterpolatesWithTheFractionsUpper31Bits) {
    auto s = makeSample({100, 355, 355, 355});
    // Fraction 0x40000001: its lowest bit does not count, t is exactly 0.25.
    startVoice(0, s->sample, 0, 0x40000000u, 0, 0x40000001u);
    const auto out = mix(2);
    EXPECT_EQ(out[0], 163.75f);  // 100 + 0.25 * 255
    EXPECT_EQ(out[2], 227.5f);   // position 0.5: the lowest bit was cleared first
    EXPECT_EQ(positionOf(mixer.voices[0]), 0x80000000u + 0x40000000u);
}

// ---- Loops -------------------------------------------------------------------------

// Forward loop from point 2, 4 points long, at step 1.5 from 0: positions
// 0, 1.5, 3, 4.5, then 6 - 4 = 2, 3.5, 5, then 6.5 - 4 = 2.5. The points are
// 256 * their index, so each first float is 256 * the position.
class ForwardLoopSplitTest : public MixerTest,
                             public ::testing::WithParamInterface<std::vector<int32_t>> {};

TEST_P(ForwardLoopSplitTest, WrapsAtTheLoopEndWhereverTheCallsEnd) {
    auto s = makeSample(rampPoints(6), kLoopForward, 2, 4);
    startVoice(0, s->sample, 1, 0x80000000u);
    std::vector<float> out(16, 0.0f);
    int32_t done = 0;
    for (int32_t frames : GetParam()) {
        mixVoices(mixer, out.data() + 2 * done, frames);
        done += frames;
    }
    ASSERT_EQ(done, 8);
    const std::vector<double> positions{0, 1.5, 3, 4.5, 2, 3.5, 5, 2.5};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[2 * k], 256.0 * positions[k]) << "frame " << k;
    EXPECT_EQ(mixer.voices[0].samplePosition, 4u);
    EXPECT_EQ(mixer.voices[0].samplePositionFraction, 0u);
    EXPECT_EQ(mixer.voices[0].direction, kForward);
}

INSTANTIATE_TEST_SUITE_P(Splits, ForwardLoopSplitTest,
                         ::testing::Values(std::vector<int32_t>{8}, std::vector<int32_t>{3, 5},
                                           std::vector<int32_t>{4, 4},
                                           std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1}));

TEST_F(MixerTest, PingPongReflectsAtTheLoopEndAndStart) {
    auto s = makeSample(rampPoints(6), kLoopPingPong, 2, 4);
    Voice& v = startVoice(0, s->sample, 1, 0, 5);

    mix(1);  // reaches exactly 6.0
    EXPECT_EQ(v.samplePosition, 5u);
    EXPECT_EQ(v.samplePositionFraction, 0xFFFFFFFFu);
    EXPECT_EQ(v.direction, kBackward);

    // Back through 5:FFFFFFFF, 4:FFFFFFFE, 3:FFFFFFFE, 2:FFFFFFFE; the next
    // position 1:FFFFFFFE is past the loop start and reflects to 2:00000001.
    const auto out = mix(4);
    EXPECT_EQ(out[0], 1280.0f);  // the guard point after 5 repeats point 5
    EXPECT_NEAR(out[2], 256.0 * (5.0 - 0x1p-31), 1e-3);
    EXPECT_NEAR(out[6], 256.0 * (3.0 - 0x1p-31), 1e-3);
    EXPECT_EQ(positionOf(v), 2 * kPoint + 1);
    EXPECT_EQ(v.direction, kForward);
}

TEST_F(MixerTest, PingPongFromPointZeroReflectsAtZeroToZero) {
    // The reflection of 0:0 at a loop start of 0 would be negative.
    auto s = makeSample({500, 600, 700, 800}, kLoopPingPong, 0, 4);
    Voice& v = startVoice(0, s->sample, 1, 0, 1);
    v.direction = kBackward;
    const auto out = mix(3);
    // 1.0, then 0.0 reached and reflected to 0:0 forward, then 1.0 again.
    EXPECT_EQ(firstFloats(out), (std::vector<float>{600, 500, 600}));
    EXPECT_EQ(positionOf(v), 2 * kPoint);
    EXPECT_EQ(v.direction, kForward);
}

TEST_F(MixerTest, BackwardStepOfTwoToTheMinus32CreepsToTheLoopStart) {
    // Moving backward, a step of 2^-32 moves the position by 2^-31 a frame
    // (the cleared lowest bit, then minus 1): 3:5, 3:3, 3:1, then 2:FFFFFFFF,
    // which has reached the loop start and reflects to 3:0 moving forward.
    // Forward, the same step only toggles the lowest bit: 3:0, 3:1, 3:1, ...
    for (const std::vector<int32_t>& calls :
         {std::vector<int32_t>{10}, std::vector<int32_t>{2, 8}, std::vector<int32_t>{3, 1, 6}}) {
        auto s = makeSample(rampPoints(10), kLoopPingPong, 3, 7);
        Voice& v = startVoice(0, s->sample, 0, 1, 3, 5);
        v.direction = kBackward;
        std::vector<float> out(20, 0.0f);
        int32_t done = 0;
        for (int32_t frames : calls) {
            mixVoices(mixer, out.data() + 2 * done, frames);
            done += frames;
        }
        EXPECT_EQ(positionOf(v), 3 * kPoint + 1);
        EXPECT_EQ(v.direction, kForward);
        for (int k = 3; k < 10; ++k) EXPECT_EQ(out[2 * k], 768.0f) << "frame " << k;
    }
}

TEST_F(MixerTest, SampleWithoutLoopPlaysToItsEndAndFallsSilent) {
    auto s = makeSample({100, 200, 300});
    Voice& v = startVoice(0, s->sample, 1);
    const auto out = mix(6, 0.5f);
    EXPECT_EQ(firstFloats(out), (std::vector<float>{100.5f, 200.5f, 300.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(positionOf(v), 0u);
}

TEST_F(MixerTest, EmptySampleEndsAtOnceWithoutReading) {
    Sample empty{};  // no data, loop end 0, loop mode 0: like the shared empty sample
    Voice& v = startVoice(0, empty, 1, 0, 3, 17);
    const auto out = mix(4, 2.0f);
    for (float f : out) EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(positionOf(v), 0u);
}

// ---- Ramps ----------------------------------------------------------------------------

// A voice on a long run of 1000s whose first float ramps from 0 to full.
class RampTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        s = makeSample(std::vector<int16_t>(400, 1000));
        Voice& v = startVoice(0, s->sample, 1);
        setSteadyVolumes(v, 0, 100);
        v.targetVolume0 = 255;
    }
    // The increment of a ramp over `diff` volume steps at 44100 Hz.
    static float increment(int diff) {
        return static_cast<float>(diff * static_cast<double>(kOneOver255) *
                                  static_cast<double>(1.0f / 128.0f));
    }
    std::unique_ptr<TestSample> s;
};

TEST_F(RampTest, RampsOver128FramesTo65280) {
    const auto out = mix(130);
    const double inc = increment(255);
    double gain = 0.0;
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(out[2 * k], static_cast<float>(1000.0 * gain)) << "frame " << k;
        EXPECT_NEAR(gain, k / 128.0, 1e-6);
        gain += inc;
    }
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2 * 128], 1000.0f);
    EXPECT_EQ(out[2 * 129], 1000.0f);
    const Voice& v = mixer.voices[0];
    EXPECT_EQ(v.rampVolume0, 65280);
    EXPECT_EQ(v.rampVolume1, 100 * 256);
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampStep0, 0.0f);
    EXPECT_EQ(v.lastTargetVolume0, 255);
    // The second float's target did not change: its gain held throughout.
    for (int k = 0; k < 130; ++k) EXPECT_EQ(out[2 * k + 1], out[1]) << "frame " << k;
    EXPECT_EQ(out[1], static_cast<float>(1000.0 * static_cast<float>(100 * (double)kOneOver255)));
}

TEST_F(RampTest, RunningRampGoesOnAcrossCallsWithItsStoredStep) {
    mix(50);
    const Voice& v = mixer.voices[0];
    EXPECT_EQ(v.rampFramesLeft, 78);
    EXPECT_EQ(v.rampStep0, increment(255));
    EXPECT_NEAR(v.rampVolume0, 25500, 1);  // 50 / 128 of 65280, kept with 8 fraction bits
    const int32_t stored = v.rampVolume0;
    const auto rest = mix(80);
    // The ramp goes on from the stored volume, and ends at frame 128 exactly.
    EXPECT_EQ(rest[0], static_cast<float>(1000.0 * static_cast<double>(rampGain(stored))));
    for (int k = 0; k < 78; ++k) EXPECT_NEAR(rest[2 * k], 1000.0 * (50 + k) / 128.0, 0.02);
    EXPECT_LT(rest[2 * 77], 1000.0f);
    EXPECT_EQ(rest[2 * 78], 1000.0f);
    EXPECT_EQ(v.rampVolume0, 65280);
    EXPECT_EQ(v.rampFramesLeft, 0);
}

TEST_F(RampTest, TargetChangedDuringARampStartsAFullRampFromTheVolumeReached) {
    mix(64);
    Voice& v = mixer.voices[0];
    const int32_t reached = v.rampVolume0;
    EXPECT_NEAR(reached, 32640, 1);
    v.targetVolume0 = 0;

    const auto down = mix(1);
    EXPECT_EQ(down[0], static_cast<float>(1000.0 * static_cast<double>(rampGain(reached))));
    EXPECT_EQ(v.rampFramesLeft, 127);  // a fresh ramp of the full length
    EXPECT_EQ(v.rampStep0, increment(0 - reached / 256));
    EXPECT_EQ(v.lastTargetVolume0, 0);

    const auto rest = mix(129);
    for (int k = 1; k < 127; ++k) EXPECT_LT(rest[2 * k], rest[2 * k - 2]) << "frame " << k;
    EXPECT_NEAR(rest[2 * 126], 1000.0 * (0.5 - 127.0 * 127.0 / (255.0 * 128.0)), 0.05);
    EXPECT_EQ(rest[2 * 127], 0.0f);
    EXPECT_EQ(rest[2 * 128], 0.0f);
    EXPECT_EQ(v.rampVolume0, 0);
    EXPECT_EQ(v.rampFramesLeft, 0);
}

TEST_F(RampTest, RampEndInsideASpanDoesNotEndTheSampleEarly) {
    auto shortSample = makeSample(std::vector<int16_t>(200, 1000));
    mixer.voices[0].sample = &shortSample->sample;
    const auto out = mix(300, 0.5f);
    for (int k = 128; k < 200; ++k) ASSERT_EQ(out[2 * k], 1000.5f) << "frame " << k;
    for (int k = 200; k < 300; ++k) ASSERT_EQ(out[2 * k], 0.5f) << "frame " << k;
    EXPECT_EQ(mixer.voices[0].sample, nullptr);
}

TEST_F(RampTest, RampCountsOnThroughLoopWraps) {
    auto loop = makeSample(std::vector<int16_t>(10, 1000), kLoopForward, 3, 7);
    mixer.voices[0].sample = &loop->sample;
    const auto out = mix(140);
    for (int k = 1; k < 128; ++k) ASSERT_LT(out[2 * k], 1000.0f) << "frame " << k;
    for (int k = 128; k < 140; ++k) ASSERT_EQ(out[2 * k], 1000.0f) << "frame " << k;
    EXPECT_EQ(mixer.voices[0].rampVolume0, 65280);
}

TEST_F(RampTest, TriggeredNoteFadesInAtUnchangedTargets) {
    // A trigger zeroes the ramp volumes and keeps the targets: no target has
    // changed since the last ramp, yet the note must fade in.
    Voice& v = mixer.voices[0];
    setSteadyVolumes(v, 200, 200);
    v.rampVolume0 = v.rampVolume1 = 0;
    const auto out = mix(129);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[2], 0.0f);
    EXPECT_LT(out[2 * 127], out[2 * 128]);
    EXPECT_EQ(out[2 * 128], static_cast<float>(1000.0 * static_cast<double>(steadyGain(200))));
    EXPECT_EQ(v.rampVolume0, 200 * 256);
    EXPECT_EQ(v.rampFramesLeft, 0);
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST_F(MixerTest, RampStepsAndVolumesAreRoundedOnceAt48000Hz) {
    // At 48000 Hz (ramp length 139) rounding the increment to float after each
    // product, or truncating the ramp volume reached, gives other values.
    ASSERT_TRUE(mixerInit(mixer, 48000, 960));
    auto s = makeSample(std::vector<int16_t>(8, 1000));

    Voice& up = startVoice(0, s->sample, 0);  // step 0: the position stays
    setSteadyVolumes(up, 0, 243);
    up.targetVolume0 = 255;
    up.targetVolume1 = 0;
    mix(1);
    EXPECT_EQ(bitsOf(up.rampStep0), 0x3BEBBDB4u);
    EXPECT_EQ(bitsOf(up.rampStep1), 0xBBE0A5B7u);
    EXPECT_EQ(up.rampVolume0, 470);  // 469.64 to the nearest

    setSteadyVolumes(up, 0, 243);
    up.targetVolume0 = 255;
    mix(3);
    EXPECT_EQ(up.rampFramesLeft, 136);
    EXPECT_EQ(up.rampVolume0, 1409);  // 1408.92 to the nearest
}

TEST_F(MixerTest, OddLastFrameOfASteadySpanTakesTheRampVolumesGain) {
    // Target 100 and a ramp volume just above 100 * 256: no ramp is set up
    // (the whole parts agree), the pairs sound at the target's gain and the odd
    // last frame at the ramp volume's.
    auto s = makeSample(std::vector<int16_t>(8, 30000));
    Voice& v = startVoice(0, s->sample, 1);
    setSteadyVolumes(v, 100, 0);
    v.rampVolume0 = 100 * 256 + 128;
    const auto out = mix(3);
    const float steady = static_cast<float>(30000.0 * static_cast<float>(100 * (double)kOneOver255));
    EXPECT_EQ(out[0], steady);
    EXPECT_EQ(out[2], steady);
    EXPECT_EQ(out[4], static_cast<float>(30000.0 * static_cast<double>(rampGain(100 * 256 + 128))));
    EXPECT_NE(out[4], steady);
    EXPECT_EQ(v.rampVolume0, 100 * 256 + 128);  // no ramp: nothing stored
    EXPECT_EQ(v.rampFramesLeft, 0);
}

TEST_F(MixerTest, TargetBackAtTheReachedVolumeKeepsTheRampCountWithStepsOfZero) {
    auto s = makeSample(std::vector<int16_t>(400, 1000));
    Voice& v = startVoice(0, s->sample, 1);
    setSteadyVolumes(v, 0, 0);
    // Half-way through a ramp towards 200, the target drops to 100, which is
    // the whole part of the volume reached: neither float has a difference.
    v.targetVolume0 = 100;
    v.lastTargetVolume0 = 200;
    v.rampVolume0 = 100 * 256 + 200;
    v.rampStep0 = 0.003f;
    v.rampFramesLeft = 50;

    const float steady = static_cast<float>(1000.0 * gainOfVolume(100));
    const float reached = static_cast<float>(1000.0 * gainOfRampVolume(100 * 256 + 200));
    ASSERT_NE(steady, reached);

    // No ramp in this span: the steady gain, and the count is left as it was.
    auto out = mix(4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k], steady) << "frame " << k;
    EXPECT_EQ(v.lastTargetVolume0, 100);
    EXPECT_EQ(v.rampStep0, 0.0f);
    EXPECT_EQ(v.rampStep1, 0.0f);
    EXPECT_EQ(v.rampFramesLeft, 50);
    EXPECT_EQ(v.rampVolume0, 100 * 256 + 200);

    // Now the targets equal the last ones: the ramp goes on, with steps of 0,
    // at the volume reached, for the 50 frames it still has.
    out = mix(3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[2 * k], reached) << "frame " << k;
    EXPECT_EQ(v.rampFramesLeft, 47);
    EXPECT_EQ(v.rampVolume0, 100 * 256 + 200);

    // It ends after 47 more frames, on the target; the rest of the call is steady.
    out = mix(50);
    for (int k = 0; k < 47; ++k) ASSERT_EQ(out[2 * k], reached) << "frame " << k;
    for (int k = 47; k < 50; ++k) EXPECT_EQ(out[2 * k], steady) << "frame " << k;
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampVolume0, 100 * 256);
}

TEST_F(MixerTest, SpanOfNoFramesAtTheSampleEndStillSetsUpTheRamp) {
    // A voice already at the end of its sample: the ramp is set up for the
    // changed target before the boundary ends the voice, and nothing counts it.
    auto s = makeSample({1000, 1000, 1000, 1000});
    Voice& v = startVoice(0, s->sample, 1, 0, 4);
    setSteadyVolumes(v, 0, 40);
    v.targetVolume0 = 255;
    const auto out = mix(5, 0.5f);
    for (float f : out) EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(positionOf(v), 0u);
    EXPECT_EQ(v.lastTargetVolume0, 255);
    EXPECT_EQ(v.rampStep0, rampIncrement(mixer, 255));
    EXPECT_EQ(v.rampStep1, 0.0f);
    EXPECT_EQ(v.rampFramesLeft, 128);
    EXPECT_EQ(v.rampVolume0, 0);  // no frame: the volume reached is not stored
}

TEST_F(MixerTest, EverySteadySpanOfOddLengthEndsOnTheRampVolumesGain) {
    // A loop of 3 points at step 1 cuts the call into spans of 3 frames. With a
    // ramp volume just off its target (no ramp: the whole parts agree), the
    // third frame of each span sounds at the ramp volume's gain.
    auto s = makeSample({1000, 1000, 1000}, kLoopForward, 0, 3);
    Voice& v = startVoice(0, s->sample, 1);
    setSteadyVolumes(v, 100, 0);
    v.rampVolume0 = 100 * 256 + 128;
    const float steady = static_cast<float>(1000.0 * gainOfVolume(100));
    const float odd = static_cast<float>(1000.0 * gainOfRampVolume(100 * 256 + 128));
    ASSERT_NE(steady, odd);
    const auto out = mix(7);
    const std::vector<float> expected{steady, steady, odd, steady, steady, odd, odd};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(out[2 * k], expected[k]) << "frame " << k;
    EXPECT_EQ(v.rampVolume0, 100 * 256 + 128);
}

// ---- Which voices, and how they add up ------------------------------------------------------

TEST_F(MixerTest, VoicesSumWithoutLimit) {
    auto s = makeSample(std::vector<int16_t>(4, 30000));
    startVoice(0, s->sample, 1);
    startVoice(33, s->sample, 1);
    auto out = mix(2);
    EXPECT_EQ(out[0], 60000.0f);  // beyond the 16-bit range, not limited

    setSteadyVolumes(startVoice(0, s->sample, 1), 127, 127);
    setSteadyVolumes(startVoice(33, s->sample, 1), 127, 127);
    out = mix(2);
    const double g = static_cast<float>(127 * static_cast<double>(kOneOver255));
    const float expected = static_cast<float>(static_cast<float>(30000.0 * g) + 30000.0 * g);
    EXPECT_EQ(out[0], expected);
    EXPECT_EQ(out[1], expected);
}

TEST_F(MixerTest, VoicesFrom64OnAreNeverMixed) {
    auto s = makeSample(std::vector<int16_t>(16, 20000), kLoopForward, 0, 16);
    for (int i : {64, 100, 255}) startVoice(i, s->sample, 1);
    const auto out = mix(32);
    for (float f : out) ASSERT_EQ(f, 0.0f);
    for (int i : {64, 100, 255}) EXPECT_EQ(positionOf(mixer.voices[i]), 0u);
}

TEST_F(MixerTest, NoFramesChangeNothing) {
    auto s = makeSample(rampPoints(8), kLoopForward, 0, 8);
    Voice& v = startVoice(0, s->sample, 1, 0, 7);
    v.targetVolume0 = 17;  // would start a ramp
    const Voice before = v;
    float guard[2] = {3.0f, 4.0f};
    for (int32_t frames : {0, -1, -1000}) {
        mixVoices(mixer, guard, frames);
        EXPECT_EQ(std::memcmp(&v, &before, sizeof(Voice)), 0);
        EXPECT_EQ(guard[0], 3.0f);
        EXPECT_EQ(guard[1], 4.0f);
    }
}

}  // namespace
