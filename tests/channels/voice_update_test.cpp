// The voice update turns a channel's period, volumes and panning into its
// voice's frequency, step and two output volumes, to the bit, and starts notes
// on the voice or its partner so that the old note can fade out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"

namespace {

// The tests plant values in a channel, its voice, the song or the mixer, call updateVoice through
// update() with chosen flag bits, and compare the voice's fields with numbers worked out
// beforehand; the period table is checked by calling amigaPeriod directly. SetUp gives a neutral
// start: full volume factors, centred pan and voices without a sample. The channel points into the
// mixer's voice array and a trigger may repoint it, so the trigger tests check the pointer as well
// as the voices. Table loops share one fixture, so a value that a case does not set carries over
// from the case before.
class VoiceUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        mixer.mixRate = 44100;
        // Clearing the array also zeroes index and step, so the loop that sets them has to come
        // after it.
        std::memset(static_cast<void*>(mixer.voices), 0, sizeof mixer.voices);
        for (int i = 0; i < kVoiceCount; ++i) {
            mixer.voices[i].index = i;
            mixer.voices[i].step = 1;
        }
        song = Song{};
        context.engine.sequencer.globalVolume = 64;
        channel = Channel{};
        // The partner of voice 5 is 32 slots on, at 37; the trigger test expects the channel to
        // move between these two.
        channel.voice = &mixer.voices[5];
        // With 64 here, 64 for the envelope, 65536 for the fade and 64 for the global volume,
        // nothing lowers the volume and the result is 127. Panning envelope level 32 is the middle
        // and leaves the pan alone.
        channel.volume = 64;
        channel.volumeEnvLevel = 64;
        channel.panEnvLevel = 32;
        channel.fadeLevel = 65536;
        channel.pan = 128;
        sample = Sample{};
        sample.length = 1000;
        // Needed even without a loop: a trigger accepts a start offset only below loopStart +
        // loopLength, so this lets offsets up to 999 through.
        sample.loopLength = 1000;
        sample.loopMode = kLoopNone;
    }

    void update(uint8_t flags) {
        // Assigned rather than or-ed, so that a bit left pending by an earlier call does not run
        // another part of the update.
        channel.updateFlags = flags;
        updateVoice(context, channel, sample, &song);
    }

    // Large: on the heap, value-initialised.
    std::unique_ptr<PlayContext> ownedContext = std::make_unique<PlayContext>();
    // References bind in declaration order, so ownedContext must stay above context, and context
    // above mixer.
    PlayContext& context = *ownedContext;
    MixerState& mixer = context.mixer;
    Song song{};
    Channel channel{};
    Sample sample{};
};

TEST_F(VoiceUpdate, LinearFrequencyFromPeriodAndOffset) {
    // The rows follow 8363 * 2^((4608 - period + periodOffset) / 768), cut to an integer. Period
    // 7680 gives 2^-4 and 522.7, hence 522; eighteen octaves up gives 2192310272, which no longer
    // fits an int32.
    struct Case {
        int32_t period, periodOffset, frequency;
        const char* why;
    } cases[] = {
        {4608, 0, 8363, "the table's base period"},
        {3840, 0, 16726, "an octave up survives truncation"},
        {7680, 0, 522, "four octaves down"},
        {4608, 64, 8860, "a positive offset raises the pitch a semitone"},
        {4544, 0, 8860, "the same pitch from the period"},
        {2013, 0, 86999, "the exponent uses the float 1/768, unrounded: 86998 otherwise"},
        {1500, 0, 138227, "likewise: 138226 otherwise"},
        {4608 - 768 * 18, 0, 2147483647, "beyond the int32 range saturates"},
        {-2000000000, 0, 2147483647, "an infinite power saturates too"},
    };
    song.flags = kSongLinearFrequencies;
    for (const Case& c : cases) {
        channel.period = c.period;
        channel.periodOffset = c.periodOffset;
        update(kUpdateFrequency);
        EXPECT_EQ(channel.voice->frequency, c.frequency) << c.why;
    }
}

TEST_F(VoiceUpdate, AmigaFrequencyDividesTheConstant) {
    // Here the offset is added to the period, 1700 + 12 = 1712, so its sign works against the
    // pitch, unlike in the linear mode. The quotient is cut toward zero.
    struct Case {
        int32_t period, periodOffset, frequency;
        const char* why;
    } cases[] = {
        {1712, 0, 8362, "C-4"},
        {1700, 12, 8362, "a positive offset lowers the pitch"},
        {286341, 0, 50, "below the step floor"},
        {-2863411, 0, -5, "negative periods give negative frequencies"},
    };
    for (const Case& c : cases) {
        channel.period = c.period;
        channel.periodOffset = c.periodOffset;
        update(kUpdateFrequency);
        EXPECT_EQ(channel.voice->frequency, c.frequency) << c.why;
    }
}

TEST_F(VoiceUpdate, StepIsFrequencyOverMixRateIn32Dot32) {
    // The step is the whole part of frequency / rate and stepFraction the rest times 2^32, cut:
    // 8363 / 44100 = 0.18964 gives 0 and 814485521. The floor of 100 Hz applies to the step alone;
    // the stored frequency stays at 50 or -5.
    struct Case {
        uint16_t songFlags;
        int32_t period, rate, frequency;
        uint32_t step, stepFraction;
        const char* why;
    } cases[] = {
        {kSongLinearFrequencies, 4608, 44100, 8363, 0, 814485521u, "8363 Hz"},
        {0, 162, 44100, 88376, 2, 17140912u, "above twice the rate"},
        {0, 162, 44188, 88376, 2, 0, "exactly twice the rate"},
        {0, 286341, 44100, 50, 0, 9739154u, "50 Hz steps as 100 Hz"},
        {0, -2863411, 44100, -5, 0, 9739154u, "-5 Hz steps as 100 Hz"},
    };
    for (const Case& c : cases) {
        song.flags = c.songFlags;
        mixer.mixRate = c.rate;
        channel.period = c.period;
        update(kUpdateFrequency);
        EXPECT_EQ(channel.voice->frequency, c.frequency) << c.why;
        EXPECT_EQ(channel.voice->step, c.step) << c.why;
        EXPECT_EQ(channel.voice->stepFraction, c.stepFraction) << c.why;
    }
}

TEST_F(VoiceUpdate, ZeroPeriodKeepsTheFrequencyAndClearsItsBit) {
    for (uint16_t flags : {uint16_t{0}, kSongLinearFrequencies}) {
        song.flags = flags;
        mixer.voices[5].frequency = 1234;
        mixer.voices[5].step = 7;
        // The period counts as zero when period + periodOffset is 0, here 100 - 100. This holds in
        // the linear mode too, although the pitch there comes from the difference of the two.
        channel.period = 100;
        channel.periodOffset = -100;
        update(kUpdateFrequency | kUpdateVolume);
        EXPECT_EQ(mixer.voices[5].frequency, 1234);
        EXPECT_EQ(mixer.voices[5].step, 7u);
        // The frequency bit goes although no frequency was computed, while the volume bit is still
        // pending after the call.
        EXPECT_EQ(channel.updateFlags, kUpdateVolume);
    }
}

TEST_F(VoiceUpdate, AmigaPeriods) {
    // Twelve notes halve the period, 27392 to 13696, and finetune -128 is a whole semitone down:
    // note 48 with -128 gives 1813, the same as note 47 with 0.
    struct Case {
        int32_t note, finetune, period;
    } cases[] = {
        {48, 0, 1712}, {0, 0, 27392},   {12, 0, 13696},  {95, 0, 113},    {48, 127, 1616},  {48, 64, 1664},
        {48, -64, 1762}, {48, -128, 1813}, {47, 0, 1813}, {0, -128, 28930}, {0, 127, 25867},
    };
    for (const Case& c : cases)
        EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << "note " << c.note << " finetune " << c.finetune;
}

TEST_F(VoiceUpdate, VolumeIsTheProductOfFourFactors) {
    // The final volume is 127 times the four factors as fractions of their full values, cut before
    // it is split by pan. Half faded: 63.5 becomes 63, then 63 * 128 / 255 and 63 * 127 / 255 both
    // give 31. The cuts make the two centre targets add up to 126, not 127.
    struct Case {
        int32_t volume, volumeOffset, envLevel, fadeLevel, globalVolume, finalPan;
        int32_t finalVolume, target0, target1;
        const char* why;
    } cases[] = {
        {64, 0, 64, 65536, 64, 128, 127, 63, 63, "all full at the centre"},
        {64, 0, 64, 65536, 64, 255, 127, 127, 0, "hard toward pan 255"},
        {64, 0, 64, 65536, 64, 0, 127, 0, 127, "hard toward pan 0"},
        {64, 0, 64, 32768, 64, 128, 63, 31, 31, "half faded"},
        {64, 0, 64, 4096, 64, 128, 7, 3, 3, "nearly faded"},
        {60, 4, 64, 65536, 64, 0, 127, 0, 127, "a tremolo offset adds to the volume"},
        {40, -40, 64, 65536, 64, 128, 0, 0, 0, "tremor silences"},
        {64, 0, 32, 65536, 32, 128, 31, 15, 15, "envelope and global volume at half"},
    };
    for (const Case& c : cases) {
        channel.volume = c.volume;
        channel.volumeOffset = c.volumeOffset;
        channel.volumeEnvLevel = c.envLevel;
        channel.fadeLevel = c.fadeLevel;
        context.engine.sequencer.globalVolume = c.globalVolume;
        // Planted in the voice because a volume update splits by the pan stored there; channel.pan
        // stays at 128 throughout.
        mixer.voices[5].finalPan = c.finalPan;
        update(kUpdateVolume);
        EXPECT_EQ(mixer.voices[5].finalVolume, c.finalVolume) << c.why;
        EXPECT_EQ(mixer.voices[5].targetVolume0, c.target0) << c.why;
        EXPECT_EQ(mixer.voices[5].targetVolume1, c.target1) << c.why;
        EXPECT_EQ(mixer.voices[5].finalPan, c.finalPan) << c.why;
    }
}

TEST_F(VoiceUpdate, PanningEnvelopeMovesThePanByAWholeFactor) {
    // The shift is factor * (envLevel - 32), and the rows fit a factor of (128 - |pan - 128|) / 32
    // cut toward zero. Pan 100 has factor 3, so level 0 gives 100 - 96 = 4; pan 300 has factor -1,
    // so level 0 gives 332, limited to 255.
    struct Case {
        int32_t pan, envLevel, finalPan;
        const char* why;
    } cases[] = {
        {128, 64, 255, "128 + 4 * 32 is limited to 255"},
        {128, 32, 128, "level 32 is no shift"},
        {100, 0, 4, "100 + 3 * -32"},
        {64, 40, 80, "factor 2 from 64 on"},
        {63, 40, 71, "factor 1 below 64"},
        {31, 64, 31, "no factor below 32"},
        {0, 64, 0, "the edge ignores the envelope"},
        {255, 0, 255, "the other edge too"},
        {-20, 32, 0, "a slide below 0 is limited"},
        {300, 0, 255, "a slide above 255: factor -1 moves it further up, limited"},
    };
    // A pan update splits the volume already stored in the voice; with the 0 from SetUp both
    // targets would be 0 for any pan.
    mixer.voices[5].finalVolume = 127;
    for (const Case& c : cases) {
        channel.pan = c.pan;
        channel.panEnvLevel = c.envLevel;
        update(kUpdatePan);
        EXPECT_EQ(mixer.voices[5].finalPan, c.finalPan) << c.why;
        // Multiplying before dividing matters in integers: finalPan / 255 alone would be 0 for
        // anything below 255.
        EXPECT_EQ(mixer.voices[5].targetVolume0, 127 * c.finalPan / 255) << c.why;
        EXPECT_EQ(mixer.voices[5].targetVolume1, (255 - c.finalPan) * 127 / 255) << c.why;
    }
}

TEST_F(VoiceUpdate, TriggerOnASoundingVoiceMovesToThePartner) {
    Sample oldSample{};
    oldSample.length = 500;
    oldSample.loopLength = 500;
    mixer.voices[5].sample = &oldSample;
    mixer.voices[5].samplePosition = 321;
    mixer.voices[5].samplePositionFraction = 99;
    mixer.voices[5].finalPan = 128;
    mixer.voices[5].finalVolume = 100;
    mixer.voices[5].targetVolume0 = 50;
    mixer.voices[5].targetVolume1 = 49;
    mixer.voices[5].rampVolume0 = 1000;
    mixer.voices[5].rampFramesLeft = 12;
    mixer.voices[5].step = 3;
    // Below the new sample's 1000 frames, so the trigger uses it instead of falling back to 0.
    mixer.voices[5].startOffset = 256;

    update(kUpdateTrigger | kUpdateVolume);
    Voice& moved = mixer.voices[37];
    ASSERT_EQ(channel.voice, &moved);
    // The partner starts as a copy of voice 5, so its own index has to survive the copy.
    EXPECT_EQ(moved.index, 37);
    EXPECT_EQ(moved.sample, &sample);
    EXPECT_EQ(moved.samplePosition, 256u) << "the start offset travels with the copy";
    EXPECT_EQ(moved.samplePositionFraction, 0u);
    EXPECT_EQ(moved.startOffset, 0u);
    EXPECT_EQ(moved.direction, kForward);
    // The new note starts its ramp from silence, while the old voice keeps its ramp volume and
    // gets targets of 0; together they cross over without a jump.
    EXPECT_EQ(moved.rampVolume0, 0);
    EXPECT_EQ(moved.rampFramesLeft, 0);
    EXPECT_EQ(moved.step, 3u) << "the step of the copy stays until a frequency update";
    // Computed afresh from the channel's full factors, not the 100 that was copied. The copied pan
    // of 128 then gives 127 * 128 / 255 = 63.
    EXPECT_EQ(moved.finalVolume, 127);
    EXPECT_EQ(moved.targetVolume0, 63);

    Voice& left = mixer.voices[5];
    EXPECT_EQ(left.index, 5);
    EXPECT_EQ(left.sample, &oldSample);
    EXPECT_EQ(left.samplePosition, 321u);
    EXPECT_EQ(left.samplePositionFraction, 99u);
    EXPECT_EQ(left.rampVolume0, 1000) << "the old voice ramps down from where it was";
    EXPECT_EQ(left.finalVolume, 0);
    EXPECT_EQ(left.targetVolume0, 0);
    EXPECT_EQ(left.targetVolume1, 0);

    // A second trigger goes back from 37 to 5, overwriting whatever was still fading there. No
    // volume bit is set this time, so the volume has to come from the copy, taken before voice 37
    // is silenced.
    update(kUpdateTrigger);
    ASSERT_EQ(channel.voice, &mixer.voices[5]);
    EXPECT_EQ(mixer.voices[5].index, 5);
    EXPECT_EQ(mixer.voices[5].sample, &sample);
    EXPECT_EQ(mixer.voices[5].finalVolume, 127) << "copied from voice 37";
    EXPECT_EQ(mixer.voices[37].index, 37);
    EXPECT_EQ(mixer.voices[37].finalVolume, 0);
    EXPECT_EQ(mixer.voices[37].targetVolume0, 0);
    EXPECT_EQ(mixer.voices[37].targetVolume1, 0);
}

TEST_F(VoiceUpdate, TriggerOnASilentVoiceReusesIt) {
    channel.voice = &mixer.voices[40];
    mixer.voices[40].direction = kBackward;
    mixer.voices[40].samplePosition = 77;
    update(kUpdateTrigger);
    EXPECT_EQ(channel.voice, &mixer.voices[40]);
    EXPECT_EQ(mixer.voices[40].sample, &sample);
    EXPECT_EQ(mixer.voices[40].samplePosition, 0u);
    EXPECT_EQ(mixer.voices[40].direction, kForward);
    // Voice 8 is the partner of voice 40, in the other direction, and must stay untouched.
    EXPECT_EQ(mixer.voices[8].sample, nullptr);
}

TEST_F(VoiceUpdate, TriggerStartsAtTheOffsetInsideTheSample) {
    struct Case {
        // The limit is loopStart + loopLength, not the sample's length: 200 + 300 = 500 turns
        // offset 500 into 0 although the sample has 1000 frames.
        uint32_t loopStart, loopLength, startOffset, position;
    } cases[] = {
        {0, 1000, 999, 999}, {0, 1000, 1000, 0}, {200, 300, 499, 499}, {200, 300, 500, 0}, {0, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        // A fresh voice drops the sample of the case before, so that the trigger stays on voice 5,
        // where the position is read.
        mixer.voices[5] = Voice{};
        mixer.voices[5].index = 5;
        mixer.voices[5].startOffset = c.startOffset;
        channel.voice = &mixer.voices[5];
        update(kUpdateTrigger);
        EXPECT_EQ(mixer.voices[5].samplePosition, c.position) << "offset " << c.startOffset;
        EXPECT_EQ(mixer.voices[5].startOffset, 0u);
    }
}

TEST_F(VoiceUpdate, RewindRestartsTheCurrentSampleForward) {
    Sample playing{};
    // Not the sample passed to updateVoice: a rewind keeps what the voice is playing and, unlike a
    // trigger, does not move to the partner.
    mixer.voices[5].sample = &playing;
    mixer.voices[5].samplePosition = 900;
    mixer.voices[5].samplePositionFraction = 5;
    mixer.voices[5].startOffset = 4096;
    mixer.voices[5].direction = kBackward;
    update(kUpdateRewind);
    EXPECT_EQ(channel.voice, &mixer.voices[5]);
    EXPECT_EQ(mixer.voices[5].sample, &playing);
    EXPECT_EQ(mixer.voices[5].samplePosition, 0u);
    EXPECT_EQ(mixer.voices[5].samplePositionFraction, 0u);
    // The pending offset is dropped, not applied; left in place, it would shift the start of the
    // next trigger.
    EXPECT_EQ(mixer.voices[5].startOffset, 0u);
    EXPECT_EQ(mixer.voices[5].direction, kForward);
}

}  // namespace
