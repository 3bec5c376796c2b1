// Muting: a muted channel adds nothing to the output, including the old notes
// it lets fade out, while the song and the channel's voices go on; unmuting
// later gives exactly the frames of a render that never muted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

// A note every two rows on `channel` of four: each new note lets the one
// before fade out on the channel's second voice.
std::vector<XmPlacedCell> notesOn(int channel, uint8_t firstNote) {
    std::vector<XmPlacedCell> cells;
    for (int row = 0; row < 16; row += 2) cells.push_back({row, channel, XmCell{uint8_t(firstNote + row), 1}});
    return cells;
}

XmModule fourChannels(const std::vector<XmPlacedCell>& cells) { return oneSquarePattern(4, 16, cells); }

std::vector<float> renderWithMuted(const std::vector<uint8_t>& bytes, const std::vector<int>& muted, int block = 1024) {
    PlayerPtr player = playerWith(bytes);
    EXPECT_EQ(tramuxm_set_block(player.get(), block), TRAMUXM_OK);
    for (int channel : muted) EXPECT_EQ(tramuxm_mute_channel(player.get(), channel, 1), TRAMUXM_OK);
    return renderToEnd(player.get(), {1000, 333});
}

TEST(Mute, AMutedChannelAddsNothing) {
    std::vector<XmPlacedCell> both = notesOn(1, kNoteC4);
    const std::vector<XmPlacedCell> second = notesOn(2, kNoteE4);
    both.insert(both.end(), second.begin(), second.end());
    struct Case {
        std::vector<XmPlacedCell> played;  // the cells of the module played unmuted
        std::vector<int> muted;            // muted in the module with both channels
        const char* why;
    };
    const Case cases[] = {
        {notesOn(2, kNoteE4), {1}, "channel 1 muted: only channel 2 sounds"},
        {notesOn(1, kNoteC4), {2}, "channel 2 muted: only channel 1 sounds"},
        {both, {0, 3}, "muting silent channels changes nothing"},
        {{}, {1, 2}, "both muted: silence"},
        {{}, {0, 1, 2, 3, 4, 31}, "channels the module does not have may be muted too"},
    };
    const std::vector<uint8_t> bothBytes = fourChannels(both).bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<float> expected = renderWithMuted(fourChannels(c.played).bytes(), {});
        const std::vector<float> muted = renderWithMuted(bothBytes, c.muted);
        EXPECT_TRUE(sameFloats(expected, muted));
        EXPECT_EQ(allZero(expected), c.played.empty());
    }
}

TEST(Mute, SilencesAllButThePositionGoesOn) {
    PlayerPtr muted = playerWithFile(kDemoModule);
    PlayerPtr playing = playerWithFile(kDemoModule);
    for (int channel = 0; channel < 32; ++channel) ASSERT_EQ(tramuxm_mute_channel(muted.get(), channel, 1), TRAMUXM_OK);
    for (int step = 0; step < 6; ++step) {
        const std::vector<float> silent = renderFloats(muted.get(), 100000);
        const std::vector<float> sounding = renderFloats(playing.get(), 100000);
        ASSERT_EQ(silent.size(), sounding.size());
        EXPECT_TRUE(allZero(silent));
        EXPECT_FALSE(allZero(sounding));
        tramuxm_position a{}, b{};
        ASSERT_EQ(tramuxm_get_position(muted.get(), &a), TRAMUXM_OK);
        ASSERT_EQ(tramuxm_get_position(playing.get(), &b), TRAMUXM_OK);
        EXPECT_EQ(a.order, b.order);
        EXPECT_EQ(a.row, b.row);
        EXPECT_EQ(a.tick, b.tick);
        EXPECT_EQ(a.frame, b.frame);
    }
}

// A render muted from frame A to frame B: a mute acts from the next block
// mixed, so the frames from the first block boundary at or after A to B are
// silent (when only the muted channel plays), and those from the first block
// boundary at or after B on are those of a render that never muted.
struct MuteSpan {
    std::string path;  // empty: the crafted module where only channel 2 plays
    int channel;
    int block;
    int64_t from, to;
};

void checkMuteSpan(const MuteSpan& c) {
    SCOPED_TRACE((c.path.empty() ? std::string("crafted") : c.path) + ", channel " + std::to_string(c.channel) +
                 ", blocks of " + std::to_string(c.block) + ", muted from " + std::to_string(c.from) + " to " +
                 std::to_string(c.to));
    auto load = [&] { return c.path.empty() ? playerWith(fourChannels(notesOn(2, kNoteC4)).bytes()) : playerWithFile(c.path); };
    PlayerPtr reference = load();
    PlayerPtr player = load();
    for (tramuxm_player* p : {reference.get(), player.get()}) {
        ASSERT_EQ(tramuxm_set_block(p, c.block), TRAMUXM_OK);
        ASSERT_EQ(tramuxm_set_repeat(p, -1), TRAMUXM_OK);
    }
    const int64_t length = c.to + 50000;
    const std::vector<float> expected = renderFloats(reference.get(), length);
    ASSERT_EQ(int64_t(expected.size() / 2), length);

    std::vector<float> frames = renderFloats(player.get(), c.from);
    ASSERT_EQ(tramuxm_mute_channel(player.get(), c.channel, 1), TRAMUXM_OK);
    const std::vector<float> during = renderFloats(player.get(), c.to - c.from);
    frames.insert(frames.end(), during.begin(), during.end());
    ASSERT_EQ(tramuxm_mute_channel(player.get(), c.channel, 0), TRAMUXM_OK);
    const std::vector<float> after = renderFloats(player.get(), length - c.to);
    frames.insert(frames.end(), after.begin(), after.end());
    ASSERT_EQ(frames.size(), expected.size());

    auto boundaryFrom = [&](int64_t frame) { return size_t((frame + c.block - 1) / c.block * c.block); };
    EXPECT_TRUE(sameFloats(std::vector<float>(expected.begin(), expected.begin() + 2 * c.from),
                           std::vector<float>(frames.begin(), frames.begin() + 2 * c.from)))
        << "before the mute";
    if (c.path.empty()) {
        EXPECT_TRUE(allZero(frames, 2 * boundaryFrom(c.from), 2 * size_t(c.to))) << "while muted";
    }
    EXPECT_FALSE(sameFloats(expected, frames)) << "the mute changed nothing";
    EXPECT_TRUE(sameFloats(expected, std::vector<float>(frames.begin() + 2 * boundaryFrom(c.to), frames.end()),
                           2 * boundaryFrom(c.to)))
        << "after the unmute";
}

TEST(Mute, UnmutingGivesTheFramesOfARenderThatNeverMuted) {
    const MuteSpan cases[] = {
        {"", 2, 1, 7000, 40001},       // every frame a block: exact from the unmute on
        {"", 2, 1024, 7000, 40001},    // the mute and the unmute wait for a block boundary
        {"", 2, 4096, 4096, 3 * 4096}, // both on boundaries
        {kDemoModule, 4, 1024, 600000, 800007},
        {kDemoModule, 7, 777, 5000, 700000},
    };
    for (const MuteSpan& c : cases) checkMuteSpan(c);
}

}  // namespace
