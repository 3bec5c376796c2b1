// tramuxm play through SDL's disk audio driver: the device receives the same
// frames that render writes (the driver may add silence before and after).
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.h"
#include "device_frames.h"

namespace tramuxm_cli_test {
namespace {

// Counts floats, not frames, and gives the vector's size when all of it is silent, which the check
// of the trailing silence relies on.
size_t firstSound(const std::vector<float>& floats) {
    size_t i = 0;
    while (i < floats.size() && floats[i] == 0.0f) ++i;
    return i;
}

TEST(Play, DiskDeviceGetsTheRenderedFrames) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> options;
    };
    // Each set of options goes to both commands, so an option that only one of them applied would
    // make the frames differ.
    for (const Case& c : {Case{{"--seconds", "0.75"}},
                          Case{{"--seconds", "0.5", "--rate", "22050", "--block", "500", "--volume", "0.25"}},
                          Case{{"--seconds", "0.5", "--start", "20", "--solo", "2", "--stereo", "40", "--gain", "-3"}},
                          Case{{"--seconds", "0:00.5", "--start-position", "6:32"}}}) {
        std::vector<std::string> play = {"play", kDemo};
        std::vector<std::string> render = {"render", kDemo, "-o", "-"};
        play.insert(play.end(), c.options.begin(), c.options.end());
        render.insert(render.end(), c.options.begin(), c.options.end());
        std::string device = dir.file("device.raw");
        RunResult played = runTool(play, dir.path(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", device}});
        // Skips only when the error output speaks of audio; a failure for another reason goes on
        // to the assertion and fails there.
        if (played.status != 0 && played.err.find("audio") != std::string::npos) {
            GTEST_SKIP() << "no SDL disk audio driver: " << played.err;
        }
        ASSERT_EQ(played.status, 0) << played.err;
        RunResult rendered = runTool(render);
        ASSERT_EQ(rendered.status, 0) << rendered.err;

        std::vector<float> heard = floatsOf(readText(device));
        std::vector<float> expected = floatsOf(rendered.out);
        ASSERT_FALSE(expected.empty());
        size_t soundStart = firstSound(expected);
        // The render must contain sound, since silence would match silence and its place in the
        // device's file could not be found.
        ASSERT_LT(soundStart, expected.size());
        // Also keeps the unsigned subtraction below from wrapping round.
        ASSERT_GE(firstSound(heard), soundStart);
        size_t offset = firstSound(heard) - soundStart;  // silence the driver played first
        // An odd number of floats would mean that left and right had changed places.
        ASSERT_EQ(offset % 2, 0u);
        ASSERT_GE(heard.size(), offset + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin() + long(offset)));
        // What follows the song must be silent to the last float: firstSound of the rest then
        // equals its length.
        EXPECT_EQ(firstSound(std::vector<float>(heard.begin() + long(offset + expected.size()), heard.end())),
                  heard.size() - offset - expected.size());
    }
}

// Modules of a few tenths of a second that sound different.
struct ShortModules {
    // Lengths of 4, 6 and 8 rows, about 0.48, 0.72 and 0.96 s, with different pannings, so that no
    // module's frames can be taken for another's.
    ShortModules(const ScratchDir& dir) {
        const std::vector<std::vector<uint8_t>> pans = {{0, 255}, {128, 128, 128}, {255}};
        for (size_t i = 0; i < pans.size(); ++i) {
            files.push_back(dir.file("short" + std::to_string(i) + ".xm"));
            writeBytes(files.back(), toneModule(pans[i], uint16_t(4 + 2 * i)).bytes());
            RunResult rendered = runTool({"render", files.back(), "--format", "f32", "-o", "-"});
            EXPECT_EQ(rendered.status, 0) << rendered.err;
            frames.push_back(floatsOf(rendered.out));
        }
    }
    std::vector<std::string> files;
    // Holds at each index what render writes for the file at the same index. The stretches point
    // into it, so it must still exist when they are compared.
    std::vector<Frames> frames;
};

// Each test has its own scratch directory, so its device file holds that test's frames alone.
const std::map<std::string, std::string> diskDevice(const ScratchDir& dir) {
    return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.file("device.raw")}};
}

TEST(Play, SeveralModulesPlayInTurnWithoutAGapAndOneThatCannotIsSkipped) {
    ScratchDir dir;
    ShortModules modules(dir);
    writeBytes(dir.file("bad.xm"), {'n', 'o', 't', ' ', 'x', 'm'});
    // The two that cannot play stand between the two that can, so skipping them must leave no gap.
    // They are named relative to the directory passed along, and the messages below repeat the
    // names as given.
    RunResult played =
        runTool({"play", modules.files[0], "bad.xm", "missing.xm", modules.files[1]}, dir.path(), diskDevice(dir));
    if (noAudioDevice(played.err)) GTEST_SKIP() << "no SDL disk audio driver: " << played.err;
    EXPECT_EQ(played.status, 1) << "modules were skipped";
    EXPECT_EQ(withoutDriverLines(played.err),
              "tramuxm: bad.xm: wrong signature\ntramuxm: missing.xm: No such file or directory\n");
    std::string why;
    // The device must hold both good modules, one after the other, although the exit status is 1.
    EXPECT_TRUE(playedAsStretches(floatsOf(readText(dir.file("device.raw"))),
                                  {{&modules.frames[0]}, {&modules.frames[1], 0, true}}, why))
        << why;
}

TEST(Play, ShufflePlaysEveryModuleOnce) {
    ScratchDir dir;
    ShortModules modules(dir);
    std::vector<std::string> args = {"play", "--shuffle"};
    args.insert(args.end(), modules.files.begin(), modules.files.end());
    RunResult played = runTool(args, dir.path(), diskDevice(dir));
    if (noAudioDevice(played.err)) GTEST_SKIP() << "no SDL disk audio driver: " << played.err;
    ASSERT_EQ(played.status, 0) << played.err;
    const Frames device = floatsOf(readText(dir.file("device.raw")));
    // Starts sorted, because next_permutation stops after the last order in sequence; from here it
    // goes through all six.
    std::vector<size_t> order = {0, 1, 2};
    int orders = 0;
    do {
        std::string why;
        // Adds up the orders that match, as the shuffle's choice is not known. None would mean a
        // module missing or played twice, and more than one that the modules cannot be told apart.
        orders += playedAsStretches(device,
                                    {{&modules.frames[order[0]]},
                                     {&modules.frames[order[1]], 0, true},
                                     {&modules.frames[order[2]], 0, true}},
                                    why)
                      ? 1
                      : 0;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 1) << "the device's frames are the three modules, in one order";
}

}  // namespace
}  // namespace tramuxm_cli_test
