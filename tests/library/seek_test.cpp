// Seeking is frame-exact: after a seek by seconds the frames that come are,
// bit for bit, those a render from the start gives from that frame on, and the
// position is the one such a render reports there. A seek to a row lands on
// the frame where one pass first plays that row, and a row that one pass never
// plays is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

struct Position {
    int order, row, tick;
    int64_t frame;
    bool operator==(const Position& o) const {
        return order == o.order && row == o.row && tick == o.tick && frame == o.frame;
    }
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "order " << p.order << " row " << p.row << " tick " << p.tick << " frame " << p.frame;
}

Position positionOf(const tramuxm_player* player) {
    tramuxm_position p{};
    EXPECT_EQ(tramuxm_get_position(player, &p), TRAMUXM_OK);
    return {p.order, p.row, p.tick, p.frame};
}

struct SeekCase {
    std::string path;
    int rate;
    int block;
    int repeat;
};

// Renders from the start to the end, and notes the position at every target
// (in rising order) on the way.
std::vector<float> renderNoting(tramuxm_player* player, const std::vector<int64_t>& targets,
                                std::vector<Position>& positions) {
    std::vector<float> frames;
    int64_t done = 0;
    for (int64_t target : targets) {
        const std::vector<float> more = renderFloats(player, target - done, {777, 5000, 1});
        frames.insert(frames.end(), more.begin(), more.end());
        done += int64_t(more.size() / 2);
        positions.push_back(positionOf(player));
    }
    const std::vector<float> rest = renderToEnd(player);
    frames.insert(frames.end(), rest.begin(), rest.end());
    return frames;
}

void checkSeeksBySeconds(const SeekCase& c) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block) +
                 ", repeat " + std::to_string(c.repeat));
    PlayerPtr reference = playerWithFile(c.path, c.rate);
    PlayerPtr player = playerWithFile(c.path, c.rate);
    ASSERT_TRUE(reference && player);
    for (tramuxm_player* p : {reference.get(), player.get()}) {
        ASSERT_EQ(tramuxm_set_block(p, c.block), TRAMUXM_OK);
        ASSERT_EQ(tramuxm_set_repeat(p, c.repeat), TRAMUXM_OK);
    }
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    const int64_t pass = info.pass_frames;
    std::vector<int64_t> targets = {0, 1, c.block - int64_t{1}, c.block, c.block + int64_t{1}, pass / 2 + 3, pass - 1, pass};
    if (c.repeat > 0) targets.push_back(pass + 4321);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

    std::vector<Position> expectedPositions;
    const std::vector<float> full = renderNoting(reference.get(), targets, expectedPositions);
    const int64_t length = int64_t(full.size() / 2);
    ASSERT_GE(length, pass);
    while (targets.back() > length) {
        targets.pop_back();
        expectedPositions.pop_back();
    }

    // Backwards, so that every seek but the first goes back.
    for (size_t i = targets.size(); i-- > 0;) {
        const int64_t target = targets[i];
        SCOPED_TRACE("seek to frame " + std::to_string(target));
        ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(target) / c.rate), TRAMUXM_OK);
        EXPECT_EQ(positionOf(player.get()), expectedPositions[i]);
        EXPECT_TRUE(sameFloats(full, renderToEnd(player.get(), {5000, 1, 777}), 2 * size_t(target)));
    }
    // Beyond the end: to the end.
    ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(length + 1000) / c.rate), TRAMUXM_OK);
    EXPECT_EQ(positionOf(player.get()).frame, length);
    float frame[2];
    EXPECT_EQ(tramuxm_render_float(player.get(), frame, 1), 0);
}

TEST(SeekSeconds, FramesFromTheTargetOnAreThoseOfARenderFromTheStart) {
    std::vector<SeekCase> cases = {
        {kDemoModule, 22050, 77, 0},
        {kDemoModule, 8000, 1024, 1},  // into the second pass, which restarts at order 5
    };
    const SeekCase corpusCases[] = {
        {"MikMod__clanbeat.xm", 44100, 1, 0},
        {"mod__intro.xm", 44100, 1024, 0},
        {"vodovod__walk.xm", 11025, 4096, 0},
        {"sfx__strange_fear2.xm", 48000, 1000, 0},
    };
    for (const SeekCase& c : corpusCases) {
        if (fileExists(corpusPath(c.path))) cases.push_back({corpusPath(c.path), c.rate, c.block, c.repeat});
    }
    for (const SeekCase& c : cases) checkSeeksBySeconds(c);
}

// A seek asked for before a render with stems is made before it, as before
// a plain render: the mix is the frames from the target on, and so is a
// stem (against the same render with the other channels muted).
TEST(SeekSeconds, StemsAfterASeekStartAtTheTarget) {
    PlayerPtr reference = playerWithFile(kDemoModule, 22050);
    PlayerPtr alone = playerWithFile(kDemoModule, 22050);
    for (int c = 0; c < 8; ++c) {
        if (c != 1) {
            ASSERT_EQ(tramuxm_mute_channel(alone.get(), c, 1), TRAMUXM_OK);
        }
    }
    const int64_t target = 30000;
    const std::vector<float> full = renderFloats(reference.get(), target + 5000);
    const std::vector<float> stemFull = renderFloats(alone.get(), target + 5000);
    for (const double seconds : {0.0, double(target) / 22050}) {
        PlayerPtr player = playerWithFile(kDemoModule, 22050);
        std::vector<float> ahead(2 * 3000);
        ASSERT_EQ(tramuxm_render_float(player.get(), ahead.data(), 3000), 3000);
        ASSERT_EQ(tramuxm_seek_seconds(player.get(), seconds), TRAMUXM_OK);
        std::vector<float> mix(2 * 5000), stem(2 * 5000);
        float* stems[2] = {nullptr, stem.data()};
        ASSERT_EQ(tramuxm_render_stems(player.get(), mix.data(), stems, 2, 5000), 5000);
        const size_t from = seconds == 0.0 ? 0 : 2 * size_t(target);
        EXPECT_TRUE(std::equal(mix.begin(), mix.end(), full.begin() + long(from))) << "mix after a seek to " << seconds;
        EXPECT_TRUE(std::equal(stem.begin(), stem.end(), stemFull.begin() + long(from))) << "stem after a seek to " << seconds;
    }
}

TEST(SeekSeconds, GoesOnWhereTheFirstPassEndsWhenTheSongRepeatsForEver) {
    PlayerPtr reference = playerWithFile(kDemoModule, 4000);
    PlayerPtr player = playerWithFile(kDemoModule, 4000);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    for (tramuxm_player* p : {reference.get(), player.get()}) ASSERT_EQ(tramuxm_set_repeat(p, -1), TRAMUXM_OK);
    const int64_t target = 3 * info.pass_frames + 12345;
    const std::vector<float> full = renderFloats(reference.get(), target + 20000, {4096});
    ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(target) / 4000), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(full, renderFloats(player.get(), 20000), 2 * size_t(target)));
}

// Twenty hours into a song that repeats for ever, past where 32-bit frame
// counts end: the frame number is 20 * 3600 * 44100, and what follows is what
// a render all the way there gives. The one note of the first order sounds
// all the time, under a vibrato that comes and goes.
TEST(SeekSeconds, TwentyHoursIntoASongRepeatingForEver) {
    XmModule module = oneSquarePattern(1, 4, {{0, 0, XmCell{kNoteC4, 1}}});
    module.patterns.push_back(
        XmPattern::fromCells(4, 1, {{0, 0, XmCell{0, 0, 0, 0x04, 0x37}}, {2, 0, XmCell{0, 0, 0, 0x04, 0x00}}}));
    module.orders = {0, 1};
    module.restartPosition = 1;
    const std::vector<uint8_t> bytes = module.bytes();
    const int64_t target = int64_t{20} * 3600 * 44100;
    ASSERT_EQ(target, int64_t{3175200000});

    PlayerPtr rendered = playerWith(bytes);
    ASSERT_EQ(tramuxm_set_repeat(rendered.get(), -1), TRAMUXM_OK);
    std::vector<float> chunk(2 << 20);
    for (int64_t done = 0; done < target;) {
        const int64_t got = tramuxm_render_float(rendered.get(), chunk.data(), std::min<int64_t>(1 << 20, target - done));
        ASSERT_GT(got, 0) << "at frame " << done;
        done += got;
    }
    PlayerPtr sought = playerWith(bytes);
    ASSERT_EQ(tramuxm_set_repeat(sought.get(), -1), TRAMUXM_OK);
    ASSERT_EQ(tramuxm_seek_seconds(sought.get(), 20 * 3600.0), TRAMUXM_OK);

    for (tramuxm_player* player : {rendered.get(), sought.get()}) {
        tramuxm_position position{};
        ASSERT_EQ(tramuxm_get_position(player, &position), TRAMUXM_OK);
        EXPECT_EQ(position.frame, target);
        EXPECT_DOUBLE_EQ(position.seconds, 72000.0);
        EXPECT_EQ(position.end_frame, -1);
    }
    const std::vector<float> expected = renderFloats(rendered.get(), 5000);
    EXPECT_FALSE(allZero(expected));
    EXPECT_TRUE(sameFloats(expected, renderFloats(sought.get(), 5000)));
}

// Points that never repeat within a loop's length, so that a voice off by
// whole loops, or by a point, sounds different.
tramuxm_test::XmSample noise(int points, uint32_t seed) {
    std::vector<int8_t> values;
    for (int i = 0; i < points; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(int8_t(seed >> 24));
    }
    return tramuxm_test::XmSample::pcm8(values);
}

// While a seek skips, voices that only move on are left behind and caught up
// when the engine changes them. Each channel changes its voice in another way
// after a long steady stretch: pitch (vibrato, portamento), volume (slide,
// volume column, key-off with fade-out), a new note onto a voice still
// sounding (its partner takes over), a sample offset, an offset past the
// sample (which rewinds the voice), and a one-shot sample that has ended when
// its next note comes. A volume change leaves a voice behind: the last
// channel slides a one-shot sample's volume down on every tick until it ends.
TEST(SeekSeconds, VoicesLeftBehindAreCaughtUpBeforeTheyChange) {
    using tramuxm_test::XmCell;
    using tramuxm_test::XmInstrument;
    XmModule module;
    module.channels = 5;
    module.patterns.push_back(XmPattern::fromCells(
        64, 5,
        {{0, 4, XmCell{kNoteC4, 2, 0, 0x0A, 0x01}},
         {1, 4, XmCell{0, 0, 0, 0x0A, 0x01}},
         {2, 4, XmCell{0, 0, 0, 0x0A, 0x01}},
         {3, 4, XmCell{0, 0, 0, 0x0A, 0x01}},
         {4, 4, XmCell{0, 0, 0, 0x0A, 0x01}},
         {40, 4, XmCell{kNoteC4 + 7, 2, 0, 0x0A, 0x02}},
         {41, 4, XmCell{0, 0, 0, 0x0A, 0x02}},
         {42, 4, XmCell{0, 0, 0, 0x0A, 0x02}},
         {0, 0, XmCell{kNoteC4, 1}},
         {20, 0, XmCell{0, 0, 0, 0x04, 0x48}},
         {21, 0, XmCell{0, 0, 0, 0x04, 0x00}},
         {32, 0, XmCell{kNoteE4, 1, 0, 0x09, 0x03}},
         {40, 0, XmCell{0, 0, 0x20}},
         {48, 0, XmCell{kNoteG4, 1}},
         {56, 0, XmCell{kNoteG4, 1, 0, 0x09, 0x04}},
         {0, 1, XmCell{kNoteC4 + 12, 2}},
         {30, 1, XmCell{kNoteC4, 2}},
         {31, 1, XmCell{kNoteE4, 2}},
         {0, 2, XmCell{kNoteG4, 3}},
         {16, 2, XmCell{0, 0, 0, 0x01, 0x04}},
         {17, 2, XmCell{0, 0, 0, 0x01, 0x00}},
         {50, 2, XmCell{97}},
         {0, 3, XmCell{kNoteE4, 1, 0x30}},
         {8, 3, XmCell{0, 0, 0, 0x0A, 0x04}},
         {12, 3, XmCell{0, 0, 0, 0x0A, 0x00}},
         {44, 3, XmCell{kNoteC4, 3, 0, 0x09, 0x01}}}));
    tramuxm_test::XmSample looped = noise(997, 1);
    looped.loop(tramuxm_test::kXmForwardLoop, 100, 897);
    tramuxm_test::XmSample pingPong = noise(613, 3);
    pingPong.loop(tramuxm_test::kXmPingPongLoop, 200, 413);
    module.instruments = {XmInstrument::withSample(looped), XmInstrument::withSample(noise(3000, 2)),
                          XmInstrument::withSample(pingPong)};
    module.instruments[2].fadeout = 800;
    const std::vector<uint8_t> bytes = module.bytes();

    for (int block : {1024, 77, 900}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        PlayerPtr reference = playerWith(bytes);
        PlayerPtr player = playerWith(bytes);
        for (tramuxm_player* p : {reference.get(), player.get()}) ASSERT_EQ(tramuxm_set_block(p, block), TRAMUXM_OK);
        const std::vector<float> full = renderToEnd(reference.get(), {4096});
        const int64_t length = int64_t(full.size() / 2);
        for (int64_t target = 1; target < length; target += 4999) {
            ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(target) / 44100), TRAMUXM_OK);
            ASSERT_TRUE(sameFloats(full, renderToEnd(player.get(), {4096}), 2 * size_t(target)))
                << "seek to frame " << target;
        }
        // Into every tick's volume ramp (128 frames from the tick on): a
        // voice whose ramp the skip got wrong lands with other ramp volumes.
        const int64_t kWindow = 300;
        for (int64_t target = 60; target + kWindow < length; target += kTickFrames) {
            ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(target) / 44100), TRAMUXM_OK);
            const std::vector<float> expected(full.begin(), full.begin() + 2 * (target + kWindow));
            ASSERT_TRUE(sameFloats(expected, renderFloats(player.get(), kWindow), 2 * size_t(target)))
                << "seek to frame " << target;
        }
    }
}

// ---- Seeking to a row --------------------------------------------------------

// Order 0 (pattern 0, 16 rows) plays rows 0 to 7 at speed 6, row 8 sets speed
// 3, row 10 is delayed by one row (EE1), row 12 jumps to order 2 (B02): order
// 1 and rows 13 to 15 of order 0 are never played. Order 2 (pattern 1, 16
// rows) then plays; after it the song would restart at order 0, which ends
// the pass; its row 4 sets 80 BPM (F50). A finetune is set on the way (E5y),
// which a seek puts back.
XmModule jumpingSong() {
    XmModule module = oneSquarePattern(2, 16,
                                       {{0, 0, XmCell{kNoteC4, 1}},
                                        {4, 1, XmCell{kNoteE4, 1, 0, 0x0E, 0x58}},
                                        {8, 0, XmCell{0, 0, 0, 0x0F, 0x03}},
                                        {10, 1, XmCell{kNoteG4, 1, 0, 0x0E, 0xE1}},
                                        {12, 0, XmCell{0, 0, 0, 0x0B, 0x02}}});
    module.patterns.push_back(XmPattern::fromCells(8, 2, {{0, 0, XmCell{kNoteG4, 1}}}));
    module.patterns.push_back(XmPattern::fromCells(
        16, 2, {{0, 1, XmCell{kNoteC4, 1}}, {4, 0, XmCell{0, 0, 0, 0x0F, 0x50}}, {9, 0, XmCell{kNoteE4, 1}}}));
    module.orders = {0, 1, 2};
    return module;
}

constexpr int64_t kFastRow = 3 * kTickFrames;                       // from row 8 of order 0 on
constexpr int64_t kRow8 = 8 * kRowFrames;                           // order 0, row 8
constexpr int64_t kOrder2 = kRow8 + 6 * kFastRow;  // rows 8, 9, 10 (twice), 11 and 12
constexpr int64_t kSlowRow = 3 * 1378;              // at 80 BPM, from row 4 of order 2 on
constexpr int64_t kSlowDown = kOrder2 + 4 * kFastRow;
constexpr int64_t kJumpingPass = kSlowDown + 12 * kSlowRow;

TEST(SeekPosition, LandsOnTheFrameWhereOnePassFirstPlaysTheRow) {
    struct Case {
        int order, row;
        int64_t frame;  // -1: not played in one pass
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 0, "the start"},
        {0, 1, kRowFrames, "the second row"},
        {0, 5, 5 * kRowFrames, "after the finetune was set"},
        {0, 8, kRow8, "the row that changes the speed"},
        {0, 9, kRow8 + kFastRow, "a row at the new speed"},
        {0, 10, kRow8 + 2 * kFastRow, "the delayed row"},
        {0, 11, kRow8 + 4 * kFastRow, "after the delayed row"},
        {0, 12, kRow8 + 5 * kFastRow, "the row that jumps"},
        {2, 0, kOrder2, "where the jump leads"},
        {2, 3, kOrder2 + 3 * kFastRow, "before the tempo changes"},
        {2, 4, kSlowDown, "the row that changes the tempo"},
        {2, 5, kSlowDown + kSlowRow, "a row at the new tempo"},
        {2, 15, kSlowDown + 11 * kSlowRow, "the last row of the pass"},
        {0, 13, -1, "after the jump"},
        {0, 15, -1, "the pattern's last row, after the jump"},
        {1, 0, -1, "an order the jump passes over"},
    };
    const std::vector<uint8_t> bytes = jumpingSong().bytes();
    PlayerPtr reference = playerWith(bytes);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(reference.get(), &info), TRAMUXM_OK);
    ASSERT_EQ(info.pass_frames, kJumpingPass);
    const std::vector<float> full = renderToEnd(reference.get(), {1024});
    ASSERT_EQ(int64_t(full.size() / 2), kJumpingPass);
    ASSERT_FALSE(allZero(full));

    PlayerPtr player = playerWith(bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": order " + std::to_string(c.order) + " row " + std::to_string(c.row));
        // From somewhere else in the song: a refused seek must not move.
        ASSERT_EQ(tramuxm_seek_seconds(player.get(), 0.5), TRAMUXM_OK);
        const int result = tramuxm_seek_position(player.get(), c.order, c.row);
        if (c.frame < 0) {
            EXPECT_EQ(result, TRAMUXM_ERROR_POSITION);
            EXPECT_EQ(positionOf(player.get()).frame, 22050);
            continue;
        }
        ASSERT_EQ(result, TRAMUXM_OK) << tramuxm_error_text(result);
        EXPECT_EQ(positionOf(player.get()).frame, c.frame);
        EXPECT_TRUE(sameFloats(full, renderToEnd(player.get(), {777}), 2 * size_t(c.frame)));
    }
}

// Around the frames where notes start and their volume ramps run, a seek to
// any frame, with blocks shorter than a ramp, gives the frames of a render
// from the start.
// Seconds become the frame round(seconds * rate): halfway frames go up, as
// the tool rounds --seconds and --start.
TEST(SeekSeconds, HalfwayFramesRoundAwayFromZero) {
    PlayerPtr player = playerWith(jumpingSong().bytes(), 345);
    for (const auto& [seconds, frame] : {std::pair{0.5, int64_t{173}}, std::pair{1.5, int64_t{518}}, std::pair{0.0, int64_t{0}}}) {
        ASSERT_EQ(tramuxm_seek_seconds(player.get(), seconds), TRAMUXM_OK);
        EXPECT_EQ(positionOf(player.get()).frame, frame) << seconds << " s";
    }
}

TEST(SeekSeconds, LandsExactlyWhileNotesStart) {
    const std::vector<uint8_t> bytes = jumpingSong().bytes();
    const int kBlock = 50;
    PlayerPtr reference = playerWith(bytes);
    PlayerPtr player = playerWith(bytes);
    for (tramuxm_player* p : {reference.get(), player.get()}) ASSERT_EQ(tramuxm_set_block(p, kBlock), TRAMUXM_OK);
    const std::vector<float> full = renderToEnd(reference.get(), {kBlock * 3 + 1});
    const int64_t kWindow = 1000;
    for (int64_t noteStart : {int64_t{0}, 4 * kRowFrames, kRow8 + 2 * kFastRow, kOrder2, kSlowDown + 5 * kSlowRow}) {
        for (int64_t target = std::max(int64_t{0}, noteStart - 20); target < noteStart + 300; target += 7) {
            ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(target) / 44100), TRAMUXM_OK);
            const std::vector<float> expected(full.begin(), full.begin() + 2 * (target + kWindow));
            ASSERT_TRUE(sameFloats(expected, renderFloats(player.get(), kWindow), 2 * size_t(target)))
                << "seek to frame " << target;
        }
    }
}

TEST(SeekPosition, RefusesPositionsOutsideTheOrderTableAndThePatterns) {
    PlayerPtr player = playerWith(jumpingSong().bytes());
    struct Case {
        int order, row;
    };
    // Orders beyond the table, rows beyond the order's pattern (16 rows here).
    for (const Case& c : {Case{-1, 0}, Case{3, 0}, Case{256, 0}, Case{0, -1}, Case{2, 16}, Case{2, 255}, Case{0, 256},
                          Case{1 << 30, 1 << 30}}) {
        EXPECT_EQ(tramuxm_seek_position(player.get(), c.order, c.row), TRAMUXM_ERROR_ARGUMENT)
            << "order " << c.order << " row " << c.row;
    }
}

// In corpus modules: the rows' first frames, found by rendering frame by
// frame and reading the position, are where seeks to those rows land.
TEST(SeekPosition, LandsWhereAFrameByFrameRenderReachesTheRow) {
    std::vector<std::string> paths = {kDemoModule};
    for (const std::string name : {"mod__intro.xm", "music__menu.xm", "data__dali.xm"}) {
        if (fileExists(corpusPath(name))) paths.push_back(corpusPath(name));
    }
    const int kRate = 8000;
    const int64_t kScanFrames = 30 * kRate;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        PlayerPtr scanner = playerWithFile(path, kRate);
        ASSERT_EQ(tramuxm_set_block(scanner.get(), 1), TRAMUXM_OK);
        // Each row's first frame: where tick 0 of a row not met before begins.
        struct RowStart {
            int order, row;
            int64_t frame;
        };
        std::vector<RowStart> starts;
        std::vector<bool> seen(256 * 256);
        float frame[2];
        for (int64_t f = 0; f < kScanFrames; ++f) {
            const Position p = positionOf(scanner.get());
            if (p.tick == 0 && !seen[size_t(p.order) * 256 + size_t(p.row)]) {
                seen[size_t(p.order) * 256 + size_t(p.row)] = true;
                starts.push_back({p.order, p.row, f});
            }
            if (tramuxm_render_float(scanner.get(), frame, 1) != 1) break;
        }
        ASSERT_GT(starts.size(), 20u);

        PlayerPtr reference = playerWithFile(path, kRate);
        const std::vector<float> full = renderFloats(reference.get(), kScanFrames + 3000, {4096});
        PlayerPtr player = playerWithFile(path, kRate);
        for (size_t i : {size_t(0), size_t(1), size_t(7), starts.size() / 2, starts.size() - 2}) {
            const RowStart& start = starts[i];
            SCOPED_TRACE("order " + std::to_string(start.order) + " row " + std::to_string(start.row));
            ASSERT_EQ(tramuxm_seek_position(player.get(), start.order, start.row), TRAMUXM_OK);
            EXPECT_EQ(positionOf(player.get()).frame, start.frame);
            const size_t window = std::min(full.size(), 2 * size_t(start.frame + 3000));
            EXPECT_TRUE(sameFloats(std::vector<float>(full.begin(), full.begin() + window),
                                   renderFloats(player.get(), 3000), 2 * size_t(start.frame)));
        }
    }
}

}  // namespace
