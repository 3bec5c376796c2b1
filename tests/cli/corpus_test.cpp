// Real modules: the song-length scan agrees with the durations that another
// player reports (openmpt123 --info, which times ticks at 48000 Hz), and
// every module can be described and rendered by the tool.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/song_length.h"
#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

struct Reference {
    const char* file;
    double seconds;  // as openmpt123 --info reports it
    int extraRows;   // rows that we play and it leaves out
};

// The order tables of data__satisfy, music__song2 and sounds__2force end on a
// pattern number the file does not hold. Such a pattern plays as 64 empty
// rows here (as in FastTracker 2 and xmp); the reference player skips it.
const Reference kReferences[] = {
    {"MikMod__clanbeat.xm", 1.454, 0},     {"Sounds__jeu1.xm", 116.328, 0},
    {"ballz__finalman-quickie.xm", 96.500, 0}, {"criticalmass__lg-criti.xm", 320.000, 0},
    {"data__dali.xm", 84.480, 0},          {"data__satisfy.xm", 215.040, 64},
    {"dodgindiamond2__bgm1.xm", 48.000, 0}, {"inside__music.xm", 107.520, 0},
    {"mod__endscroll.xm", 148.910, 0},     {"mod__heroes02.xm", 186.759, 0},
    {"mod__heroes05.xm", 201.600, 0},      {"mod__intro.xm", 22.478, 0},
    {"music__arg.xm", 67.464, 0},          {"music__bigboss.xm", 88.320, 0},
    {"music__map.xm", 60.479, 0},          {"music__menu.xm", 50.847, 0},
    {"music__slice_me_nice.xm", 263.110, 0}, {"music__song02.xm", 149.760, 0},
    {"music__song2.xm", 265.669, 64},      {"music__song5.xm", 299.552, 0},
    {"sfx__flobopuyo_game1.xm", 94.367, 0}, {"sfx__strange_fear2.xm", 38.400, 0},
    {"sounds__2force.xm", 193.681, 64},    {"vodovod__walk.xm", 30.720, 0},
    {"vor__mph.xm", 97.920, 0},
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::string text = readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Corpus, SongLengthsAgreeWithAnotherPlayerToARow) {
    if (!fileExists(corpusDir())) GTEST_SKIP() << "no corpus at " << corpusDir();
    for (const Reference& r : kReferences) {
        std::string path = corpusDir() + "/" + r.file;
        if (!fileExists(path)) continue;
        SCOPED_TRACE(r.file);
        auto song = tramuxm_test::loadXm(readFile(path));
        ASSERT_NE(song, nullptr);
        SongLength length = measureSongLength(*song, 48000, 1);
        double seconds = double(length.frames) / 48000.0;
        double row = seconds / double(length.rows);
        EXPECT_FALSE(length.capped);
        EXPECT_FALSE(length.endlessLoop);
        EXPECT_LE(std::fabs(seconds - (r.seconds + r.extraRows * row)), row)
            << seconds << " s against " << r.seconds << " s, rows of " << row << " s";
    }
}

TEST(Corpus, EveryModuleIsDescribedAndRendered) {
    if (!fileExists(corpusDir())) GTEST_SKIP() << "no corpus at " << corpusDir();
    for (const Reference& r : kReferences) {
        std::string path = corpusDir() + "/" + r.file;
        if (!fileExists(path)) continue;
        SCOPED_TRACE(r.file);
        RunResult info = runTool({"info", path, "--json"});
        ASSERT_EQ(info.status, 0) << info.err;
        nlohmann::json described = nlohmann::json::parse(info.out);
        EXPECT_GT(described["channels"].get<int>(), 0);
        EXPECT_GT(described["duration"].get<double>(), 1.0);
        RunResult render = runTool({"render", path, "-o", "-", "--seconds", "2", "--format", "s16"});
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.out.size(), size_t(2 * 44100 * 4));
    }
}

}  // namespace
}  // namespace tramuxm_cli_test
