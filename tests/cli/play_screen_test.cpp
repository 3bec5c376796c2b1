// tramuxm play on a terminal, driven in tmux with SDL's disk audio driver:
// what the screen shows, what the keys do to the frames the device gets (a
// seek jumps by exactly its step, a muted channel is silent, n and p change
// the module), and that the terminal is left as it was however play ends.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "terminal_support.h"

namespace tramuxm_cli_test {
namespace {

using namespace std::chrono_literals;

// Five seconds in frames, not floats, at 44100 frames a second.
constexpr long kSeekStep = 5 * 44100;

// Two square waves, channel 1 hard left and channel 2 hard right, struck
// every 4 rows ("C-4 01 40 800", "C-4 02 40 8FF": full volume, the panning
// again) through `orders` plays of a 64-row pattern (7.68 s each).
std::vector<uint8_t> tones(int orders = 4) {
    XmModule module = toneModule({0, 255}, 64);
    std::vector<tramuxm_test::XmPlacedCell> cells;
    // At speed 6 and 125 BPM a row lasts 0.12 s, so each channel is struck every 0.48 s, 16 times
    // in a pattern. The rows between stay empty, which the pattern view test looks for.
    for (int row = 0; row < 64; row += 4) {
        cells.push_back({row, 0, XmCell{49, 1, 0x50, 8, 0x00}});
        cells.push_back({row, 1, XmCell{49, 2, 0x50, 8, 0xFF}});
    }
    module.patterns[0] = XmPattern::fromCells(64, 2, cells);
    // Every order plays pattern 0, so more orders lengthen the song without new data: four make
    // 30.72 s.
    module.orders.assign(size_t(orders), 0);
    return module.bytes();
}

// The reference for what the device should get, as interleaved floats. A failed render is reported
// here, but the caller goes on with whatever was written.
Frames rendered(const std::string& module, const std::string& seconds) {
    RunResult result = runTool({"render", module, "--format", "f32", "-o", "-", "--seconds", seconds});
    EXPECT_EQ(result.status, 0) << result.err;
    return floatsOf(result.out);
}

// Starts play and waits for its screen; skips the test without tmux or the
// disk driver.
#define START_PLAY(session)                                                         \
    do {                                                                            \
        if (!(session).waitForText("tramuxm play", 10s)) {                          \
            if ((session).noAudio()) {                                              \
                GTEST_SKIP() << "no SDL disk audio driver: " << (session).errors(); \
            }                                                                       \
            FAIL() << "no screen:\n" << (session).screen() << (session).errors();   \
        }                                                                           \
    } while (0)

// A macro, as GTEST_SKIP returns from the function it stands in; inside a helper it would leave
// only the helper and the test would run on.
#define SKIP_WITHOUT_TMUX() \
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed"

// Goes by the clock on the screen, not by time passed, so a slow start does not shorten what was
// played.
bool playedPast(const TerminalSession& session, double seconds) {
    return session.waitForScreen([seconds](const std::string& s) { return shownClock(s).played >= seconds; });
}

TEST(PlayScreen, ShowsTheModuleItsProgressAndTheMeters) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    writeBytes(dir.file("tones.xm"), tones());
    TerminalSession session(dir, {"play", "tones.xm"});
    START_PLAY(session);
    ASSERT_TRUE(playedPast(session, 0.5)) << session.screen();
    // Both channels sound all the time, at nearly full level.
    ASSERT_TRUE(session.waitForScreen([](const std::string& s) {
        return s.find("  1 ######") != std::string::npos && s.find("  2 ######") != std::string::npos;
    })) << session.screen();
    // One snapshot for all the texts below, so they must stand on the screen together.
    const std::string screen = session.screen();
    // The 0:30.7 is four orders of 7.68 s, 30.72 s, shown to a tenth.
    for (const char* text :
         {"1/1  tones.xm", " test module  tramuxm tests", "2 channels  4 orders  1 patterns", "speed 6  BPM 125",
          "one pass 0:30.7", "/ 0:30.7", "order 0/4", "/64", "gain +0 dB", "[#"}) {
        EXPECT_NE(screen.find(text), std::string::npos) << text << " is not on\n" << screen;
    }
    // The pattern view: every fourth row holds the two notes.
    EXPECT_TRUE(std::regex_search(screen, std::regex(R"(\n +\d+ .C-4 01 40 800 C-4 02 40 8FF\n)"))) << screen;
    // Three rows in four hold no notes, so empty rows must be in view as well.
    EXPECT_TRUE(std::regex_search(screen, std::regex(R"(\n +\d+ .\.\.\. \.\. \.\. \.\.\. \.\.\. \.\. \.\. \.\.\.\n)")))
        << screen;

    session.key("h");
    EXPECT_TRUE(session.waitForText("seek 5 s back / forward")) << session.screen();
    session.key("h");
    EXPECT_TRUE(
        session.waitForScreen([](const std::string& s) { return s.find("seek 5 s back") == std::string::npos; }));
    // Two presses for +2 dB: a press is worth 1 dB.
    session.key("Up");
    session.key("Up");
    EXPECT_TRUE(session.waitForText("gain +2 dB")) << session.screen();
    session.key("Space");
    EXPECT_TRUE(session.waitForText("[paused]")) << session.screen();
    // Quits while paused, so the exit must not wait for the song to move on.
    session.key("q");
    EXPECT_EQ(session.waitForExit(), 0) << session.errors();
}

TEST(PlayScreen, SmallTerminalsDropThePatternViewFirstThenTheMeters) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    writeBytes(dir.file("tones.xm"), tones());
    TerminalSession session(dir, {"play", "tones.xm"});
    START_PLAY(session);
    // Looks for channel 2, the last one, so a screen with room for only the first meter does not
    // count.
    const auto hasMeters = [](const std::string& s) { return s.find("  2 ###") != std::string::npos; };
    // Matches the row number followed by the > mark; one such line is enough to say that the
    // pattern view is there.
    const auto hasPattern = [](const std::string& s) { return std::regex_search(s, std::regex(R"(\n +\d+ >)")); };
    const auto hasProgress = [](const std::string& s) { return shownClock(s).played >= 0; };
    struct Case {
        const char* what;
        int width, height;
        bool meters, pattern;
    };
    // The sizes follow one another in a single session, so each layout has to come out of the one
    // before. The last case returns to the first size after the tiny one, to show that dropped
    // parts come back.
    for (const Case& c :
         {Case{"room for all", 80, 24, true, true}, Case{"no room for the pattern", 80, 10, true, false},
          Case{"no room for the meters", 80, 6, false, false}, Case{"large", 200, 60, true, true},
          Case{"tiny", 20, 3, false, false}, Case{"back to 80 x 24", 80, 24, true, true}}) {
        session.resize(c.width, c.height);
        // All three conditions are checked on the same screen and waited for, since the redraw
        // comes some time after the resize. The clock has to survive at every size, even 20 x 3.
        EXPECT_TRUE(session.waitForScreen([&](const std::string& s) {
            return hasMeters(s) == c.meters && hasPattern(s) == c.pattern && hasProgress(s);
        })) << c.what
            << ":\n"
            << session.screen();
    }
    // The window is back at 80 x 24, with room for the pattern, so only the key can have hidden
    // it.
    session.key("v");
    EXPECT_TRUE(session.waitForScreen([&](const std::string& s) { return hasMeters(s) && !hasPattern(s); }))
        << session.screen();
    session.key("q");
    EXPECT_EQ(session.waitForExit(), 0) << session.errors();
}

TEST(PlayScreen, ArrowsSeekFiveSecondsFromWhatIsHeard) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    TerminalSession session(dir, {"play", kDemo});
    START_PLAY(session);
    // Plays a second first, so that the stretch before the seek is long enough to recognise in the
    // device's frames.
    ASSERT_TRUE(playedPast(session, 1.0)) << session.screen();
    session.key("Right");
    // A seek from just past 1 s lands a little past 6 s, and waiting for 6.5 lets some of the new
    // stretch be heard before the next key.
    ASSERT_TRUE(playedPast(session, 6.5)) << session.screen();
    session.key("Left");
    // Going back from just past 6.5 s lands near 1.5 s, and the clock then runs on to 2. The upper
    // limit keeps a screen drawn before the seek from passing.
    ASSERT_TRUE(session.waitForScreen([](const std::string& s) {
        const double t = shownClock(s).played;
        return t >= 2.0 && t < 5.0;
    })) << session.screen();
    session.key("q");
    ASSERT_EQ(session.waitForExit(), 0) << session.errors();
    EXPECT_TRUE(session.terminalSettingsKept());

    // The device got the song from its start, then from 5 s later, then from
    // 5 s earlier again: exactly the frames that render writes.
    const Frames song = rendered(kDemo, "30");
    std::string why;
    // The device's file is read only after play has exited, when no more frames can be added to
    // it.
    EXPECT_TRUE(playedAsStretches(floatsOf(readText(session.devicePath())),
                                  {{&song}, {&song, kSeekStep}, {&song, -kSeekStep}}, why))
        << why;
}

// ] makes the tempo 5 % faster a press, [ slower: the song's duration follows
// (96.4 s of the demo at 1.05^4 is 79.3 s); the pitch keys play on.
TEST(PlayScreen, TempoKeysShortenTheSong) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    TerminalSession session(dir, {"play", kDemo});
    START_PLAY(session);
    ASSERT_TRUE(playedPast(session, 0.5)) << session.screen();
    // Five presses up and one down leave four steps, so both keys must work for the duration to
    // fit.
    for (int i = 0; i < 5; ++i) session.key("]");
    session.key("[");
    // Narrow enough to notice one lost press: three steps would give about 83.3 s and five about
    // 75.5 s.
    ASSERT_TRUE(session.waitForScreen([](const std::string& s) {
        const double total = shownClock(s).duration;
        return total > 78.8 && total < 79.8;
    })) << session.screen();
    // Nothing is measured for these two keys, only that play goes on and still quits with status
    // 0.
    session.key("{");
    session.key("}");
    session.key("q");
    ASSERT_EQ(session.waitForExit(), 0) << session.errors();
    EXPECT_TRUE(session.terminalSettingsKept());
}

TEST(PlayScreen, MutedChannelIsSilentUntilUnmuted) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    writeBytes(dir.file("tones.xm"), tones());
    TerminalSession session(dir, {"play", "tones.xm"});
    START_PLAY(session);
    ASSERT_TRUE(playedPast(session, 0.5)) << session.screen();
    session.key("1");
    ASSERT_TRUE(session.waitForText("  1 muted")) << session.screen();
    // The clock is read once the mute shows, and the wait then runs half a second beyond it, so
    // the silent stretch has a length that can be checked.
    const double muted = shownClock(session.screen()).played;
    ASSERT_TRUE(playedPast(session, muted + 0.5)) << session.screen();
    session.key("1");
    ASSERT_TRUE(session.waitForText("  1 ###")) << session.screen();
    const double unmuted = shownClock(session.screen()).played;
    ASSERT_TRUE(playedPast(session, unmuted + 0.3)) << session.screen();
    // Keys for channels the module does not have say so.
    session.key("9");
    EXPECT_TRUE(session.waitForText("channel 9: the module has 2 channels")) << session.screen();
    session.key("q");
    ASSERT_EQ(session.waitForExit(), 0) << session.errors();

    // Channel 1 is the left side: it falls silent and comes back where it
    // would be, and the right side never changes.
    const Frames song = rendered(dir.file("tones.xm"), "10");
    Frames withoutChannel1 = song;
    // The floats are interleaved left first, so the even ones are the left side, where channel 1
    // is panned hard.
    for (size_t i = 0; i < withoutChannel1.size(); i += 2) withoutChannel1[i] = 0.0f;
    std::string why;
    EXPECT_TRUE(
        playedAsStretches(floatsOf(readText(session.devicePath())), {{&song}, {&withoutChannel1}, {&song}}, why))
        << why;
}

TEST(PlayScreen, NAndPGoThroughTheList) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    writeBytes(dir.file("first.xm"), tones());
    // Three centred channels against two hard-panned ones, so the two modules differ both on the
    // screen and in their frames.
    XmModule second = toneModule({128, 128, 128}, 64);
    second.orders = {0, 0};
    writeBytes(dir.file("second.xm"), second.bytes());
    TerminalSession session(dir, {"play", "first.xm", "second.xm"});
    START_PLAY(session);
    ASSERT_TRUE(session.waitForText("1/2  first.xm")) << session.screen();
    ASSERT_TRUE(playedPast(session, 0.5)) << session.screen();
    session.key("n");
    // Waited for before the clock is read, or the first module's time could pass for the second's.
    ASSERT_TRUE(session.waitForText("2/2  second.xm")) << session.screen();
    EXPECT_TRUE(session.waitForText("3 channels")) << session.screen();
    ASSERT_TRUE(playedPast(session, 0.5)) << session.screen();
    session.key("p");
    ASSERT_TRUE(session.waitForText("1/2  first.xm")) << session.screen();
    ASSERT_TRUE(playedPast(session, 0.3)) << session.screen();
    session.key("q");
    ASSERT_EQ(session.waitForExit(), 0) << session.errors();

    const Frames first = rendered(dir.file("first.xm"), "10");
    const Frames second_ = rendered(dir.file("second.xm"), "10");
    std::string why;
    // Here, as in the other lists of stretches, true stands on each one that follows a change of
    // module, and not on those that follow a seek.
    EXPECT_TRUE(playedAsStretches(floatsOf(readText(session.devicePath())),
                                  {{&first}, {&second_, 0, true}, {&first, 0, true}}, why))
        << why;
}

TEST(PlayScreen, PGoesBackPastAModuleThatCannotPlayAndAKeysMessageStaysWithItsModule) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    writeBytes(dir.file("first.xm"), tones());
    writeBytes(dir.file("bad.xm"), {'n', 'o', 't', ' ', 'x', 'm'});
    XmModule third = toneModule({128, 128, 128}, 64);
    third.orders = {0, 0};
    writeBytes(dir.file("third.xm"), third.bytes());
    TerminalSession session(dir, {"play", "first.xm", "bad.xm", "third.xm"});
    START_PLAY(session);
    ASSERT_TRUE(session.waitForText("1/3  first.xm")) << session.screen();
    // One press moves from 1/3 to 3/3: the module that cannot play is passed over but keeps its
    // number in the list.
    session.key("n");
    ASSERT_TRUE(session.waitForText("3/3  third.xm")) << session.screen();
    // Leaves a message that is true only of the third module, which has 3 channels, so it would be
    // wrong beside the first.
    session.key("9");
    ASSERT_TRUE(session.waitForText("channel 9: the module has 3 channels")) << session.screen();
    session.key("p");
    ASSERT_TRUE(session.waitForText("1/3  first.xm")) << session.screen();
    EXPECT_EQ(session.screen().find("channel 9"), std::string::npos) << session.screen();
    // It stays there: it does not come back to the module after the bad one.
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(session.screen().find("1/3  first.xm"), std::string::npos) << session.screen();
    session.key("q");
    EXPECT_EQ(session.waitForExit(), 1) << session.errors();  // one module could not play
    EXPECT_NE(session.errors().find("bad.xm: wrong signature"), std::string::npos) << session.errors();
}

TEST(PlayScreen, SixtyColumnsKeepTheHeaderAndTheKeys) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    writeBytes(dir.file("a-module-with-a-rather-long-file-name.xm"), tones());
    TerminalSession session(dir, {"play", "a-module-with-a-rather-long-file-name.xm"}, 60, 24);
    START_PLAY(session);
    // Waits for less text than at 80 columns, without the "one" before "pass", so a shortened
    // header is accepted.
    ASSERT_TRUE(session.waitForText("pass 0:30.7")) << session.screen();
    const std::string screen = session.screen();
    EXPECT_NE(screen.find("h: keys"), std::string::npos) << screen;
    // Only the start of the name is asked for, which leaves room for it to be cut.
    EXPECT_NE(screen.find("1/1  a-module-with"), std::string::npos) << screen;
    EXPECT_NE(screen.find("q quit"), std::string::npos) << screen;
    session.key("q");
    EXPECT_EQ(session.waitForExit(), 0) << session.errors();
}

TEST(PlayScreen, ListRepeatsAndSkipsWhatCannotPlay) {
    SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    // Four rows of 0.12 s make one pass of 0.48 s.
    writeBytes(dir.file("short.xm"), toneModule({0, 255}, 4).bytes());
    writeBytes(dir.file("bad.xm"), {'n', 'o', 't', ' ', 'x', 'm'});
    TerminalSession session(dir, {"play", "short.xm", "bad.xm", "--repeat-list"});
    START_PLAY(session);
    EXPECT_TRUE(session.waitForText("bad.xm: wrong signature")) << session.screen();
    // One pass of short.xm lasts 0.48 s: after the skip it plays again and again.
    const Frames pass = rendered(dir.file("short.xm"), "0.48");
    const std::string device = session.devicePath();
    const auto end = std::chrono::steady_clock::now() + 20s;
    // Waits for the device's file to grow to three passes. The 20 s limit ends the loop if play
    // has stopped, and the size check further down then fails.
    while (floatsOf(readText(device)).size() < 3 * pass.size() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(30ms);
    }
    session.key("q");
    EXPECT_EQ(session.waitForExit(), 1) << "a module was skipped";
    // Said once: a module refused is not read again in later rounds.
    EXPECT_EQ(session.errors(), "tramuxm: bad.xm: wrong signature\n");
    const Frames heard = floatsOf(readText(device));
    ASSERT_GE(heard.size(), 3 * pass.size());
    // Silence the driver put in front, in floats: firstSoundFrame counts frames, hence the 2.
    // Silence that the pass itself starts with is taken off, as it belongs to the comparison.
    const size_t lead = 2 * (firstSoundFrame(heard) - firstSoundFrame(pass));
    // The second round must start right where the first ends, so a gap left by trying the bad
    // module again would show.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(std::equal(pass.begin(), pass.end(), heard.begin() + long(lead + size_t(round) * pass.size())))
            << "round " << round;
    }
}

TEST(PlayScreen, TerminalIsLeftAsItWasHoweverPlayEnds) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* what;
        int orders;  // of the tone module; 1 lasts 7.68 s
        std::function<void(TerminalSession&)> end;
        int status;  // as render ends: 128 + the signal
    };
    // The shell's way of giving a signal: Ctrl-C is 128 + 2 and SIGTERM 128 + 15.
    const Case cases[] = {
        {"q", 4, [](TerminalSession& s) { s.key("q"); }, 0},
        {"Ctrl-C", 4, [](TerminalSession& s) { s.key("C-c"); }, 130},
        {"SIGTERM", 4, [](TerminalSession& s) { kill(s.pid(), SIGTERM); }, 143},
        {"the end of the list", 0, [](TerminalSession&) {}, 0},
    };
    // Each case ends its player, so each gets a new directory and session.
    for (const Case& c : cases) {
        ScratchDir dir;
        if (c.orders > 0) {
            writeBytes(dir.file("tones.xm"), tones(c.orders));
        } else {
            // Eight rows last 0.96 s, so this module reaches the end of the list with no key
            // pressed.
            writeBytes(dir.file("tones.xm"), toneModule({0, 255}, 8).bytes());
        }
        TerminalSession session(dir, {"play", "tones.xm"});
        START_PLAY(session);
        // The screen has been seen by now, so the key or signal meets a player that has already
        // taken over the terminal.
        c.end(session);
        EXPECT_EQ(session.waitForExit(), c.status) << c.what << ": " << session.errors();
        EXPECT_TRUE(session.terminalSettingsKept()) << c.what;
        // The screen of before is back: the player's is gone.
        EXPECT_TRUE(
            session.waitForScreen([](const std::string& s) { return s.find("tramuxm play") == std::string::npos; }, 5s))
            << c.what << ":\n"
            << session.screen();
    }
}

}  // namespace
}  // namespace tramuxm_cli_test
