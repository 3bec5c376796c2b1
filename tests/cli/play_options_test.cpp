// tramuxm play with the render options it shares (start, channels, gain),
// driven in tmux with SDL's disk audio driver: the device gets the frames that
// render writes with the same options, a seek counts from the start point,
// and the channels the options silence show as muted.
#include <gtest/gtest.h>

#include "terminal_support.h"

namespace tramuxm_cli_test {
namespace {

using namespace std::chrono_literals;

TEST(PlayOptions, StartChannelsAndGainHoldThroughASeek) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    const std::vector<std::string> options = {"--start", "20", "--solo", "2-4", "--gain", "-2"};
    std::vector<std::string> play = {"play", kDemo};
    play.insert(play.end(), options.begin(), options.end());
    TerminalSession session(dir, play);
    if (!session.waitForText("tramuxm play", 10s)) {
        if (session.noAudio()) GTEST_SKIP() << "no SDL disk audio driver: " << session.errors();
        FAIL() << "no screen:\n" << session.screen() << session.errors();
    }
    ASSERT_TRUE(session.waitForText("  1 muted")) << session.screen();
    EXPECT_NE(session.screen().find("  5 muted"), std::string::npos) << session.screen();
    ASSERT_TRUE(session.waitForScreen([](const std::string& s) { return shownClock(s).played >= 1.0; }))
        << session.screen();
    session.key("Right");
    ASSERT_TRUE(session.waitForScreen([](const std::string& s) { return shownClock(s).played >= 6.5; }))
        << session.screen();
    session.key("q");
    ASSERT_EQ(session.waitForExit(), 0) << session.errors();

    std::vector<std::string> render = {"render", kDemo, "--format", "f32", "-o", "-", "--seconds", "30"};
    render.insert(render.end(), options.begin(), options.end());
    RunResult rendered = runTool(render);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const Frames song = floatsOf(rendered.out);
    std::string why;
    EXPECT_TRUE(playedAsStretches(floatsOf(readText(session.devicePath())), {{&song}, {&song, 5 * 44100}}, why))
        << why;
}

}  // namespace
}  // namespace tramuxm_cli_test
