// Orderings between the parts of one tick that the effect tables alone do not
// show: effects that replace a volume-column vibrato's offset, the speed that a
// pattern delay multiplies, tick numbers past the speed during a delay, and
// when a set finetune and the portamento forms take hold.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

namespace {

using testsong::note;

constexpr uint8_t kC5 = note(5, 0);  // linear period 3840

class TickOrderTest : public EngineTest {
protected:
    // Ticks until the song's row changes; the ticks that row lasted.
    int ticksOfRow() {
        const int row = song->row;
        int count = 0;
        do {
            tick();
            ++count;
        } while (song->row == row && count < 1000);
        return count - 1;
    }
};

// The volume column runs before the cell's effect on a later tick, so an
// effect that sets the pitch offset replaces the volume column's vibrato.
TEST_F(TickOrderTest, EffectOffsetsReplaceTheVolumeColumnVibrato) {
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

// EEy multiplies the speed in force when its channel is processed: a speed
// set in a lower channel counts, one set in a higher channel does not (but
// still sets the row's ticks).
TEST_F(TickOrderTest, PatternDelayUsesTheSpeedInForceWhenProcessed) {
    struct Case {
        const char* what;
        NoteCell first, second;
        int ticks;
    };
    const Case cases[] = {
        {"delay before the speed: 2 x 6 + 3", {0, 0, 0, fx('E'), 0xE2}, {0, 0, 0, fx('F'), 0x03}, 15},
        {"speed before the delay: 2 x 3 + 3", {0, 0, 0, fx('F'), 0x03}, {0, 0, 0, fx('E'), 0xE2}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({2, {64}});
        set(0, 0, 0, c.first);
        set(0, 0, 1, c.second);
        play();
        EXPECT_EQ(ticksOfRow(), c.ticks);
        rebuild();
    }
}

// During a pattern delay the tick number runs past the speed, and arpeggio,
// note cut and note delay act on those larger numbers.
TEST_F(TickOrderTest, PatternDelayTicksReachTheTickEffects) {
    build({4, {64}});
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0xE1});  // 12 ticks
    set(0, 0, 1, {kC4, 1, 0, fx('0'), 0x47});
    set(0, 0, 2, {kC4, 1, 0, fx('E'), 0xC8});
    set(0, 0, 3, {kC5, 1, 0x20, fx('E'), 0xD9});
    play();
    Voice* delayedVoice = nullptr;
    for (int t = 0; t < 12; ++t) {
        tick();
        ASSERT_EQ(song->row, 0);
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

TEST_F(TickOrderTest, TremorWithoutSettingsSilencesEveryTick) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('T'), 0x00});
    play();
    for (int t = 0; t < 6; ++t) {
        tick();
        EXPECT_EQ(channel().volumeOffset, -64) << "tick " << t;
        EXPECT_EQ(channel().voice->finalVolume, 0) << "tick " << t;
    }
}

// The note of the row that sets the finetune has its period already; the
// next note of that sample uses the new finetune.
TEST_F(TickOrderTest, SetFinetuneHoldsFromTheNextNote) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0x58});
    set(0, 1, 0, {kC4, 0, 0, 0, 0});
    play();
    tick();
    EXPECT_EQ(sample().finetune, 8);
    EXPECT_EQ(channel().notePeriod, 4608);
    ticks(5);
    tick();
    EXPECT_EQ(channel().notePeriod, 4608 - 4);
    EXPECT_EQ(channel().period, 4608 - 4);
}

// Effect 5 and the volume column's Fx take the new note as their target and
// do not restart the sample, whatever their speed parameter says.
TEST_F(TickOrderTest, PortamentoFormsKeepTheSpeedAndNeverTrigger) {
    struct Case {
        const char* what;
        NoteCell cell;
        int periodOnFirstTick, periodOnSecondTick, volumeOnSecondTick;
    };
    const Case cases[] = {
        // Under porta the period stays; the glide moves it by the old speed.
        {"5xy glides with the old speed and slides the volume", {kC5, 0, 0, fx('5'), 0x02}, 4608, 4608 - 64, 62},
        // Not porta: the note moved the period at once.
        {"volume column F0 keeps the old speed", {kC5, 0, 0xF0, 0, 0}, 3840, 3840, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, {kC4, 1, 0, 0, 0});
        set(0, 1, 0, {0, 0, 0, fx('3'), 0x10});
        set(0, 2, 0, c.cell);
        play();
        rows(2);
        Voice* voiceBefore = channel().voice;
        tick();
        EXPECT_EQ(channel().updateFlags & kUpdateTrigger, 0);
        EXPECT_EQ(channel().voice, voiceBefore);
        EXPECT_EQ(channel().tonePortaTarget, 3840);
        EXPECT_EQ(channel().tonePortaSpeed, 0x10);
        EXPECT_EQ(channel().period, c.periodOnFirstTick);
        tick();
        EXPECT_EQ(channel().period, c.periodOnSecondTick);
        EXPECT_EQ(channel().volume, c.volumeOnSecondTick);
        rebuild();
    }
}

}  // namespace
