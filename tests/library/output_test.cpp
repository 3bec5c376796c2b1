// What a render hands out: one pass of the song by default, then nothing;
// more passes with set_repeat, following the song's restart position; the
// same floats as the tramuxm tool writes; and 16-bit frames that are exactly
// the 16-bit conversion of the float frames.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "library/library_support.h"
#include "mixer/pcm_conversion.h"

namespace {

using namespace tramuxm_library_test;

// Order 0 plays a 16-row pattern, order 1 an 8-row one; the song restarts
// at order 1, so a pass is 24 rows and every later pass 8.
XmModule twoOrdersRestartingAtTheSecond() {
    // The pattern passed here becomes pattern 0 and the one appended next becomes pattern 1, which
    // is what the order list refers to. The two patterns start on different notes, so a repeat
    // that went back to order 0 would sound different from one that follows the restart position.
    XmModule module = oneSquarePattern(1, 16, {{0, 0, XmCell{kNoteC4, 1}}});
    module.patterns.push_back(XmPattern::fromCells(8, 1, {{0, 0, XmCell{kNoteE4, 1}}}));
    module.orders = {0, 1};
    module.restartPosition = 1;
    return module;
}

constexpr int64_t kFirstPass = 24 * kRowFrames;
constexpr int64_t kLaterPass = 8 * kRowFrames;

TEST(OnePass, RenderGivesTheCountAskedUntilTheEndThenFewerOnceThenNothing) {
    struct Case {
        int64_t chunk;
        const char* why;
    };
    const Case cases[] = {
        {1000, "the last chunk is cut short"},
        {kFirstPass, "the pass in one call, then nothing"},
        {kFirstPass + 1, "more than the pass: the pass"},
        {1, "frame by frame"},
        {LONG_MAX / 4, "a count far beyond the song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PlayerPtr player = playerWith(twoOrdersRestartingAtTheSecond().bytes());
        tramuxm_info info{};
        ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
        EXPECT_EQ(info.pass_frames, kFirstPass);
        EXPECT_DOUBLE_EQ(info.pass_seconds, double(kFirstPass) / 44100);

        // The buffer holds what one call may write: never more than the song has left.
        std::vector<float> buffer(2 * size_t(std::min(c.chunk, kFirstPass)));
        const int64_t fullCalls = kFirstPass / c.chunk;
        for (int64_t call = 0; call < fullCalls; ++call) {
            ASSERT_EQ(tramuxm_render_float(player.get(), buffer.data(), c.chunk), c.chunk) << "call " << call;
        }
        if (kFirstPass % c.chunk != 0) {
            EXPECT_EQ(tramuxm_render_float(player.get(), buffer.data(), c.chunk), kFirstPass % c.chunk);
        }
        EXPECT_EQ(tramuxm_render_float(player.get(), buffer.data(), c.chunk), 0);
        EXPECT_EQ(tramuxm_render_float(player.get(), buffer.data(), 1), 0);
        EXPECT_EQ(tramuxm_render_s16(player.get(), reinterpret_cast<int16_t*>(buffer.data()), 1), 0);
        tramuxm_position position{};
        ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
        EXPECT_EQ(position.frame, kFirstPass);
    }
}

TEST(OnePass, RepeatsAddPassesFromTheRestartPosition) {
    struct Case {
        int repeat;
        int64_t frames;
    };
    const Case cases[] = {
        {0, kFirstPass},
        {1, kFirstPass + kLaterPass},
        {3, kFirstPass + 3 * kLaterPass},
    };
    const std::vector<uint8_t> bytes = twoOrdersRestartingAtTheSecond().bytes();
    PlayerPtr endless = playerWith(bytes);
    ASSERT_EQ(tramuxm_set_repeat(endless.get(), -1), TRAMUXM_OK);
    const std::vector<float> longest = renderFloats(endless.get(), kFirstPass + 3 * kLaterPass);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeat);
        PlayerPtr player = playerWith(bytes);
        ASSERT_EQ(tramuxm_set_repeat(player.get(), c.repeat), TRAMUXM_OK);
        tramuxm_position position{};
        ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
        EXPECT_EQ(position.end_frame, c.frames);
        const std::vector<float> frames = renderToEnd(player.get(), {5000, 1, 777});
        EXPECT_EQ(int64_t(frames.size() / 2), c.frames);
        EXPECT_TRUE(sameFloats(std::vector<float>(longest.begin(), longest.begin() + 2 * c.frames), frames));
        tramuxm_info info{};
        ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
        EXPECT_EQ(info.pass_frames, kFirstPass) << "one pass, whatever the repeats";
    }
}

// The end of any count of repeats, INT_MAX too, found at once (a count that
// cost a pass of measuring each would run for hours here); the song plays.
TEST(OnePass, AnyRepeatCountEndsWhereItsPassesEnd) {
    const std::vector<uint8_t> bytes = twoOrdersRestartingAtTheSecond().bytes();
    for (const int repeat : {100000, INT_MAX - 1, INT_MAX}) {
        SCOPED_TRACE(repeat);
        PlayerPtr player = playerWith(bytes);
        ASSERT_EQ(tramuxm_set_repeat(player.get(), repeat), TRAMUXM_OK);
        tramuxm_position position{};
        ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
        EXPECT_EQ(position.end_frame, kFirstPass + repeat * kLaterPass);
        std::vector<float> buffer(2 * 1000);
        EXPECT_EQ(tramuxm_render_float(player.get(), buffer.data(), 1000), 1000);
        ASSERT_EQ(tramuxm_set_fade(player.get(), 2.0), TRAMUXM_OK);
        ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
        EXPECT_EQ(position.end_frame, kFirstPass + repeat * kLaterPass + 2 * 44100);
    }
}

TEST(OnePass, RepeatingForEverNeverEnds) {
    PlayerPtr player = playerWithFile(kDemoModule, 8000);
    ASSERT_EQ(tramuxm_set_repeat(player.get(), -1), TRAMUXM_OK);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    tramuxm_position position{};
    ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
    EXPECT_EQ(position.end_frame, -1);
    std::vector<float> buffer(2 * 100000);
    for (int64_t done = 0; done < 5 * info.pass_frames; done += 100000) {
        ASSERT_EQ(tramuxm_render_float(player.get(), buffer.data(), 100000), 100000) << "at frame " << done;
    }
}

TEST(OnePass, ARepeatSetAfterTheEndGoesOnSeamlessly) {
    const std::vector<uint8_t> bytes = twoOrdersRestartingAtTheSecond().bytes();
    PlayerPtr twice = playerWith(bytes);
    ASSERT_EQ(tramuxm_set_repeat(twice.get(), 1), TRAMUXM_OK);
    const std::vector<float> expected = renderToEnd(twice.get(), {1000});

    PlayerPtr player = playerWith(bytes);
    std::vector<float> frames = renderToEnd(player.get(), {1000});
    ASSERT_EQ(int64_t(frames.size() / 2), kFirstPass);
    ASSERT_EQ(tramuxm_set_repeat(player.get(), 1), TRAMUXM_OK);
    const std::vector<float> more = renderToEnd(player.get(), {1000});
    frames.insert(frames.end(), more.begin(), more.end());
    EXPECT_TRUE(sameFloats(expected, frames));

    // Fewer repeats than already played: the song ends at once.
    ASSERT_EQ(tramuxm_set_repeat(player.get(), 0), TRAMUXM_OK);
    float frame[2];
    EXPECT_EQ(tramuxm_render_float(player.get(), frame, 1), 0);
}

// ---- The same floats as the tool --------------------------------------------

// What `tramuxm render PATH ARGUMENTS --format f32 -o -` writes, as floats;
// empty when the tool cannot be run.
std::vector<float> toolRender(const std::string& path, const std::string& arguments) {
    // The arguments stay outside the quotes so that the shell splits them into separate words, as
    // "--loops 2 --via-plugin" needs.
    const std::string command = "'" TRAMUXM_BINARY_DIR "/tramuxm' render -q --format f32 -o - " + arguments + " '" +
                                path + "'";
    // popen starts a shell, so a missing tool does not give null here; it shows up as a non-zero
    // exit status below. That is why the test looks for the tool first.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::vector<float> floats;
    float chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, sizeof(float), 4096, pipe)) > 0) floats.insert(floats.end(), chunk, chunk + got);
    // Called only after reading to the end of the output, so the tool is never cut off while still
    // writing. It waits for the tool and gives its exit status.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return floats;
}

TEST(OnePass, RendersWhatTheToolWrites) {
#ifndef TRAMUXM_HAVE_CLI
    // GTEST_SKIP returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "built without the tramuxm tool";
#endif
    if (!fileExists(TRAMUXM_BINARY_DIR "/tramuxm")) GTEST_SKIP() << "no tool at " TRAMUXM_BINARY_DIR "/tramuxm";
    struct Case {
        std::string path;
        // Counts the passes after the first, while the tool's --loops counts all of them: repeat 1
        // goes with --loops 2.
        int repeat;
        std::string toolArguments;
    };
    // The tool plays through this library, or through the plug-in, which
    // renders on its own code path.
    std::vector<Case> cases = {
        {kDemoModule, 0, ""},
        {kDemoModule, 0, "--via-plugin"},
        // The demo restarts at order 5: a second pass is shorter.
        {kDemoModule, 1, "--loops 2 --via-plugin"},
    };
    for (const std::string name : {"MikMod__clanbeat.xm", "mod__intro.xm"}) {
        if (fileExists(corpusPath(name))) {
            cases.push_back({corpusPath(name), 0, ""});
            cases.push_back({corpusPath(name), 0, "--via-plugin"});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.toolArguments);
        const std::vector<float> tool = toolRender(c.path, c.toolArguments);
        // Stops here when the tool gave nothing, rather than reporting a confusing difference in
        // length.
        ASSERT_FALSE(tool.empty());
        PlayerPtr player = playerWithFile(c.path);
        ASSERT_EQ(tramuxm_set_repeat(player.get(), c.repeat), TRAMUXM_OK);
        // The comparison covers length as well as bits, so the tool and the player must also agree
        // on where the song ends.
        EXPECT_TRUE(sameFloats(tool, renderToEnd(player.get(), {4999})));
    }
}

// ---- 16-bit frames ----------------------------------------------------------

// A block size changed inside a block: the rest of that block comes first
// (the song has played it), then blocks of the new size. Nothing is lost or
// played twice, and the position counts every frame handed out.
TEST(BlockSize, AChangeInsideABlockHandsOutTheRestOfItFirst) {
    const std::vector<uint8_t> bytes = twoOrdersRestartingAtTheSecond().bytes();
    PlayerPtr changed = playerWith(bytes);
    // Takes one frame, which leaves 1023 of the first 1024-frame block still to be handed out when
    // the size changes.
    std::vector<float> frames = renderFloats(changed.get(), 1);
    ASSERT_EQ(tramuxm_set_block(changed.get(), 512), TRAMUXM_OK);
    // Seven chunks of 700 and a last one of 100, so the calls line up with neither the old block's
    // end nor the new blocks.
    const std::vector<float> rest = renderFloats(changed.get(), 5000, {700});
    frames.insert(frames.end(), rest.begin(), rest.end());
    tramuxm_position position{};
    ASSERT_EQ(tramuxm_get_position(changed.get(), &position), TRAMUXM_OK);
    EXPECT_EQ(position.frame, 5001);

    // The same, changed where the first block ends.
    PlayerPtr atBlockEnd = playerWith(bytes);
    std::vector<float> expected = renderFloats(atBlockEnd.get(), 1024);
    ASSERT_EQ(tramuxm_set_block(atBlockEnd.get(), 512), TRAMUXM_OK);
    const std::vector<float> after = renderFloats(atBlockEnd.get(), 5001 - 1024);
    expected.insert(expected.end(), after.begin(), after.end());
    // Both players mix one block of 1024 and then blocks of 512, so their floats must match bit
    // for bit although the change came at different moments.
    EXPECT_TRUE(sameFloats(expected, frames));
}

TEST(Pcm16, FramesAreTheConversionOfTheFloatFrames) {
    struct Case {
        std::string path;
        float volume;
        int block;
        const char* why;
    };
    std::vector<Case> cases = {
        {kDemoModule, 1.0f, 1024, "as the tool renders"},
        {kDemoModule, 6.0f, 333, "loud: many samples clip"},
    };
    if (fileExists(corpusPath("sounds__2force.xm"))) cases.push_back({corpusPath("sounds__2force.xm"), 1.0f, 1024, "a corpus module"});
    const int64_t kFrames = 441000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + ": " + c.why);
        PlayerPtr floats = playerWithFile(c.path);
        PlayerPtr integers = playerWithFile(c.path);
        for (tramuxm_player* player : {floats.get(), integers.get()}) {
            ASSERT_EQ(tramuxm_set_volume(player, c.volume), TRAMUXM_OK);
            ASSERT_EQ(tramuxm_set_block(player, c.block), TRAMUXM_OK);
        }
        const std::vector<float> expected = renderFloats(floats.get(), kFrames);
        std::vector<int16_t> samples;
        const int64_t kChunks[] = {5000, 1, 777};
        std::vector<int16_t> chunk(2 * 5000);
        for (int64_t done = 0, next = 0; done < kFrames; ++next) {
            const int64_t ask = std::min(kChunks[next % 3], kFrames - done);
            const int64_t got = tramuxm_render_s16(integers.get(), chunk.data(), ask);
            ASSERT_EQ(got, ask);
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + 2 * got);
            done += got;
        }
        ASSERT_EQ(samples.size(), expected.size());
        int64_t clipped = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i], pcm16(expected[i])) << "frame " << i / 2 << (i % 2 ? " right" : " left") << ", float "
                                                      << expected[i];
            if (expected[i] >= 1.0f || expected[i] < -1.0f) ++clipped;
        }
        if (c.volume > 1.0f) {
            EXPECT_GT(clipped, 0) << "the loud case clips nothing";
        }
    }
}

}  // namespace
