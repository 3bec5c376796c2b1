// Real modules: every module of the corpus loads and renders ten seconds of
// finite, audible frames, the same frames on a second play; and a small module
// cut at every length either loads and plays or is refused, never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "module/xm_reader.h"
#include "support/corpus.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// Plays module files through the loader, engine and mixer and judges the floats that come out. A
// parameterised suite runs once per corpus name, and a separate test feeds ever longer prefixes of
// one module to the loader. Both go through render, which starts the song, collects its blocks and
// stops it again, so mixerInit must have run with kRate and kBlock before. Tests whose input is
// absent skip instead of failing.
constexpr int kRate = 44100;
constexpr int kBlock = 1024;

std::vector<float> render(PlayContext& context, Song* song, int blocks) {
    std::vector<float> frames(size_t(blocks) * kBlock * 2, 0.0f);
    EXPECT_TRUE(enginePlay(context, song));
    // renderBlock is given no length, so the stride of kBlock frames, two floats each, has to
    // match the block size passed to mixerInit.
    for (int b = 0; b < blocks; ++b) renderBlock(context, frames.data() + size_t(b) * kBlock * 2);
    engineStop(context, song);
    return frames;
}

bool allFinite(const std::vector<float>& frames) {
    return std::all_of(frames.begin(), frames.end(), [](float f) { return std::isfinite(f); });
}

class CorpusModule : public testing::TestWithParam<std::string> {
protected:
    // Large: on the heap, value-initialised.
    std::unique_ptr<PlayContext> ownedContext = std::make_unique<PlayContext>();
    // Must stay declared after ownedContext: members initialise in declaration order, and this
    // reference binds to the object it owns.
    PlayContext& context = *ownedContext;
};

TEST_P(CorpusModule, LoadsAndRendersTenSecondsTheSameTwice) {
    if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << corpusDirectory();
    XmLoadStatus status = kXmOk;
    SongPtr song = loadXm(context, readFile(corpusDirectory() + "/" + GetParam()), &status);
    ASSERT_TRUE(song) << xmLoadStatusText(status);
    ASSERT_TRUE(mixerInit(context.mixer, kRate, kBlock));
    // Rounds up to whole blocks: 441000 frames give 431 blocks, which is 441344 frames; 430 would
    // fall short of ten seconds.
    const int blocks = (10 * kRate + kBlock - 1) / kBlock;
    std::vector<float> first = render(context, song.get(), blocks);
    // The mixer is not initialised again in between, so state surviving the first play would show
    // up as a difference.
    std::vector<float> second = render(context, song.get(), blocks);
    EXPECT_TRUE(allFinite(first));
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](float f) { return f != 0.0f; })) << "silent";
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0)
        << "a second play renders other frames";
}

std::vector<std::string> corpusOrPlaceholder() {
    std::vector<std::string> names = corpusModules();
    if (names.empty()) names.push_back("");  // one test that reports the skip
    return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    if (info.param.empty()) return "NoCorpus";
    // Drops a three-character extension, so vor__mph.xm becomes vor__mph; the loop then replaces
    // characters that gtest does not accept in a test name.
    std::string name = info.param.substr(0, info.param.size() - 3);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusModule, testing::ValuesIn(corpusOrPlaceholder()), testName);

TEST(CorpusTruncation, EveryCutOfASmallModuleLoadsOrIsRefused) {
    const std::string path = corpusDirectory() + "/vor__mph.xm";
    const std::vector<uint8_t> whole = readFile(path);
    if (whole.empty()) GTEST_SKIP() << "no " << path;
    auto context = std::make_unique<PlayContext>();
    ASSERT_TRUE(mixerInit(context->mixer, kRate, kBlock));
    int loaded = 0;
    // Runs from the empty input up to and including the whole file; one context serves every cut.
    for (size_t length = 0; length <= whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        XmLoadStatus status = kXmOk;
        SongPtr song = loadXm(*context, cut, &status);
        if (!song) {
            EXPECT_EQ(status, kXmTruncated) << length << " bytes";
            continue;
        }
        ++loaded;
        ASSERT_TRUE(allFinite(render(*context, song.get(), 3))) << length << " bytes";
    }
    // Guards against a loader that refuses everything, which would satisfy the loop without
    // rendering a block.
    EXPECT_GT(loaded, 0);
}

}  // namespace
