// The later ticks of a row: slides, portamento, arpeggio, retriggers, note cut
// and note delay, global volume and panning slides, checked tick by tick; the
// volume column acting before the cell's effect, and the tick effects on the
// tick numbers past the speed that a pattern delay makes.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

namespace {

using testsong::note;

constexpr uint8_t kB7 = note(7, 11);  // linear period 1600

class TickEffectsTest : public EngineTest {
protected:
    // Plays a one-channel song whose row 0 holds the cell, and reports for each
    // tick of that row whether the note was (re)started.
    std::vector<bool> triggersOfRow(NoteCell cell, int tickCount = 6) {
        build();
        set(0, 0, 0, cell);
        play();
        std::vector<bool> triggered;
        for (int t = 0; t < tickCount; ++t) {
            tick();
            triggered.push_back((channel().updateFlags & kUpdateTrigger) != 0);
        }
        return triggered;
    }
};

TEST_F(TickEffectsTest, ArpeggioOffsetsByTickOnBothTables) {
    struct Case {
        const char* what;
        bool linear;
        std::vector<int> offsets;
    };
    const Case cases[] = {
        {"linear: 4 and 7 semitones of 64", true, {0, 256, 448, 0, 256, 448}},
        // amigaPeriod(52) - amigaPeriod(48) = 1358 - 1712; (55): 1142 - 1712.
        {"Amiga: differences of the note periods", false, {0, -354, -570, 0, -354, -570}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsong::Layout layout;
        layout.linearFrequencies = c.linear;
        build(layout);
        set(0, 0, 0, {kC4, 1, 0, fx('0'), 0x47});
        play();
        for (int t = 0; t < 6; ++t) {
            tick();
            EXPECT_EQ(channel().periodOffset, c.offsets[t]) << "tick " << t;
            EXPECT_TRUE(channel().updateFlags & kUpdateFrequency);
        }
        rebuild();
    }
}

TEST_F(TickEffectsTest, PortamentoUpStopsAt56AndDownHasNoLimit) {
    build();
    set(0, 0, 0, {kB7, 1, 0, fx('1'), 0xFF});
    set(0, 1, 0, {0, 0, 0, fx('1'), 0x00});
    play();
    tick();
    EXPECT_EQ(channel().period, 1600);
    tick();
    EXPECT_EQ(channel().period, 1600 - 1020);
    tick();
    EXPECT_EQ(channel().period, 56);
    rows(1);
    EXPECT_EQ(channel().period, 56);
    rebuild();

    build();
    for (int row = 0; row < 10; ++row) set(0, row, 0, {static_cast<uint8_t>(row == 0 ? kB7 : 0), 1, 0, fx('2'), 0xFF});
    play();
    rows(10);
    EXPECT_EQ(channel().period, 1600 + 50 * 1020);
}

TEST_F(TickEffectsTest, VolumeSlides) {
    struct Case {
        const char* what;
        NoteCell first, second;
        std::vector<int> volumes;  // ticks 0..7: row 0 and two ticks of row 1
    };
    const Case cases[] = {
        {"A23 raises by 2 and ignores the 3; A00 repeats it",
         {kC4, 1, 0x20, fx('A'), 0x23}, {0, 0, 0, fx('A'), 0x00}, {16, 18, 20, 22, 24, 26, 26, 28}},
        {"A20 raises by 2", {kC4, 1, 0x20, fx('A'), 0x20}, {0, 0, 0, 0, 0}, {16, 18, 20, 22, 24, 26, 26, 26}},
        {"A04 lowers by 4, not below 0", {kC4, 1, 0x20, fx('A'), 0x04}, {0, 0, 0, fx('A'), 0x00}, {16, 12, 8, 4, 0, 0, 0, 0}},
        {"6xy shares the memory of A", {kC4, 1, 0x30, fx('A'), 0x01}, {0, 0, 0, fx('6'), 0x00}, {32, 31, 30, 29, 28, 27, 27, 26}},
        {"5xy shares the memory of A", {kC4, 1, 0x30, fx('5'), 0x10}, {0, 0, 0, fx('A'), 0x00}, {32, 33, 34, 35, 36, 37, 37, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, c.first);
        set(0, 1, 0, c.second);
        play();
        for (int t = 0; t < 8; ++t) {
            tick();
            EXPECT_EQ(channel().volume, c.volumes[t]) << "tick " << t;
        }
        rebuild();
    }
}

TEST_F(TickEffectsTest, RetriggerNoteE9y) {
    struct Case {
        uint8_t parameter;
        std::vector<bool> triggers;
    };
    const Case cases[] = {
        {0x90, {true, false, false, false, false, false}},
        {0x93, {true, false, false, true, false, false}},
        {0x91, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.parameter));
        EXPECT_EQ(triggersOfRow({kC4, 1, 0, fx('E'), c.parameter}), c.triggers);
        rebuild();
    }
}

TEST_F(TickEffectsTest, NoteCutECy) {
    struct Case {
        uint8_t parameter;
        int cutTick;  // -1: never
    };
    const Case cases[] = {{0xC0, -1}, {0xC3, 3}, {0xC6, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.parameter));
        build();
        set(0, 0, 0, {kC4, 1, 0, fx('E'), c.parameter});
        play();
        for (int t = 0; t < 6; ++t) {
            tick();
            const bool cut = c.cutTick >= 0 && t >= c.cutTick;
            EXPECT_EQ(channel().volume, cut ? 0 : 64) << "tick " << t;
        }
        rebuild();
    }
}

TEST_F(TickEffectsTest, NoteDelayStartsTheNoteWithItsInstrumentAndVolumeOnItsTick) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('C'), 0x10});
    set(0, 1, 0, {note(5, 0), 1, 0x30, fx('E'), 0xD3});
    set(0, 2, 0, {kC4, 0, 0, fx('E'), 0xD2});
    play();
    rows(1);
    Voice* oldVoice = channel().voice;

    tick();
    EXPECT_EQ(channel().volume, 16);  // the old note goes on
    EXPECT_EQ(channel().period, 4608);
    EXPECT_EQ(channel().updateFlags, kUpdateFrequency);
    ticks(2);
    EXPECT_EQ(channel().voice, oldVoice);
    EXPECT_EQ(channel().updateFlags, kUpdateFrequency);

    tick();
    EXPECT_NE(channel().voice, oldVoice);
    EXPECT_EQ(channel().volume, 0x20);
    EXPECT_EQ(channel().period, 3840);
    EXPECT_EQ(channel().voice->sample, &sample());
    ticks(2);

    // Without instrument number or volume the delayed note still starts with
    // the sample's defaults.
    ticks(2);
    EXPECT_EQ(channel().volume, 0x20);
    tick();
    EXPECT_EQ(channel().volume, 64);
    EXPECT_TRUE(channel().updateFlags & kUpdateTrigger);
}

TEST_F(TickEffectsTest, NoteDelayBeyondTheRowNeverStarts) {
    for (uint8_t parameter : {uint8_t{0xD0}, uint8_t{0xD6}}) {
        SCOPED_TRACE(static_cast<int>(parameter));
        build();
        // The envelope asks for a volume update on every tick; the delay withholds it.
        testsong::setVolumeEnvelope(song, {{0, 64}, {100, 64}});
        set(0, 0, 0, {kC4, 1, 0, 0, 0});
        set(0, 1, 0, {note(5, 0), 1, 0x30, fx('E'), parameter});
        play();
        rows(1);
        Voice* oldVoice = channel().voice;
        // The old note sounds on; the voice gets only frequency updates.
        for (int t = 0; t < 6; ++t) {
            tick();
            EXPECT_EQ(channel().updateFlags, kUpdateFrequency) << "tick " << t;
            EXPECT_EQ(channel().period, 4608);
            EXPECT_EQ(channel().volume, 64);
        }
        EXPECT_EQ(channel().voice, oldVoice);
        rebuild();
    }
}

TEST_F(TickEffectsTest, MultiRetriggerVolumeModes) {
    struct Case {
        const char* what;
        uint8_t volumeByte, parameter;
        int volumeAfter;
    };
    const Case cases[] = {
        {"mode 6: two thirds", 0x50, 0x63, 42},
        {"mode 14: three halves, limited", 0x42, 0xE3, 64},
        {"mode 8: unchanged", 0x42, 0x83, 50},
        {"mode 1: minus 1", 0x50, 0x13, 63},
        {"mode 5: minus 16", 0x50, 0x53, 48},
        {"mode 7: half", 0x24, 0x73, 10},
        {"mode 15: double", 0x20, 0xF3, 32},
        {"mode 4: minus 8, not below 0", 0x15, 0x43, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, {kC4, 1, c.volumeByte, fx('R'), c.parameter});
        play();
        ticks(3);
        EXPECT_EQ(channel().volume, c.volumeByte - 0x10);
        // A playing voice hands over to its partner on a retrigger.
        Voice* voiceBefore = channel().voice;
        tick();
        EXPECT_NE(channel().voice, voiceBefore);
        EXPECT_EQ(channel().volume, c.volumeAfter);
        rebuild();
    }
}

TEST_F(TickEffectsTest, MultiRetriggerIntervalAndMemory) {
    // R05: every fifth tick, volume untouched and not recomputed.
    EXPECT_EQ(triggersOfRow({kC4, 1, 0, fx('R'), 0x05}), (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(channel().updateFlags & kUpdateVolume, 0);
    EXPECT_EQ(channel().volume, 64);
    rebuild();

    // R00 with no Rxy before it does nothing.
    EXPECT_EQ(triggersOfRow({kC4, 1, 0, fx('R'), 0x00}), (std::vector<bool>{true, false, false, false, false, false}));
    rebuild();

    // R00 repeats the last Rxy.
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('R'), 0x63});
    set(0, 1, 0, {0, 0, 0, fx('R'), 0x00});
    play();
    rows(1);
    EXPECT_EQ(channel().volume, 42);
    ticks(4);
    EXPECT_EQ(channel().volume, 28);
}

TEST_F(TickEffectsTest, GlobalVolumeSlideRisesToItsLimit) {
    build({2, {64}});
    set(0, 0, 0, {kC4, 1, 0, fx('G'), 0x3E});
    set(0, 0, 1, {0, 0, 0, fx('H'), 0x10});
    set(0, 1, 1, {0, 0, 0, fx('H'), 0x00});
    play();
    const int expected[] = {62, 63, 64, 64, 64, 64};
    for (int t = 0; t < 6; ++t) {
        tick();
        EXPECT_EQ(sequencer().globalVolume, expected[t]) << "tick " << t;
    }
    set(0, 2, 1, {0, 0, 0, fx('H'), 0x04});
    rows(2);
    EXPECT_EQ(sequencer().globalVolume, 64 - 5 * 4);
}

TEST_F(TickEffectsTest, PanningSlides) {
    struct Case {
        const char* what;
        NoteCell cell;
        int panAfterRow;
    };
    const Case cases[] = {
        {"P20 slides right by 2", {kC4, 1, 0, fx('P'), 0x20}, 128 + 10},
        {"P03 slides left by 3", {kC4, 1, 0, fx('P'), 0x03}, 128 - 15},
        {"P00 with an empty memory holds", {kC4, 1, 0, fx('P'), 0x00}, 128},
        {"P stops at 255", {kC4, 1, 0xCF, fx('P'), 0xF0}, 255},
        // The volume column slides without limit; the voice gets 0.
        {"0xD5 goes below 0", {kC4, 1, 0xD5, fx('8'), 0x00}, -25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, c.cell);
        play();
        tick();
        EXPECT_TRUE(channel().updateFlags & kUpdatePan);
        ticks(5);
        EXPECT_EQ(channel().pan, c.panAfterRow);
        EXPECT_TRUE(channel().updateFlags & kUpdatePan);
        EXPECT_EQ(channel().voice->finalPan, c.panAfterRow < 0 ? 0 : c.panAfterRow);
        rebuild();
    }
}

TEST_F(TickEffectsTest, VolumeColumnOnLaterTicks) {
    struct Case {
        const char* what;
        uint8_t volumeByte;
        int volumeAfterRow;
    };
    const Case cases[] = {
        {"slide down acts on every tick", 0x63, 64 - 6 * 3},
        {"slide up from 16", 0x00, 16 + 5 * 2},  // set by the row below
        {"fine slide acts on the first tick only", 0x83, 61},
        {"set volume acts on the first tick only", 0x30, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        if (c.volumeByte == 0x00) {
            set(0, 0, 0, {kC4, 1, 0x72, fx('C'), 0x10});  // volume 16 after the first tick's slide
        } else {
            set(0, 0, 0, {kC4, 1, c.volumeByte, 0, 0});
        }
        play();
        rows(1);
        EXPECT_EQ(channel().volume, c.volumeAfterRow);
        rebuild();
    }
}

TEST_F(TickEffectsTest, VolumeColumnVibratoAndTonePortaRunOnLaterTicks) {
    build();
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    set(0, 1, 0, {0, 0, 0xA4, 0, 0});
    set(0, 2, 0, {0, 0, 0xBF, 0, 0});
    set(0, 3, 0, {note(5, 0), 0, 0xF1, 0, 0});
    play();
    rows(2);
    tick();  // vibrato depth only, no offset on the first tick
    EXPECT_EQ(channel().vibratoDepth, 15);
    EXPECT_EQ(channel().periodOffset, 0);
    tick();
    tick();  // phase 4
    EXPECT_EQ(channel().periodOffset, -44);
    ticks(3);

    // Volume-column portamento with a note: the pitch changes at once, with
    // no new note, and later ticks have nothing left to move.
    Voice* voiceBefore = channel().voice;
    tick();
    EXPECT_EQ(channel().period, 3840);
    EXPECT_EQ(channel().tonePortaSpeed, 16);
    EXPECT_EQ(channel().tonePortaTarget, 3840);
    EXPECT_EQ(channel().voice, voiceBefore);
    tick();
    EXPECT_EQ(channel().period, 3840);
}

// The volume column runs before the cell's effect on a later tick, so an
// effect that sets the pitch offset replaces the volume column's vibrato.
TEST_F(TickEffectsTest, EffectOffsetsReplaceTheVolumeColumnVibrato) {
    struct Case {
        const char* what;
        uint8_t effect, parameter;
        std::vector<int> offsets;  // ticks 1..3 of the row
    };
    const Case cases[] = {
        // Phase 0, 8, 16 with depth 15: 0, -84, -116.
        {"no effect: the vibrato's offsets", fx('8'), 0x80, {0, -84, -116}},
        {"arpeggio, remainder 0 included", fx('0'), 0x47, {256, 448, 0}},
        {"portamento up", fx('1'), 0x01, {0, 0, 0}},
        {"portamento down", fx('2'), 0x01, {0, 0, 0}},
        {"tone portamento", fx('3'), 0x01, {0, 0, 0}},
        {"tone portamento and volume slide", fx('5'), 0x01, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, {kC4, 1, 0xA8, 0, 0});  // vibrato speed 8
        set(0, 1, 0, {0, 0, 0xBF, c.effect, c.parameter});
        play();
        rows(1);
        tick();
        for (int t = 1; t <= 3; ++t) {
            tick();
            EXPECT_EQ(channel().periodOffset, c.offsets[t - 1]) << "tick " << t;
        }
        rebuild();
    }
}

TEST_F(TickEffectsTest, FadeOutOnLaterTicksOnlyAfterKeyOff) {
    build();
    instrument().fadeout = 1000;
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    set(0, 1, 0, {kKeyOff, 0, 0, 0, 0});
    play();
    ticks(2);
    EXPECT_EQ(channel().fadeLevel, 65536);
    EXPECT_EQ(channel().updateFlags & kUpdateVolume, 0);
    ticks(4);
    ticks(2);
    EXPECT_EQ(channel().fadeLevel, 65536 - 2000);
    EXPECT_TRUE(channel().updateFlags & kUpdateVolume);
}

// During a pattern delay the tick number runs past the speed, and arpeggio,
// note cut and note delay act on those larger numbers.
TEST_F(TickEffectsTest, PatternDelayTicksReachTheTickEffects) {
    build({4, {64}});
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0xE1});  // 12 ticks
    set(0, 0, 1, {kC4, 1, 0, fx('0'), 0x47});
    set(0, 0, 2, {kC4, 1, 0, fx('E'), 0xC8});
    set(0, 0, 3, {kC5, 1, 0x20, fx('E'), 0xD9});
    play();
    Voice* delayedVoice = nullptr;
    for (int t = 0; t < 12; ++t) {
        tick();
        ASSERT_EQ(sequencer().row, 0);
        if (t > 0) {
            const int arpeggio[] = {0, 256, 448};
            EXPECT_EQ(channel(1).periodOffset, arpeggio[t % 3]) << "tick " << t;
        }
        EXPECT_EQ(channel(2).volume, t >= 8 ? 0 : 64) << "tick " << t;
        EXPECT_EQ((channel(3).updateFlags & kUpdateTrigger) != 0, t == 9) << "tick " << t;
        if (t == 8) {
            EXPECT_EQ(channel(3).voice->sample, nullptr);
        }
        if (t == 9) delayedVoice = channel(3).voice;
    }
    ASSERT_NE(delayedVoice, nullptr);
    EXPECT_EQ(delayedVoice->sample, &sample());
    EXPECT_EQ(channel(3).period, 3840);
    EXPECT_EQ(channel(3).volume, 16);
}

}  // namespace
