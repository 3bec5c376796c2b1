// tramuxm play through SDL's disk audio driver: the device receives the same
// frames that render writes (the driver may add silence before and after).
#include <gtest/gtest.h>

#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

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
    for (const Case& c : {Case{{"--seconds", "0.75"}}, Case{{"--seconds", "0.5", "--rate", "22050", "--block", "500",
                                                            "--volume", "0.25"}}}) {
        std::vector<std::string> play = {"play", kDemo};
        std::vector<std::string> render = {"render", kDemo, "-o", "-"};
        play.insert(play.end(), c.options.begin(), c.options.end());
        render.insert(render.end(), c.options.begin(), c.options.end());
        std::string device = dir.file("device.raw");
        RunResult played = runTool(play, dir.path(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", device}});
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
        ASSERT_LT(soundStart, expected.size());
        ASSERT_GE(firstSound(heard), soundStart);
        size_t offset = firstSound(heard) - soundStart;  // silence the driver played first
        ASSERT_EQ(offset % 2, 0u);
        ASSERT_GE(heard.size(), offset + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin() + long(offset)));
        EXPECT_EQ(firstSound(std::vector<float>(heard.begin() + long(offset + expected.size()), heard.end())),
                  heard.size() - offset - expected.size());
    }
}

}  // namespace
}  // namespace tramuxm_cli_test
