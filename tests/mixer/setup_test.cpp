// Mixer set-up: ramp lengths and refused rates, and the voices it resets.

#include <gtest/gtest.h>

#include <cstring>

#include "mixer/mixer.h"
#include "mixer_fixture.h"

namespace {

// ---- Set-up -------------------------------------------------------------------

struct RampCase {
    int32_t rate;
    int32_t rampLength;
};

class RampLengthTest : public MixerTest, public ::testing::WithParamInterface<RampCase> {};

TEST_P(RampLengthTest, FollowsTheRate) {
    const RampCase c = GetParam();
    // Runs over the 44100 Hz, 1024-frame set-up that SetUp made, so a value left from that first
    // call shows up in the other cases.
    ASSERT_TRUE(mixerInit(mixer, c.rate, 512));
    EXPECT_EQ(mixer.mixRate, c.rate);
    EXPECT_EQ(mixer.MIXOUT_BlockSize, 512);
    EXPECT_EQ(mixer.rampLength, c.rampLength);
    // Both inverses are compared exactly: the division is done in double and rounded to float
    // once.
    EXPECT_EQ(mixer.inverseRampLength, static_cast<float>(1.0 / c.rampLength));
    EXPECT_EQ(mixer.inverseMixRate, static_cast<float>(1.0 / c.rate));
}

INSTANTIATE_TEST_SUITE_P(Rates, RampLengthTest,
                         ::testing::Values(RampCase{44100, 128}, RampCase{48000, 139},
                                           RampCase{22050, 64}, RampCase{8000, 23},
                                           RampCase{345, 1},
                                           RampCase{96000, 278}));  // 278.6, truncated

TEST_F(MixerTest, RefusesRatesWithoutARampAndKeepsTheSetUp) {
    // 344 is just below the smallest accepted rate: scaled from 96000 Hz giving 278.6, it yields
    // about 0.998, which truncates to a ramp of 0 frames, while 345 still yields 1.
    for (int32_t rate : {344, 1, 0, -44100}) {
        EXPECT_FALSE(mixerInit(mixer, rate, 256)) << rate;
        EXPECT_EQ(mixer.mixRate, 44100);
        EXPECT_EQ(mixer.MIXOUT_BlockSize, 1024);
        EXPECT_EQ(mixer.rampLength, 128);
    }
}

TEST_F(MixerTest, InitResetsAllVoicesToStepOneAndTheirOwnIndex) {
    auto s = makeSample({1, 2, 3});
    for (int i = 0; i < kVoiceCount; ++i) {
        std::memset(&mixer.voices[i], 0x5A, sizeof(Voice));
        // Replaces the pointer made of 0x5A bytes, so that no voice holds a wild one when
        // mixerInit runs.
        mixer.voices[i].sample = &s->sample;
    }
    ASSERT_TRUE(mixerInit(mixer, 48000, 960));
    for (int i = 0; i < kVoiceCount; ++i) {
        Voice expected{};
        expected.index = i;
        expected.step = 1;
        // Compares whole objects, padding included, so any field left at 0x5A fails without being
        // named here.
        EXPECT_EQ(std::memcmp(&mixer.voices[i], &expected, sizeof(Voice)), 0) << "voice " << i;
    }
}

}  // namespace
