// The sequencer: starting and stopping play, the walk through orders, rows and
// ticks (speed, pattern delay and the speed it multiplies, loops, jumps and
// breaks), the published position, and that a whole song renders the same
// frames on every play.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/renderer.h"
#include "engine_fixture.h"

namespace {

using testsong::note;

class SequencerTest : public EngineTest {
protected:
    // Runs ticks until `count` rows have started and returns, for each, the
    // (order, row) that its first tick played.
    std::vector<std::pair<int, int>> playedRows(int count) {
        // Position is read before the tick, since a jump or break on a row's first tick changes
        // where play goes next. When called in the middle of a row, the loop first runs that row
        // out without counting it.
        std::vector<std::pair<int, int>> played;
        while (static_cast<int>(played.size()) < count) {
            if (sequencer().tick == 0) played.emplace_back(upcomingOrder(), upcomingRow());
            tick();
        }
        return played;
    }

    // Ticks until the song's row changes; the ticks that row lasted.
    int ticksOfRow() {
        // The loop notices the change only after the next row's first tick has run, so one is
        // taken off: a row of 6 ticks needs 7 calls. The limit of 1000 keeps a row that does not
        // end from hanging the test.
        const int row = sequencer().row;
        int count = 0;
        do {
            tick();
            ++count;
        } while (sequencer().row == row && count < 1000);
        return count - 1;
    }
};

// Each field is first given a value that a fresh start must not keep, so a reset that is left out
// shows up as a failure here.
TEST_F(SequencerTest, PlayStartsFromSilenceAtTheSongsStart) {
    build();
    context.engine.memory.globalVolumeSlide = 0x12;
    context.engine.memory.finetunes[0] = 5;
    // The engine's memory holds 5 and the sample -3; the later check tells a reload from the
    // sample apart from a mere clearing to 0.
    sample().finetune = -3;
    sequencer().row = 5;
    sequencer().order = 1;
    sequencer().tick = 3;
    sequencer().globalVolume = 7;
    sequencer().playTime = 1234;
    context.engine.channels[0].volume = 33;
    context.engine.channels[0].voice = &context.mixer.voices[40];
    context.mixer.voices[3].sample = &sample();
    context.mixer.voices[3].step = 9;
    context.mixer.voices[40].index = 99;
    context.mixer.voices[40].samplePosition = 7;
    // This voice lies outside the range that play resets, and its 7 must survive.
    context.mixer.voices[100].samplePosition = 7;
    context.engine.playPosition = PlayPosition{3, 4, 5};

    play();
    EXPECT_EQ(context.engine.currentSong, song);
    EXPECT_EQ(context.engine.memory.globalVolumeSlide, 0);
    EXPECT_EQ(context.engine.memory.finetunes[0], -3) << "the sample's, as loaded";
    EXPECT_EQ(sequencer().globalVolume, 64);
    EXPECT_EQ(sequencer().speed, 6);
    EXPECT_EQ(sequencer().bpm, 125);
    EXPECT_EQ(sequencer().samplesPerTick, 882);
    // With no frames left of a tick, the first render runs a tick before it mixes anything.
    EXPECT_EQ(sequencer().tickSamplesLeft, 0);
    EXPECT_EQ(sequencer().row, 0);
    EXPECT_EQ(sequencer().order, 0);
    EXPECT_EQ(sequencer().tick, 0);
    EXPECT_EQ(sequencer().nextRow, -1);
    EXPECT_EQ(sequencer().nextOrder, -1);
    EXPECT_EQ(sequencer().playTime, 0);
    EXPECT_EQ(context.engine.channels[0].volume, 0);
    // The channel had been pointed at voice 40; play gives channel 0 its own voice 0 again.
    EXPECT_EQ(context.engine.channels[0].voice, &context.mixer.voices[0]);
    EXPECT_EQ(context.mixer.voices[3].sample, nullptr);
    EXPECT_EQ(context.mixer.voices[3].index, 3);
    EXPECT_EQ(context.mixer.voices[3].step, 1u);
    EXPECT_EQ(context.mixer.voices[40].index, 40);
    EXPECT_EQ(context.mixer.voices[40].samplePosition, 0u);
    EXPECT_EQ(context.mixer.voices[100].samplePosition, 7u);  // beyond the mixed voices
    EXPECT_EQ(context.engine.playPosition.order, 0);
    EXPECT_EQ(context.engine.playPosition.row, 0);
    EXPECT_EQ(context.engine.playPosition.time, 0u);
}

// A null song makes play and stop fail without touching the song that is playing, and the position
// queries answer 0. Stopping compares nothing: passing another song still ends the current one.
TEST_F(SequencerTest, NullSongsAreRefusedAndStopStopsAnySong) {
    build();
    play();
    EXPECT_FALSE(enginePlay(context, nullptr));
    EXPECT_FALSE(engineStop(context, nullptr));
    EXPECT_EQ(context.engine.currentSong, song);
    EXPECT_EQ(engineGetOrder(context, nullptr), 0);
    EXPECT_EQ(engineGetRow(context, nullptr), 0);
    EXPECT_EQ(engineGetTime(context, nullptr), 0);

    Song* other = testsong::buildSong();
    // Seven ticks at speed 6 are the whole of row 0 and the first tick of row 1, hence row 1 and
    // tick 1 below.
    ticks(7);
    EXPECT_TRUE(engineStop(context, other));
    EXPECT_EQ(context.engine.currentSong, nullptr);
    EXPECT_EQ(sequencer().row, 1);  // the stopped song keeps its state
    EXPECT_EQ(sequencer().tick, 1);
    // The second song is not the one the fixture holds, so the test frees it itself.
    testsong::freeBuiltSong(context, other);
}

// F03 on row 2 already shortens the row it stands on: 6 + 6 + 3 ticks, and the sixteenth call
// starts row 3.
TEST_F(SequencerTest, EachRowLastsSpeedTicks) {
    build();
    set(0, 2, 0, {0, 0, 0, fx('F'), 0x03});
    play();
    std::vector<int> ticksSeen;
    for (int i = 0; i < 16; ++i) {
        ticksSeen.push_back(sequencer().tick);
        tick();
    }
    EXPECT_EQ(ticksSeen, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 0}));
    EXPECT_EQ(sequencer().row, 3);
}

TEST_F(SequencerTest, LaterTicksAfterTheTimingAloneStepTheChannelsInstrument) {
    // The timing alone runs a row's first tick without the channels' sound;
    // the row's later ticks, played in full, still find the channel's
    // instrument and step its envelope.
    build();
    // A fall from 64 to 0 over 16 ticks is exactly 4 for each tick, so the level can be checked
    // without rounding.
    testsong::setVolumeEnvelope(song, {{0, 64}, {16, 0}});
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    play();
    rows(1);
    // This runs the first tick of row 1, and the values are read after it, so the comparison
    // measures the following full tick alone.
    sequencerTimingTick(context, song);
    const int32_t time = channel().volumeEnvTime;
    const int32_t level = channel().volumeEnvLevel;
    const int32_t finalVolume = channel().voice->finalVolume;
    tick();
    EXPECT_EQ(channel().volumeEnvTime, time + 1);
    EXPECT_EQ(channel().volumeEnvLevel, level - 4);
    EXPECT_LT(channel().voice->finalVolume, finalVolume);
}

// The row with F00 ends after its one tick. From then on the tick counter stays at 0 and each call
// starts the next row.
TEST_F(SequencerTest, SpeedZeroMakesEveryTickARow) {
    build();
    set(0, 0, 0, {0, 0, 0, fx('F'), 0x00});
    play();
    tick();
    EXPECT_EQ(sequencer().speed, 0);
    for (int row = 1; row <= 3; ++row) {
        tick();
        EXPECT_EQ(sequencer().row, row);
        EXPECT_EQ(sequencer().tick, 0);
    }
}

// Twelve rows over patterns of two rows make six orders, and keeping only the entries at row 0
// leaves one number for each order entered.
TEST_F(SequencerTest, OrdersLoopToTheRestartPosition) {
    struct Case {
        int restart;
        std::vector<int> orders;
    };
    const Case cases[] = {
        {1, {0, 1, 2, 1, 2, 1}},
        {0, {0, 1, 2, 0, 1, 2}},
        {-1, {0, 1, 2, 2, 2, 2}},  // never applied: the last order repeats
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restart);
        testsong::Layout layout;
        layout.patternRows = {2, 2, 2};
        layout.restartPosition = c.restart;
        build(layout);
        play();
        std::vector<int> orders;
        for (const auto& [order, row] : playedRows(12)) {
            if (row == 0) orders.push_back(order);
        }
        EXPECT_EQ(orders, c.orders);
        rebuild();
    }
}

TEST_F(SequencerTest, JumpsAndBreaks) {
    struct Placed {
        // A cell and its place. Cells sharing a row in different channels let a case fix which
        // effect is processed first.
        int pattern, row, channel;
        NoteCell cell;
    };
    struct Case {
        const char* what;
        std::vector<Placed> cells;
        // The case runs this many rows and then compares the position that play would take next.
        int rowsToRun, order, row;
    };
    // D reads its parameter as two decimal digits, so D32 is row 32 and D10 is row 10; anything
    // above 63 becomes row 0. Between B and D in one row the order of the channels decides: a
    // later D keeps B's order and sets the row, while a later B puts the row back to 0.
    const Case cases[] = {
        {"D64 breaks to row 0 of the next order", {{0, 0, 0, {0, 0, 0, fx('D'), 0x64}}}, 1, 1, 0},
        {"D32 breaks to row 32", {{0, 0, 0, {0, 0, 0, fx('D'), 0x32}}}, 1, 1, 32},
        {"D63 is the last row it reaches", {{0, 0, 0, {0, 0, 0, fx('D'), 0x63}}}, 1, 1, 63},
        {"D70 breaks to row 0", {{0, 0, 0, {0, 0, 0, fx('D'), 0x70}}}, 1, 1, 0},
        {"B then D: B's order at D's row",
         {{0, 0, 0, {0, 0, 0, fx('B'), 0x02}}, {0, 0, 1, {0, 0, 0, fx('D'), 0x05}}},
         1, 2, 5},
        {"D then B: B's order at row 0",
         {{0, 0, 0, {0, 0, 0, fx('D'), 0x05}}, {0, 0, 1, {0, 0, 0, fx('B'), 0x02}}},
         1, 2, 0},
        {"B past the song goes to order 0, not the restart", {{0, 0, 0, {0, 0, 0, fx('B'), 0x07}}}, 1, 0, 0},
        {"D on the last order goes to order 0",
         {{0, 0, 0, {0, 0, 0, fx('B'), 0x02}}, {2, 0, 0, {0, 0, 0, fx('D'), 0x10}}},
         2, 0, 10},
        {"a break wins over a pattern loop in the same row",
         {{0, 0, 0, {0, 0, 0, fx('E'), 0x60}}, {0, 1, 0, {0, 0, 0, fx('E'), 0x62}}, {0, 1, 1, {0, 0, 0, fx('D'), 0x08}}},
         2, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsong::Layout layout;
        layout.channels = 2;
        layout.patternRows = {64, 64, 64};
        // The restart position differs from 0, so the cases that end at order 0 cannot pass by way
        // of the restart.
        layout.restartPosition = 1;
        build(layout);
        for (const Placed& placed : c.cells) set(placed.pattern, placed.row, placed.channel, placed.cell);
        play();
        rows(c.rowsToRun);
        EXPECT_EQ(upcomingOrder(), c.order);
        EXPECT_EQ(upcomingRow(), c.row);
        rebuild();
    }
}

// D40 asks for row 40, but the next pattern has 16 rows. The position falls back to row 0, and
// volume 16, from volume byte 0x20, proves that row 0's cell was really played.
TEST_F(SequencerTest, BreakIntoAShorterPatternPlaysItsRowZero) {
    testsong::Layout layout;
    layout.patternRows = {64, 16};
    build(layout);
    set(0, 0, 0, {0, 0, 0, fx('D'), 0x40});
    set(1, 0, 0, {kC4, 1, 0x20, 0, 0});
    play();
    rows(1);
    tick();
    EXPECT_EQ(sequencer().order, 1);
    EXPECT_EQ(sequencer().row, 0);
    EXPECT_EQ(channel().volume, 16);
    EXPECT_EQ(upcomingRow(), 1);
}

// E60 marks row 0 and E62 on row 7 asks for two repeats, three passes in all: 3 * 8 rows and then
// rows 8 and 9 make the 26 checked.
TEST_F(SequencerTest, PatternLoopPlaysRowsThreeTimesAndKeepsItsRowsCells) {
    testsong::Layout layout;
    layout.patternRows = {16};
    build(layout);
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0x60});
    set(0, 7, 0, {0, 0, 0x61, fx('E'), 0x62});  // volume slide down 1 on every tick
    play();

    // Row 7's later ticks still read row 7 after the loop moved the song's row.
    rows(7);
    tick();
    // The loop sets the row one before its target, so that the normal step to the next row lands
    // on row 0. For the rest of this row the field does not name the row being played.
    EXPECT_EQ(sequencer().row, -1);
    ticks(5);
    // All six ticks slid the volume by 1, the five after the loop as well, which needs row 7's
    // cell rather than that of row -1.
    EXPECT_EQ(channel().volume, 64 - 6);

    // Eight rows have been played by hand above, so 18 of the 26 are left, and the list is filled
    // up with those eight first.
    const auto played = playedRows(26 - 8);
    std::vector<int> rowsPlayed;
    for (int row = 0; row < 8; ++row) rowsPlayed.push_back(row);
    for (const auto& entry : played) rowsPlayed.push_back(entry.second);
    std::vector<int> expected;
    for (int pass = 0; pass < 3; ++pass) {
        for (int row = 0; row < 8; ++row) expected.push_back(row);
    }
    expected.push_back(8);
    expected.push_back(9);
    EXPECT_EQ(rowsPlayed, expected);
    // The repeat counter has to end at 0, or row 7 would send play back once more.
    EXPECT_EQ(channel().loopRepeatsLeft, 0);
}

// EE2 adds 2 * 6 ticks to the row's own 6, which makes 18. The tick counter runs straight through
// them instead of starting over every 6, which is why a retrigger interval of 7 can work at all.
TEST_F(SequencerTest, PatternDelayLengthensTheRowAndItsTickCount) {
    testsong::Layout layout;
    layout.channels = 2;
    build(layout);
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0xE2});
    set(0, 0, 1, {kC4, 1, 0, fx('E'), 0x97});  // retriggers on tick 7 and 14
    play();
    std::vector<int> ticksSeen;
    std::vector<int> retriggers;
    for (int i = 0; i < 18; ++i) {
        ticksSeen.push_back(sequencer().tick);
        tick();
        // Tick 0 is left out because the note's own start sets the trigger flag there.
        if (i > 0 && (channel(1).updateFlags & kUpdateTrigger)) retriggers.push_back(i);
        EXPECT_EQ(sequencer().row, 0);
    }
    for (int i = 0; i < 18; ++i) EXPECT_EQ(ticksSeen[i], i);
    EXPECT_EQ(retriggers, (std::vector<int>{7, 14}));
    EXPECT_EQ(sequencer().tick, 0);
    // The delay is spent with its row; if it stayed, the next row would be longer too.
    EXPECT_EQ(sequencer().patternDelayTicks, 0);
    tick();
    EXPECT_EQ(sequencer().row, 1);
}

// EEy multiplies the speed in force when its channel is processed: a speed
// set in a lower channel counts, one set in a higher channel does not (but
// still sets the row's ticks).
TEST_F(SequencerTest, PatternDelayUsesTheSpeedInForceWhenProcessed) {
    struct Case {
        const char* what;
        NoteCell first, second;
        // The delay and the row's own length can use different speeds, which is what the sums in
        // the case names spell out.
        int ticks;
    };
    const Case cases[] = {
        {"delay before the speed: 2 x 6 + 3", {0, 0, 0, fx('E'), 0xE2}, {0, 0, 0, fx('F'), 0x03}, 15},
        {"speed before the delay: 2 x 3 + 3", {0, 0, 0, fx('F'), 0x03}, {0, 0, 0, fx('E'), 0xE2}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two channels and one pattern of 64 rows; the two cells below go to channels 0 and 1 of
        // the same row.
        build({2, {64}});
        set(0, 0, 0, c.first);
        set(0, 0, 1, c.second);
        play();
        EXPECT_EQ(ticksOfRow(), c.ticks);
        rebuild();
    }
}

TEST_F(SequencerTest, PublishesPositionAndTimeAtTheEndOfEachBlock) {
    build();
    // At speed 1 each tick is a row, so the published row shows how many ticks a block contained.
    song->defaultSpeed = 1;
    play();
    EXPECT_EQ(engineGetOrder(context, song), 0);
    EXPECT_EQ(engineGetRow(context, song), 0);
    EXPECT_EQ(engineGetTime(context, song), 0);

    // A block is 1024 frames of two floats each.
    std::vector<float> block(2 * 1024, 0.0f);
    // Ticks at frames 0 and 882; chunks of 882 and 142 frames add 19 and 3 ms.
    renderBlock(context, block.data());
    EXPECT_EQ(engineGetOrder(context, song), 0);
    EXPECT_EQ(engineGetRow(context, song), 1);
    // Time adds up chunk by chunk in whole milliseconds, so fractions are lost each time: the two
    // blocks come to 44 ms, although 2048 frames last about 46.
    EXPECT_EQ(engineGetTime(context, song), 22);
    // The second tick began at frame 882 and has used 1024 - 882 = 142 of its 882 frames, which
    // leaves 740 for the next block.
    EXPECT_EQ(sequencer().tickSamplesLeft, 740);
    // A tick at frame 740; chunks of 740 and 284 add 16 and 6 ms.
    renderBlock(context, block.data());
    EXPECT_EQ(engineGetRow(context, song), 2);
    EXPECT_EQ(engineGetTime(context, song), 44);

    play();
    EXPECT_EQ(engineGetRow(context, song), 0);
    EXPECT_EQ(engineGetTime(context, song), 0);
}

// A song that uses every effect, every volume-column range, envelopes with
// sustain and loop, auto-vibrato, fade-out, key-offs and a missing instrument.
Song* buildEveryEffectSong() {
    testsong::Layout layout;
    layout.channels = 4;
    layout.patternRows = {32, 16};
    layout.orders = {0, 1, 0};
    Song* song = testsong::buildSong(layout);
    // The sustain sits on point 1 and the loop runs between points 1 and 2, so both are met before
    // a release lets the envelope go on.
    testsong::setVolumeEnvelope(song, {{0, 64}, {4, 40}, {10, 48}, {20, 0}}, kEnvelopeSustain | kEnvelopeLoop, 1);
    Instrument& instrument = testsong::builtInstrument(song);
    instrument.volumeLoopStart = 1;
    instrument.volumeLoopEnd = 2;
    instrument.panningPoints[0] = {0, 0};
    instrument.panningPoints[1] = {8, 64};
    instrument.panningPoints[2] = {16, 32};
    instrument.panningPointCount = 3;
    instrument.panningEnvelopeFlags = kEnvelopeOn;
    instrument.vibratoType = 0;
    instrument.vibratoDepth = 8;
    instrument.vibratoSweep = 4;
    instrument.vibratoRate = 16;
    instrument.fadeout = 256;

    // The lists have 14 and 9 entries and are stepped through by the running cell number. They
    // include bytes that do nothing, such as 0x05, and parameters on both sides of the split
    // between speed and tempo.
    const uint8_t volumeBytes[] = {0, 0x30, 0x65, 0x72, 0x83, 0x94, 0xA3, 0xB4, 0xC8, 0xD2, 0xE2, 0xF3, 0x50, 0x05};
    const uint8_t speedsAndTempos[] = {0x04, 0x06, 0x03, 0x96, 0x7D, 0x20, 0xFF, 0x02, 0x05};
    // The number runs on over both patterns, 48 rows of 4 cells, so pattern 1 does not repeat the
    // mix of pattern 0.
    int serial = 0;
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int row = 0; row < layout.patternRows[pattern]; ++row) {
            for (int c = 0; c < layout.channels; ++c, ++serial) {
                NoteCell cell{};
                // Notes fall on a diagonal through the channels and stay within cell values 37 to
                // 72. Rows 5, 18 and 31 ask for instrument 2, the missing one.
                if ((row + c) % 4 == 0) {
                    cell.note = static_cast<uint8_t>(37 + (row * 5 + c * 7) % 36);
                    cell.instrument = row % 13 == 5 ? 2 : 1;
                } else if ((row + c) % 8 == 6) {
                    cell.note = kKeyOff;
                }
                cell.volume = volumeBytes[serial % 14];
                cell.parameter = static_cast<uint8_t>((serial * 37 + c * 11) & 0xFF);
                // 0..35 are the effects, 36..51 the sixteen E effects.
                const int kind = (serial * 7) % 52;
                // 7 and 52 share no factor, so any 52 cells in a row cover all 52 kinds, and the
                // 192 cells go through them more than three times.
                if (kind < 36) {
                    cell.effect = static_cast<uint8_t>(kind);
                } else {
                    cell.effect = fx('E');
                    // The high digit picks the E effect, 0 to 15, and the low digit runs from 0 to
                    // 4, so zero parameters that rely on memory occur as well.
                    cell.parameter = static_cast<uint8_t>((kind - 36) << 4 | (serial % 5));
                }
                // Keep rows short enough for ten seconds to reach most of them.
                if (cell.effect == fx('F')) cell.parameter = speedsAndTempos[serial % 9];
                // Jumps, breaks and loops only where placed below, so that play
                // walks the rows.
                if (cell.effect == fx('B') || cell.effect == fx('D')) cell.effect = fx('8');
                // Scattered loop commands become a vibrato waveform, and pattern delays are cut to
                // a single repeat, which keeps the rows short.
                if (cell.effect == fx('E') && (cell.parameter >> 4) == 0x6) cell.parameter = 0x41;
                if (cell.effect == fx('E') && (cell.parameter >> 4) == 0xE) cell.parameter = 0xE1;
                testsong::setCell(song, pattern, row, c, cell);
            }
        }
    }
    // Placing overwrites only the effect and its parameter; the note, instrument and volume byte
    // chosen above stay in the cell.
    const auto place = [song](int pattern, int row, int c, uint8_t effect, uint8_t parameter) {
        testsong::cellAt(song, pattern, row, c).effect = effect;
        testsong::cellAt(song, pattern, row, c).parameter = parameter;
    };
    place(0, 4, 0, fx('E'), 0x60);  // rows 4..9 twice
    place(0, 9, 0, fx('E'), 0x61);
    // B must stand in the lower channel: a B processed after the D would set the row back to 0 and
    // the missing row 40 would not be tried.
    place(1, 15, 2, fx('B'), 0x02);  // order 2 at row 40, which pattern 0 lacks:
    place(1, 15, 3, fx('D'), 0x40);  // it plays from row 0
    return song;
}

std::vector<float> renderSeconds(PlayContext& context, Song* song, int seconds) {
    // EXPECT is used because gtest's ASSERT macros can only stand in functions that return void.
    EXPECT_TRUE(enginePlay(context, song));
    // The division rounds down to whole blocks: ten seconds give 430 blocks, a little under the
    // full time.
    const int blocks = seconds * 44100 / 1024;
    std::vector<float> frames(static_cast<size_t>(blocks) * 2 * 1024, 0.0f);
    for (int b = 0; b < blocks; ++b) renderBlock(context, frames.data() + static_cast<size_t>(b) * 2 * 1024);
    return frames;
}

// The second play starts on the state left by ten seconds of the first, so a reset that misses
// something audible shows up as differing frames.
TEST_F(SequencerTest, EveryEffectSongRendersTheSameFramesOnEveryPlay) {
    song = buildEveryEffectSong();
    const std::vector<float> first = renderSeconds(context, song, 10);
    const std::vector<float> second = renderSeconds(context, song, 10);

    // Equal output alone would also hold for silence, or for the same invalid numbers twice; these
    // two flags rule that out.
    bool allFinite = true;
    bool anySound = false;
    for (float value : first) {
        allFinite = allFinite && std::isfinite(value);
        anySound = anySound || value != 0.0f;
    }
    EXPECT_TRUE(allFinite);
    EXPECT_TRUE(anySound);
    // The sizes are asserted first because memcmp reads as many bytes from the second buffer as
    // the first one holds. It compares bits, with no tolerance for rounding.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
