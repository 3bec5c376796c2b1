// The song-length scan: where one pass of a song ends (the first
// (order, row) played again, pattern-loop replays aside; the first repeated
// sequencer state for loops that never end; 30 minutes at most), how many
// frames the passes last, and that it plays apart from a context that plays
// the song.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/song_length.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

using tramuxm_test::loadXm;

constexpr int64_t kRowFrames = 6 * 882;  // speed 6, 125 BPM at 44100 Hz

XmCell effect(uint8_t number, uint8_t parameter) { return XmCell{0, 0, 0, number, parameter}; }
constexpr uint8_t kJump = 11;       // B
constexpr uint8_t kBreak = 13;      // D
constexpr uint8_t kExtended = 14;   // E
constexpr uint8_t kSpeed = 15;      // F

SongLength measure(const XmModule& module, int passes = 1, int32_t rate = 44100) {
    auto song = loadXm(module.bytes());
    EXPECT_NE(song, nullptr);
    return measureSongLength(*song, rate, passes);
}

struct SequenceCase {
    const char* what;
    XmModule module;
    int64_t rows;  // rows in the first pass
    int endOrder;
    int endRow;
    bool endless;
};

XmModule withPatterns(std::vector<XmPattern> patterns, std::vector<uint8_t> orders, uint16_t restart = 0) {
    XmModule module;
    module.channels = 2;
    module.patterns = std::move(patterns);
    module.orders = std::move(orders);
    module.restartPosition = restart;
    return module;
}

std::vector<SequenceCase> sequenceCases() {
    std::vector<SequenceCase> cases;
    cases.push_back({"one pattern plays once", withPatterns({XmPattern::empty(4)}, {0}), 4, 0, 0, false});
    cases.push_back({"the pass ends at the restart position",
                     withPatterns({XmPattern::empty(4), XmPattern::empty(2)}, {0, 1}, 1), 6, 1, 0, false});
    cases.push_back({"a pattern used twice in the order table plays twice",
                     withPatterns({XmPattern::empty(4)}, {0, 0}), 8, 0, 0, false});
    // Rows 0 1 2 1 2 1 2 3: the loop's replays do not end the song.
    cases.push_back({"rows replayed by a pattern loop",
                     withPatterns({XmPattern::fromCells(4, 2, {{1, 0, effect(kExtended, 0x60)},
                                                               {2, 0, effect(kExtended, 0x62)}})},
                                  {0}),
                     8, 0, 0, false});
    // Order 0, then order 1 rows 0 and 1, whose B00 leads back to order 0.
    cases.push_back({"a position jump back to the start",
                     withPatterns({XmPattern::empty(4), XmPattern::fromCells(4, 2, {{1, 1, effect(kJump, 0)}})},
                                  {0, 1, 0}),
                     6, 0, 0, false});
    // D02 on row 0 enters order 1 at row 2; then the song wraps to order 0.
    cases.push_back({"a pattern break into the middle of the next pattern",
                     withPatterns({XmPattern::fromCells(4, 2, {{0, 0, effect(kBreak, 0x02)}}), XmPattern::empty(4)},
                                  {0, 1}),
                     3, 0, 0, false});
    // B00 with D02 leads back into order 0 at row 2, which already played.
    cases.push_back({"a jump back into the middle of a played order",
                     withPatterns({XmPattern::empty(4), XmPattern::fromCells(2, 2, {{1, 0, effect(kJump, 0)},
                                                                                   {1, 1, effect(kBreak, 0x02)}})},
                                  {0, 1}),
                     6, 0, 2, false});
    // Two loop ends share channel 0's counter (E63 on row 2, E61 on row 5),
    // so the song never leaves the pattern: rows 0-2 four times, then 3 4 5,
    // whose E61 leads back to row 0 with one repeat left, just as in the
    // fourth time through rows 0-2 (rows 9 to 11). From there it repeats.
    cases.push_back({"pattern loops that keep restarting each other",
                     withPatterns({XmPattern::fromCells(6, 2, {{2, 0, effect(kExtended, 0x63)},
                                                               {5, 0, effect(kExtended, 0x61)}})},
                                  {0}),
                     15, 0, 0, true});
    return cases;
}

TEST(SongLength, PassEndsWhereTheSongRepeats) {
    for (const SequenceCase& c : sequenceCases()) {
        SCOPED_TRACE(c.what);
        SongLength length = measure(c.module);
        EXPECT_EQ(length.frames, c.rows * kRowFrames);
        EXPECT_EQ(length.endOrder, c.endOrder);
        EXPECT_EQ(length.endRow, c.endRow);
        EXPECT_EQ(length.endlessLoop, c.endless);
        EXPECT_FALSE(length.capped);
    }
}

TEST(SongLength, LaterPassesPlayFromTheRepeatPoint) {
    // Orders 0 (4 rows) and 1 (2 rows), restart at 1: the first pass is 6
    // rows, every later one the 2 rows of order 1.
    XmModule module = withPatterns({XmPattern::empty(4), XmPattern::empty(2)}, {0, 1}, 1);
    SongLength length = measure(module, 3);
    ASSERT_EQ(length.passFrames.size(), 3u);
    EXPECT_EQ(length.passFrames[0], 6 * kRowFrames);
    EXPECT_EQ(length.passFrames[1], 2 * kRowFrames);
    EXPECT_EQ(length.passFrames[2], 2 * kRowFrames);
    EXPECT_EQ(length.frames, 10 * kRowFrames);
}

// Any count of passes from a few measured: where two passes end in the same
// state the passes after them repeat, so the frames of n passes are those a
// measurement of all n gives.
TEST(SongLength, PassesOfAnyCountFromAFewMeasured) {
    std::vector<SequenceCase> cases = sequenceCases();
    cases.push_back({"restart in the middle",
                     withPatterns({XmPattern::empty(4), XmPattern::empty(2), XmPattern::empty(3)}, {0, 1, 2}, 1), 0,
                     0, 0, false});
    XmModule slower = withPatterns({XmPattern::fromCells(4, 2, {{3, 0, effect(kSpeed, 9)}}), XmPattern::empty(2)},
                                   {0, 1}, 0);
    cases.push_back({"a speed set late in the first pass holds in the later ones", slower, 0, 0, 0, false});
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SongLength few = measure(c.module, 4);
        for (int passes = 1; passes <= 12; ++passes) {
            EXPECT_EQ(framesOfPasses(few, passes), measure(c.module, passes).frames) << passes << " passes";
        }
    }
}

// The arithmetic of the cycle, on passes whose end states are made up:
// pass 0 leads in, passes 2 and 3 repeat from pass 1's end state on.
TEST(SongLength, PassesRepeatFromTheFirstRepeatedEndState) {
    SongLength measured;
    measured.passFrames = {100, 20, 3, 4};
    measured.passEndStates = {7, 8, 9, 8};
    struct Case {
        int64_t passes;
        int64_t frames;
    };
    const Case cases[] = {
        {1, 100}, {4, 127}, {5, 130}, {6, 134}, {7, 137},
        {2147483647, 120 + 1073741822 * int64_t{7} + 3},  // pairs of 3 and 4 after the first two, and a 3
        {int64_t{1} << 40, 127 + ((int64_t{1} << 40) - 4) / 2 * 7},
    };
    for (const Case& c : cases) EXPECT_EQ(framesOfPasses(measured, c.passes), c.frames) << c.passes;
    measured.passEndStates = {7, 8, 9, 10};
    EXPECT_EQ(framesOfPasses(measured, 3), 123) << "known passes need no cycle";
    EXPECT_EQ(framesOfPasses(measured, 5), -1) << "no cycle";
}

TEST(SongLength, TicksFollowTempoAndSpeedChanges) {
    // Row 0 sets speed 3, row 1 sets 250 BPM (441 frames per tick); at 48000
    // Hz the same ticks last 480 and 960 frames.
    XmModule module = withPatterns(
        {XmPattern::fromCells(3, 2, {{0, 0, effect(kSpeed, 3)}, {1, 0, effect(kSpeed, 250)}})}, {0});
    EXPECT_EQ(measure(module).frames, 3 * 882 + 2 * 3 * 441);
    EXPECT_EQ(measure(module, 1, 48000).frames, 3 * 960 + 2 * 3 * 480);
}

TEST(SongLength, NoPassLastsMoreThanThirtyMinutes) {
    // 256 orders of one 256-row pattern at speed 31 and 32 BPM: about 44 hours.
    XmModule module = withPatterns({XmPattern::empty(256)}, std::vector<uint8_t>(256, 0));
    module.speed = 31;
    module.bpm = 32;
    SongLength length = measure(module, 2, 8000);
    EXPECT_TRUE(length.capped);
    EXPECT_EQ(length.frames, 2 * 30 * 60 * 8000);
}

// The scan plays in a context of its own: a context that plays the song goes
// on as it was, from the same position.
TEST(SongLength, LeavesAContextThatPlaysTheSongAsItWas) {
    auto context = std::make_unique<PlayContext>();
    ASSERT_TRUE(mixerInit(context->mixer, 44100, 1024));
    auto song = loadXm(*context, withPatterns({XmPattern::empty(4)}, {0}).bytes());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(enginePlay(*context, song.get()));
    std::vector<float> block(2 * 1024, 0.0f);
    renderBlock(*context, block.data());
    const SequencerState before = context->engine.sequencer;
    measureSongLength(*song, 44100, 1);
    const SequencerState& after = context->engine.sequencer;
    EXPECT_EQ(context->engine.currentSong, song.get());
    EXPECT_EQ(after.order, before.order);
    EXPECT_EQ(after.row, before.row);
    EXPECT_EQ(after.tick, before.tick);
    EXPECT_EQ(after.tickSamplesLeft, before.tickSamplesLeft);
    EXPECT_EQ(after.playTime, before.playTime);
}

}  // namespace
}  // namespace tramuxm_cli_test
