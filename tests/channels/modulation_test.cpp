// The per-tick modulation routines: tone portamento, vibrato, tremolo, tremor,
// auto-vibrato, the envelopes and the fade-out, each checked to the value on
// the sequences a channel goes through tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

// A step is four times the speed, so speed 3 moves the period by 12: from 1000 toward 900 it
// reaches 988, while toward 990 the move is cut short at 990.
TEST(TonePorta, MovesTowardTheTargetWithoutPassingIt) {
    struct Case {
        int32_t period, target;
        uint8_t speed;
        int32_t after;
        const char* why;
    } cases[] = {
        {1000, 990, 3, 990, "a step of 12 stops at the target, not at 988"},
        {990, 1000, 3, 1000, "upward likewise"},
        {1000, 900, 3, 988, "a full step down"},
        {900, 1000, 3, 912, "a full step up"},
        {1000, 990, 0, 1000, "speed 0 stays"},
        {990, 990, 5, 990, "at the target"},
    };
    for (const Case& c : cases) {
        // A zeroed channel for each row starts with updateFlags at 0, so the exact comparison
        // below shows that the step sets the frequency bit and no other. The bit is expected even
        // where the period stays, as with speed 0.
        Channel channel{};
        channel.period = c.period;
        channel.tonePortaTarget = c.target;
        channel.tonePortaSpeed = c.speed;
        tonePortaStep(channel);
        EXPECT_EQ(channel.period, c.after) << c.why;
        EXPECT_EQ(channel.updateFlags, kUpdateFrequency) << c.why;
    }
}

// The magnitude is the waveform value times the depth, divided by 32, with the low two bits
// cleared: 255 * 15 / 32 is 119, which becomes 116. The bits are cleared before the sign is
// applied, so the halves of the sine mirror exactly; clearing them in -119 would give -120.
TEST(Vibrato, OffsetFromWaveformDepthAndPhase) {
    struct Case {
        uint8_t waveformBits, depth;
        int8_t phase;
        int32_t periodOffset;
        const char* why;
    } cases[] = {
        {0, 15, 16, -116, "sine peak: 119 cleared to a multiple of 4"},
        {0, 15, -16, 116, "negative phases mirror with the opposite sign"},
        {0, 15, 0, 0, "sine zero"},
        {2, 1, 5, -4, "square: 7 cleared to 4"},
        {3, 1, -5, 4, "waveform 3 is a square"},
        {1, 15, 8, -28, "ramp rises over the positive phases"},
        {1, 15, -8, 28, "and falls over the negative ones"},
        {0x14, 15, 16, -116, "the tremolo nibble and the keep bit do not matter"},
    };
    for (const Case& c : cases) {
        Channel channel{};
        // The old offset of 1000 must vanish, because vibratoStep replaces periodOffset whereas
        // autoVibratoStep adds to it. A caller that wants both has to run the vibrato first.
        channel.periodOffset = 1000;
        channel.waveformBits = c.waveformBits;
        channel.vibratoDepth = c.depth;
        channel.vibratoPhase = c.phase;
        vibratoStep(channel);
        EXPECT_EQ(channel.periodOffset, c.periodOffset) << c.why;
        EXPECT_EQ(channel.vibratoPhase, c.phase) << "the step leaves the phase";
        EXPECT_EQ(channel.updateFlags, kUpdateFrequency);
    }
}

// At depth 128 the product divided by 32 is already a multiple of 4, so clearing the low bits
// loses nothing and every table value can be read back: 25 gives 100 and 255 gives 1020.
TEST(Vibrato, SineTableOverAQuarterPeriod) {
    // Depth 128 shows the sine value times 4.
    const int32_t sine[] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    for (int phase = 0; phase <= 16; ++phase) {
        for (int sign : {1, -1}) {
            Channel channel{};
            channel.vibratoDepth = 128;
            channel.vibratoPhase = static_cast<int8_t>(sign * phase);
            vibratoStep(channel);
            // The offset has the opposite sign to the phase: phase 16 expects -1020 and phase -16
            // expects 1020.
            const int32_t expected = phase == 0 ? 0 : -sign * 4 * sine[phase];
            EXPECT_EQ(channel.periodOffset, expected) << "phase " << sign * phase;
        }
    }
}

// The phase stays within -32 to 31, a cycle of 64 positions: 31 + 1 gives -32, and 20 + 15 gives
// 35 - 64 = -29.
TEST(Vibrato, PhaseAdvanceWrapsAt32) {
    struct Case {
        int8_t phase;
        uint8_t speed;
        int8_t after;
    } cases[] = {{0, 4, 4}, {31, 1, -32}, {20, 15, -29}, {-32, 0, -32}, {-1, 15, 14}, {30, 1, 31}};
    for (const Case& c : cases) {
        Channel channel{};
        channel.vibratoPhase = c.phase;
        channel.vibratoSpeed = c.speed;
        advanceVibratoPhase(channel);
        // Without the casts the stream would print int8_t and uint8_t values as characters.
        EXPECT_EQ(channel.vibratoPhase, c.after) << int(c.phase) << " + " << int(c.speed);
    }
}

// The offset is the waveform value times the depth, shifted right by 6, then limited so that
// volume plus offset stays within 0 to 64. 255 * 15 >> 6 is 59, but volume 60 leaves room for only
// 4. Unlike vibratoStep, this step also advances its phase, after using the old one: phase 30
// gives 49 * 15 >> 6 = 11 and then moves on to -19.
TEST(Tremolo, OffsetKeepsTheVolumeInRangeAndAdvances) {
    struct Case {
        uint8_t waveformBits, depth, speed;
        int8_t phase;
        int32_t volume, volumeOffset;
        int8_t phaseAfter;
        const char* why;
    } cases[] = {
        {0x00, 15, 4, 16, 60, 4, 20, "sine 59 limited by 64 - 60"},
        {0x00, 15, 4, -16, 10, -10, -12, "negative half limited by the volume"},
        {0x00, 15, 4, -16, 64, -59, -12, "negative half within the volume"},
        {0x00, 15, 4, 0, 32, 0, 4, "sine zero"},
        {0x30, 15, 4, 8, 0, 42, 12, "waveform 3 is a sine: 181 * 15 >> 6, not the square's 59"},
        {0x20, 15, 4, 5, 0, 59, 9, "square"},
        {0x10, 15, 4, 8, 0, 15, 12, "ramp: 64 * 15 >> 6"},
        {0x10, 15, 4, -8, 64, -14, -4, "ramp falls over the negative phases: 63 * 15 >> 6"},
        {0x02, 15, 15, 30, 0, 11, -19, "the vibrato nibble does not matter; the phase wraps"},
    };
    for (const Case& c : cases) {
        Channel channel{};
        // The tremolo waveform sits in bits 4 and 5, so 0x30 selects waveform 3, while the vibrato
        // reads bits 0 and 1 of the same field. Waveform 3 is a sine here but a square for the
        // vibrato.
        channel.waveformBits = c.waveformBits;
        channel.tremoloDepth = c.depth;
        channel.tremoloSpeed = c.speed;
        channel.tremoloPhase = c.phase;
        channel.volume = c.volume;
        tremoloStep(channel);
        EXPECT_EQ(channel.volumeOffset, c.volumeOffset) << c.why;
        EXPECT_EQ(channel.tremoloPhase, c.phaseAfter) << c.why;
        // Only the offset is limited. The volume itself stays as set, so the channel returns to it
        // once the offset is cleared.
        EXPECT_EQ(channel.volume, c.volume) << c.why;
        EXPECT_EQ(channel.updateFlags, kUpdateVolume) << c.why;
    }
}

// The channel holds tick counts, not the effect's digits: T21 is stored as 3 and 2, each digit
// plus one. That leaves 0 and 0 to mean that no tremor was given yet.
TEST(Tremor, AudibleAndSilentTicksRepeat) {
    struct Case {
        uint8_t onTicks, offTicks;
        const char* pattern;  // one letter per tick: a audible, s silent
        const char* why;
    } cases[] = {
        {3, 2, "aaassaaassaaa", "T21: 3 audible, 2 silent"},
        {0, 0, "ssssss", "T00 without an earlier Txy: always silent"},
        {2, 1, "aasaasaas", "T10: 2 audible, 1 silent"},
    };
    for (const Case& c : cases) {
        // One channel serves the whole pattern, because the position within the on and off ticks
        // is kept in it between calls.
        Channel channel{};
        channel.volume = 48;
        channel.tremorOnTicks = c.onTicks;
        channel.tremorOffTicks = c.offTicks;
        std::string heard;
        for (const char* tick = c.pattern; *tick; ++tick) {
            // Clearing the offset first keeps the -48 of a silent tick from being read as the
            // result of the next one.
            channel.volumeOffset = 0;
            channel.updateFlags = 0;
            tremorStep(channel);
            EXPECT_EQ(channel.updateFlags, kUpdateVolume);
            // Silence is an offset that cancels the volume of 48 exactly. Any other offset becomes
            // '?', which no pattern contains, so the string comparison fails and shows at which
            // tick.
            heard += channel.volumeOffset == 0 ? 'a' : (channel.volumeOffset == -48 ? 's' : '?');
        }
        EXPECT_EQ(heard, c.pattern) << c.why;
    }
}

class AutoVibrato : public ::testing::Test {
protected:
    // The period offset of one step at phase p, added to an existing offset.
    int32_t offsetAt(uint8_t type, int32_t phase, uint8_t depth = 64) {
        Channel channel{};
        channel.periodOffset = 1000;
        channel.autoVibratoPhase = phase;
        instrument.vibratoType = type;
        instrument.vibratoDepth = depth;
        autoVibratoStep(channel, instrument);
        EXPECT_EQ(channel.updateFlags, kUpdateFrequency);
        return channel.periodOffset - 1000;
    }
    // Zeroed for each test, since GoogleTest builds a new fixture every time. The sweep of 0 gives
    // the full depth from the first step, which offsetAt relies on.
    Instrument instrument{};
};

// The offset is value * depth >> 6, so depth 64 returns the waveform value itself. The ramps are
// half the phase rounded down: phase 127 going down is -127 >> 1 = -64. The jump lies between 127
// and 128 going down, but between 128 and 129 going up.
TEST_F(AutoVibrato, WaveformsAtDepth64GiveTheirValues) {
    struct Case {
        uint8_t type;
        int32_t phase, value;
    } cases[] = {
        // sine: peaks 63, not 64
        {0, 0, 0}, {0, 16, 24}, {0, 32, 45}, {0, 48, 59}, {0, 64, 63}, {0, 128, 0}, {0, 192, -63},
        // square
        {1, 0, 64}, {1, 127, 64}, {1, 128, -64}, {1, 255, -64},
        // ramp down
        {2, 0, 0}, {2, 1, -1}, {2, 64, -32}, {2, 127, -64}, {2, 128, 64}, {2, 192, 32}, {2, 255, 0},
        // ramp up
        {3, 0, 0}, {3, 1, 0}, {3, 64, 32}, {3, 127, 63}, {3, 128, 64}, {3, 129, -64}, {3, 192, -32}, {3, 255, -1},
        // no waveform
        {4, 64, 0}, {255, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsetAt(c.type, c.phase), c.value) << "type " << int(c.type) << " phase " << c.phase;
}

// A shift and a division differ for negative products: -1 / 64 would be 0, but -1 >> 6 is -1. At
// depth 1 the sine therefore lowers the offset by 1 in its trough and does nothing at its peak.
TEST_F(AutoVibrato, OffsetRoundsTowardMinusInfinity) {
    EXPECT_EQ(offsetAt(2, 1, 1), -1) << "-1 >> 6";
    EXPECT_EQ(offsetAt(0, 192, 1), -1) << "-63 >> 6";
    EXPECT_EQ(offsetAt(0, 64, 1), 0) << "63 >> 6";
    EXPECT_EQ(offsetAt(1, 0, 0), 0) << "depth 0 still sets the frequency flag";
}

// The phase runs through 0 to 255, so 250 + 10 = 260 becomes 4. The depth is 0 throughout this
// test, which shows that the phase moves on even when the offset stays unchanged.
TEST_F(AutoVibrato, PhaseAdvancesByTheRateAndWraps) {
    struct Case {
        int32_t phase;
        uint8_t rate;
        int32_t after;
    } cases[] = {{0, 10, 10}, {250, 10, 4}, {255, 1, 0}, {200, 255, 199}, {7, 0, 7}};
    for (const Case& c : cases) {
        Channel channel{};
        channel.autoVibratoPhase = c.phase;
        instrument.vibratoRate = c.rate;
        autoVibratoStep(channel, instrument);
        EXPECT_EQ(channel.autoVibratoPhase, c.after) << c.phase << " + " << int(c.rate);
    }
}

// The channel's sweep counter scales the depth before it is raised, so the first step gives 64 * 0
// / 4 = 0 and the fifth gives 64 * 4 / 4 = 64.
TEST_F(AutoVibrato, SweepScalesTheDepthInOverItsTicks) {
    // Square at depth 64, sweep 4: 0, 1/4, 2/4, 3/4, 4/4 of 64, then full.
    instrument.vibratoType = 1;
    instrument.vibratoDepth = 64;
    instrument.vibratoSweep = 4;
    Channel channel{};
    std::vector<int32_t> offsets;
    for (int tick = 0; tick < 7; ++tick) {
        // The step adds to the offset, so it has to be cleared to see each tick's share alone. The
        // rate is 0, which holds the phase in the square's positive half and leaves the sweep as
        // the one thing that changes.
        channel.periodOffset = 0;
        autoVibratoStep(channel, instrument);
        offsets.push_back(channel.periodOffset);
    }
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 16, 32, 48, 64, 64, 64}));
    // The counter stops at the sweep value; counting on would push the depth beyond its setting.
    EXPECT_EQ(channel.autoVibratoSweep, 4);
}

// Envelope fixtures: a shape over a point table, run tick by tick.
struct EnvelopeRun {
    // Slots that the list does not fill stay (0, 0).
    EnvelopePoint points[kEnvelopePointSlots] = {};
    // The shape refers to the points and does not copy them, which is why the constructor can fill
    // them after the shape is built. A copied EnvelopeRun would still look at the points of the
    // first one.
    EnvelopeShape shape{points, 0, 0, 0, 0, kEnvelopeOn};
    Channel channel{};

    // The list may hold at most kEnvelopePointSlots points, as the loop copies without a check.
    EnvelopeRun(std::initializer_list<EnvelopePoint> list, uint8_t flags) {
        int i = 0;
        for (const EnvelopePoint& point : list) points[i++] = point;
        shape.pointCount = static_cast<uint8_t>(list.size());
        shape.flags = flags;
        channel.volumeEnvLevel = 64;
    }
    // One tick; returns the level. The caller's rule: no step once ended.
    int32_t tick() {
        channel.updateFlags = 0;
        if (channel.volumeEnvEnded) return channel.volumeEnvLevel;
        // The state refers to the channel's volume envelope fields, so what envelopeStep writes
        // lands in the channel and carries over to the next tick.
        EnvelopeState state{channel.volumeEnvTime,  channel.volumeEnvPoint, channel.volumeEnvFixed,
                            channel.volumeEnvLevel, channel.volumeEnvStep,  channel.volumeEnvEnded};
        envelopeStep(channel, state, shape, kUpdateVolume);
        EXPECT_EQ(channel.updateFlags, kUpdateVolume);
        return channel.volumeEnvLevel;
    }
    std::vector<int32_t> ticks(int count) {
        std::vector<int32_t> levels;
        for (int i = 0; i < count; ++i) levels.push_back(tick());
        return levels;
    }
};

// Positions are kept in units of 1/65536. The step is -64 * 65536 / 10 = -419430, cut toward zero,
// and the level is the position shifted right by 16: after one step 57.6 reads as 57. The eleventh
// tick reaches the last point, takes its value and sets the ended flag.
TEST(Envelope, InterpolatesInFixedPointAndEndsAtTheLastPoint) {
    EnvelopeRun run({{0, 64}, {10, 0}}, kEnvelopeOn);
    EXPECT_EQ(run.ticks(10), (std::vector<int32_t>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6}));
    EXPECT_EQ(run.channel.volumeEnvEnded, 0);
    EXPECT_EQ(run.tick(), 0);
    EXPECT_EQ(run.channel.volumeEnvEnded, 1);
    EXPECT_EQ(run.channel.volumeEnvTime, 10) << "the last point does not advance the time";
    EXPECT_EQ(run.ticks(3), (std::vector<int32_t>{0, 0, 0}));
}

TEST(Envelope, SustainHoldsUntilKeyOff) {
    EnvelopeRun run({{0, 0}, {10, 64}, {20, 0}}, kEnvelopeOn | kEnvelopeSustain);
    run.shape.sustain = 1;
    // Rising, 5 * 419430 falls just short of 32 * 65536.
    EXPECT_EQ(run.ticks(10), (std::vector<int32_t>{0, 6, 12, 19, 25, 31, 38, 44, 51, 57}));
    EXPECT_EQ(run.ticks(5), (std::vector<int32_t>{64, 64, 64, 64, 64}));
    EXPECT_EQ(run.channel.volumeEnvTime, 10) << "held: the time stands at the sustain point";
    // The first tick after key-off still shows 64, because the time stood at the sustain point.
    // Only then does the falling segment run: 57, 51, 44.
    run.channel.keyOff = 1;
    EXPECT_EQ(run.ticks(4), (std::vector<int32_t>{64, 57, 51, 44}));
}

TEST(Envelope, SustainWithoutItsFlagIsNotHeld) {
    EnvelopeRun run({{0, 0}, {2, 64}, {4, 0}}, kEnvelopeOn);
    // The index alone holds nothing. At time 2 the level passes through 64 and goes on falling.
    run.shape.sustain = 1;
    EXPECT_EQ(run.ticks(5), (std::vector<int32_t>{0, 32, 64, 32, 0}));
    EXPECT_EQ(run.channel.volumeEnvEnded, 1);
}

// Reaching the loop end jumps to the loop start's time and value within the same tick. The cycle
// is thus 12 - 4 = 8 ticks long, and the value 16 of point 3 serves only as the target of the
// falling segment.
TEST(Envelope, LoopGoesBackToTheLoopStartPoint) {
    EnvelopeRun run({{0, 0}, {4, 32}, {8, 64}, {12, 16}}, kEnvelopeOn | kEnvelopeLoop);
    run.shape.loopStart = 1;
    run.shape.loopEnd = 3;
    EXPECT_EQ(run.ticks(12), (std::vector<int32_t>{0, 8, 16, 24, 32, 40, 48, 56, 64, 52, 40, 28}));
    // Point 3 is never shown: at its time the envelope is back at point 1.
    EXPECT_EQ(run.ticks(9), (std::vector<int32_t>{32, 40, 48, 56, 64, 52, 40, 28, 32}));
    EXPECT_EQ(run.channel.volumeEnvEnded, 0) << "a loop ending at the last point never ends";
}

// The loop end is handled before the sustain point, so at time 2 the envelope is back at point 0
// although the key is still down. The 64 of point 1 never shows.
TEST(Envelope, SustainOnTheLoopEndIsNotHeld) {
    EnvelopeRun run({{0, 0}, {2, 64}, {4, 0}}, kEnvelopeOn | kEnvelopeLoop | kEnvelopeSustain);
    run.shape.loopStart = 0;
    run.shape.loopEnd = 1;
    run.shape.sustain = 1;
    EXPECT_EQ(run.ticks(6), (std::vector<int32_t>{0, 32, 0, 32, 0, 32}));
}

TEST(Envelope, IndicesBeyondThePointsReadAsZeroPoints) {
    // A loop to index 40 reads the point (0, 0) there and beyond.
    EnvelopeRun loop({{0, 64}, {2, 32}, {4, 0}}, kEnvelopeOn | kEnvelopeLoop);
    loop.shape.loopStart = 40;
    loop.shape.loopEnd = 1;
    EXPECT_EQ(loop.ticks(2), (std::vector<int32_t>{64, 48}));
    EXPECT_EQ(loop.tick(), 0) << "segment from (0, 0) to (0, 0)";
    // The index names the point that the current segment heads for. The loop landed on 40, so it
    // reads 41.
    EXPECT_EQ(loop.channel.volumeEnvPoint, 41);
    EXPECT_EQ(loop.ticks(3), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(loop.channel.volumeEnvEnded, 0);
}

TEST(Envelope, PointTwentyIsNotTheNextEnvelopesFirstPoint) {
    // In the instrument the panning points follow the volume points; a loop to
    // point 19 must segment toward the point (0, 0), not toward panningPoints[0].
    Instrument instrument{};
    instrument.volumePoints[0] = {0, 64};
    instrument.volumePoints[1] = {1, 64};
    instrument.volumePoints[2] = {2, 64};
    // The large count keeps the loop target of 19 and the index 20 after it below the last point,
    // so the envelope does not end there.
    instrument.volumePointCount = 255;
    instrument.volumeLoopStart = 19;
    instrument.volumeLoopEnd = 1;
    instrument.volumeEnvelopeFlags = kEnvelopeOn | kEnvelopeLoop;
    instrument.panningPoints[0] = {1, 50};
    instrument.panningPoints[1] = {5, 50};
    Channel channel{};
    std::vector<int32_t> levels;
    for (int tick = 0; tick < 4; ++tick) {
        volumeEnvelopeStep(channel, instrument);
        levels.push_back(channel.volumeEnvLevel);
    }
    // Had point 20 been read as panningPoints[0], a segment from (0, 0) to (1, 50) would have
    // given 50 on the third tick.
    EXPECT_EQ(levels, (std::vector<int32_t>{64, 0, 0, 0}));
    EXPECT_EQ(channel.volumeEnvPoint, 20);
}

TEST(Envelope, FallingPositionsWrapInsteadOfTrapping) {
    // value 32768 to 0 over a span of -1: the step is -2^31 / -1, which wraps
    // to -2^31, as do the fixed value and every later sum.
    EnvelopeRun run({{1, 32768}, {0, 0}}, kEnvelopeOn);
    // The first point lies at time 1, so the time must start there for the first tick to land on
    // it and set up the segment. Plain signed arithmetic would not do: INT32_MIN / -1 is undefined
    // in C++ and raises a divide error on x86.
    run.channel.volumeEnvTime = 1;
    EXPECT_EQ(run.tick(), -32768);
    EXPECT_EQ(run.channel.volumeEnvStep, INT32_MIN);
    EXPECT_EQ(run.tick(), 0) << "-2^31 + -2^31 wraps to 0";
}

// Both envelopes run on one channel with different shapes, so a wrapper that used the other's
// points, state or flag would show up in the levels. The volume falls by 16 a tick, while the
// panning rises by 32 and holds at 64.
TEST(Envelope, InstrumentWrappersUseTheirOwnFieldsAndFlag) {
    Instrument instrument{};
    instrument.volumePoints[0] = {0, 64};
    instrument.volumePoints[1] = {4, 0};
    instrument.volumePointCount = 2;
    instrument.volumeEnvelopeFlags = kEnvelopeOn;
    instrument.panningPoints[0] = {0, 0};
    instrument.panningPoints[1] = {2, 64};
    instrument.panningPoints[2] = {4, 32};
    instrument.panningPointCount = 3;
    instrument.panningSustain = 1;
    instrument.panningEnvelopeFlags = kEnvelopeOn | kEnvelopeSustain;

    Channel channel{};
    std::vector<int32_t> volume, pan;
    for (int tick = 0; tick < 4; ++tick) {
        channel.updateFlags = 0;
        volumeEnvelopeStep(channel, instrument);
        EXPECT_EQ(channel.updateFlags, kUpdateVolume);
        channel.updateFlags = 0;
        panningEnvelopeStep(channel, instrument);
        EXPECT_EQ(channel.updateFlags, kUpdatePan);
        volume.push_back(channel.volumeEnvLevel);
        pan.push_back(channel.panEnvLevel);
    }
    EXPECT_EQ(volume, (std::vector<int32_t>{64, 48, 32, 16}));
    EXPECT_EQ(pan, (std::vector<int32_t>{0, 32, 64, 64}));
    // The volume time has advanced once per tick, but the panning time stopped at its sustain
    // point, index 1 at time 2.
    EXPECT_EQ(channel.volumeEnvTime, 4);
    EXPECT_EQ(channel.panEnvTime, 2);
    EXPECT_EQ(channel.panEnvPoint, 1);
}

// The level starts at 65536 and loses the fade-out value each tick: 15 * 4096 = 61440 leaves 4096.
// With 3000, 21 ticks leave 2536, and the next one stops at 0 where a plain subtraction would give
// -464.
TEST(FadeOut, LowersTheFadeLevelToZero) {
    struct Case {
        uint16_t fadeout;
        int ticks;
        int32_t fadeLevel;
        const char* why;
    } cases[] = {
        {4096, 15, 4096, "one step short of silence"},
        {4096, 16, 0, "silent after 16 ticks"},
        {3000, 30, 0, "not below 0"},
        {0, 100, 65536, "fade-out 0 never fades"},
    };
    for (const Case& c : cases) {
        Instrument instrument{};
        instrument.fadeout = c.fadeout;
        Channel channel{};
        channel.fadeLevel = 65536;
        for (int i = 0; i < c.ticks; ++i) {
            channel.updateFlags = 0;
            fadeOutStep(channel, instrument);
            // The volume bit is expected on each tick, even at fade-out 0 or once the level is 0.
            // ASSERT stops at the first miss, where EXPECT could repeat the message up to 100
            // times.
            ASSERT_EQ(channel.updateFlags, kUpdateVolume) << c.why;
        }
        EXPECT_EQ(channel.fadeLevel, c.fadeLevel) << c.why;
    }
}

}  // namespace
