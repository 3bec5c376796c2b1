// Tracing through the C API: tramuxm_step_tick runs one tick at a time at
// the frame where rendering runs it, moving the voices exactly as rendering
// does, and tramuxm_get_channel_state tells what each channel plays.
#include <gtest/gtest.h>

#include <vector>

#include "library_support.h"

namespace tramuxm_library_test {
namespace {

struct Tick {
    tramuxm_position at;
    std::vector<tramuxm_channel_state> channels;
};

// Every tick until the song ends (or `limit` ticks).
std::vector<Tick> stepAll(tramuxm_player* player, int channels, int limit = 1 << 20) {
    std::vector<Tick> ticks;
    while (int(ticks.size()) < limit) {
        const int stepped = tramuxm_step_tick(player);
        EXPECT_GE(stepped, 0) << tramuxm_error_text(stepped);
        if (stepped <= 0) break;
        Tick tick{};
        EXPECT_EQ(tramuxm_get_position(player, &tick.at), TRAMUXM_OK);
        tick.channels.resize(size_t(channels));
        for (int c = 0; c < channels; ++c) EXPECT_EQ(tramuxm_get_channel_state(player, c, &tick.channels[size_t(c)]), 0);
        ticks.push_back(tick);
    }
    return ticks;
}

TEST(TraceApi, EveryTickAtItsFrameWithWhatEachChannelPlays) {
    // At 8363 Hz a C-4 steps one point a frame: the voice's point is the
    // frames since its note. A long sample that does not loop.
    constexpr int kRate = 8363;
    std::vector<int8_t> ramp(20000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int8_t(i % 7);
    XmModule module;
    module.channels = 2;
    module.patterns.push_back(XmPattern::fromCells(
        4, 2, {{0, 0, XmCell{kNoteC4, 1, 0x30, 0, 0}}, {2, 1, XmCell{kNoteE4, 1, 0, 0, 0}}, {3, 0, XmCell{97}}}));
    module.instruments.push_back(XmInstrument::withSample(XmSample::pcm8(ramp)));
    PlayerPtr player = playerWith(module.bytes(), kRate);

    const std::vector<Tick> ticks = stepAll(player.get(), 2);
    ASSERT_EQ(ticks.size(), 4u * 6u) << "four rows of six ticks, then the end";
    EXPECT_EQ(tramuxm_step_tick(player.get()), 0) << "and stays at the end";
    const int64_t tickFrames = ticks[1].at.frame;
    ASSERT_GT(tickFrames, 0);
    for (size_t k = 0; k < ticks.size(); ++k) {
        SCOPED_TRACE("tick " + std::to_string(k));
        const Tick& tick = ticks[k];
        EXPECT_EQ(tick.at.frame, int64_t(k) * tickFrames);
        EXPECT_EQ(tick.at.order, 0);
        EXPECT_EQ(tick.at.row, int(k / 6));
        EXPECT_EQ(tick.at.tick, int(k % 6));
        const tramuxm_channel_state& first = tick.channels[0];
        EXPECT_TRUE(first.sounding);
        EXPECT_EQ(first.note, kNoteC4);
        EXPECT_EQ(first.instrument, 1);
        EXPECT_EQ(first.sample, 0);
        EXPECT_EQ(first.volume, 0x30 - 0x10);
        EXPECT_EQ(first.frequency, 8363);
        EXPECT_EQ(first.sample_point, tick.at.frame) << "one point a frame";
        EXPECT_EQ(first.sample_fraction, 0u);
        EXPECT_EQ(first.key_off, k >= 18);
        EXPECT_EQ(first.global_volume, 64);
        const tramuxm_channel_state& second = tick.channels[1];
        EXPECT_EQ(second.sounding, k >= 12);
        if (k >= 12) {
            EXPECT_EQ(second.note, kNoteE4);
            EXPECT_GT(second.frequency, 8363);
            // A faster step: ahead of the frames since its note.
            if (k == 12) {
                EXPECT_EQ(second.sample_point, 0);
            } else {
                EXPECT_GT(second.sample_point, tick.at.frame - 12 * tickFrames);
            }
        }
    }
}

TEST(TraceApi, StepsMoveThePlayExactlyAsRenderingDoes) {
    // Steps to a tick that starts where a block starts: the player stands
    // where rendering in its blocks leaves it, and what renders from there
    // is that render's rest, to the bit. With blocks of one tick, and with
    // blocks that end inside ticks (the steps cut the frames there too).
    if (!fileExists(kDemoModule)) GTEST_SKIP() << "no demo module";
    constexpr int kTickFrames = 918;  // the demo: speed 3, 120 BPM at 44100 Hz
    struct Case {
        int block;
        int steps;  // tick steps - 1 start at a multiple of block
    } cases[] = {{kTickFrames, 700}, {1000, 501}};
    for (const Case& c : cases) {
        SCOPED_TRACE("blocks of " + std::to_string(c.block));
        PlayerPtr rendered = playerWithFile(kDemoModule);
        PlayerPtr stepped = playerWithFile(kDemoModule);
        ASSERT_EQ(tramuxm_set_block(rendered.get(), c.block), 0);
        ASSERT_EQ(tramuxm_set_block(stepped.get(), c.block), 0);
        const std::vector<float> whole = renderToEnd(rendered.get());
        for (int k = 0; k < c.steps; ++k) ASSERT_EQ(tramuxm_step_tick(stepped.get()), 1);
        tramuxm_position at{};
        ASSERT_EQ(tramuxm_get_position(stepped.get(), &at), 0);
        ASSERT_EQ(at.frame, int64_t(c.steps - 1) * kTickFrames);
        ASSERT_EQ(at.frame % c.block, 0);
        EXPECT_TRUE(sameFloats(whole, renderToEnd(stepped.get()), 2 * size_t(at.frame)));
    }
}

TEST(TraceApi, StepsGoOnWhereTheBlockInHandEnds) {
    PlayerPtr player = playerWith(oneSquarePattern(1, 8, {{0, 0, XmCell{kNoteC4, 1, 0, 0, 0}}}).bytes());
    std::vector<float> some(2 * 100);
    ASSERT_EQ(tramuxm_render_float(player.get(), some.data(), 100), 100);
    ASSERT_EQ(tramuxm_step_tick(player.get()), 1);
    tramuxm_position at{};
    ASSERT_EQ(tramuxm_get_position(player.get(), &at), 0);
    EXPECT_EQ(at.frame, 2 * kTickFrames) << "the first tick after the 1024 frames rendered";
    EXPECT_EQ(at.tick, 2);
}

TEST(TraceApi, RefusesWhatItCannotTell) {
    tramuxm_channel_state state{};
    PlayerPtr empty = makePlayer();
    EXPECT_EQ(tramuxm_step_tick(nullptr), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_step_tick(empty.get()), TRAMUXM_ERROR_NO_MODULE);
    EXPECT_EQ(tramuxm_get_channel_state(empty.get(), 0, &state), TRAMUXM_ERROR_NO_MODULE);
    PlayerPtr player = playerWith(oneSquarePattern(1, 1, {}).bytes());
    for (int channel : {-1, 32}) EXPECT_EQ(tramuxm_get_channel_state(player.get(), channel, &state), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_get_channel_state(player.get(), 0, nullptr), TRAMUXM_ERROR_ARGUMENT);
    ASSERT_EQ(tramuxm_step_tick(player.get()), 1);
    ASSERT_EQ(tramuxm_get_channel_state(player.get(), 31, &state), 0);
    EXPECT_FALSE(state.sounding) << "a channel beyond the module's is silent";
}

}  // namespace
}  // namespace tramuxm_library_test
