// The plug-in as a script host sees it: libtramuxm.so loaded with dlopen
// through the host stand-in, driven only through its registered command list.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "module/xm_reader.h"
#include "standin/host.h"
#include "support/xm_builder.h"

namespace fs = std::filesystem;
using namespace tramuxm_test;
using standin::floatArgument;
using standin::intArgument;
using standin::objectArgument;

namespace {

// The two string literals are joined at compile time, so TRAMUXM_BINARY_DIR has to be defined as a
// quoted string.
const std::string kPluginPath = TRAMUXM_BINARY_DIR "/libtramuxm.so";
// Brings 16-bit sample values to about -1 to 1. The reference blocks are compared bit for bit with
// the plug-in's, so even a rounding difference in this factor would show.
const float kScale = 1.0f / 32767.0f;

// A small module that sounds at once: a looping 8-bit sample played on two
// channels, hard left and hard right, with a few effects.
std::vector<uint8_t> testModule(int note = 49) {
    XmModule m;
    m.channels = 2;
    m.orders = {0, 1};
    // Row 0 starts both channels 7 semitones apart: the default note 49 gives 49 on the left and
    // 56 on the right. Row 4 adds a vibrato on the left channel without a new note.
    m.patterns.push_back(XmPattern::fromCells(8, 2, {
        {0, 0, XmCell{uint8_t(note), 1, 0, 8, 0x00}},
        {0, 1, XmCell{uint8_t(note + 7), 1, 0, 8, 0xFF}},
        {4, 0, XmCell{0, 0, 0, 4, 0x37}},
    }));
    m.patterns.push_back(XmPattern::fromCells(8, 2, {{2, 1, XmCell{uint8_t(note + 12), 1, 0x30, 0, 0}}}));
    std::vector<int8_t> points;
    // The step is 2 pi / 32, so 64 points hold two whole sine cycles and the loop joins without a
    // jump. The peak is 100 (at i = 8, for example), which fits a signed byte.
    for (int i = 0; i < 64; ++i) points.push_back(int8_t(std::lround(100 * std::sin(i * 0.19634954))));
    XmSample sample = XmSample::pcm8(points);
    sample.loop(kXmForwardLoop, 0, 64);
    m.instruments.push_back(XmInstrument::withSample(sample));
    return m.bytes();
}

// The fixture gives each test a fresh host with the plug-in loaded and a directory of small
// modules. Tests create players and drive them through run, which goes by command name as a script
// would; the other helpers wrap run with typed arguments or a checked result. Strings passed as
// arguments belong to the fixture, and what the plug-in prints collects in printed_.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("tramuxm-plugin-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "root" / "songs");
        // a.xm lies inside the resource root and b.xm outside it, which the tests of load rely on.
        // Their notes differ, 49 against 37, so a rendered block tells which of the two songs is
        // playing.
        writeFile(dir_ / "root" / "songs" / "a.xm", testModule(49));
        writeFile(dir_ / "b.xm", testModule(37));
        writeFile(dir_ / "bad.xm", std::vector<uint8_t>(400, 'x'));
        host_.setResourceRoot((dir_ / "root").string());
        host_.setPrintSink([this](const char* text) { printed_.push_back(text); });
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // plug-in.
        ASSERT_TRUE(host_.loadPlugin(kPluginPath)) << host_.error();
    }
    void TearDown() override {
        for (KYR_Object* s : strings_) delete s;
        host_.unloadPlugin();
        fs::remove_all(dir_);
    }

    static void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    KYR_Object* newPlayer() {
        KYR_Object* player = host_.createObject("TramuXM");
        EXPECT_NE(player, nullptr);
        return player;
    }
    // The string stays alive until TearDown, so a caller can pass it to a command without deleting
    // it.
    KYR_Object* text(const std::string& s) {
        strings_.push_back(standin::makeString(s.c_str()));
        return strings_.back();
    }
    // An unknown command fails the test here by name; otherwise a misspelt one could pass for a
    // command that did nothing.
    KYR_Value run(KYR_Object* player, const char* command, std::vector<KYR_ArgWord> args = {}) {
        bool found = false;
        KYR_Value result = host_.run(player, command, std::move(args), &found);
        EXPECT_TRUE(found) << command;
        return result;
    }
    int runInt(KYR_Object* player, const char* command, std::vector<KYR_ArgWord> args = {}) {
        KYR_Value result = run(player, command, std::move(args));
        EXPECT_EQ(result.type, KYR_VALUE_INT) << command;
        return result.value.i;
    }
    // The default block of 1024 frames in two channels is why most tests render into arrays of
    // 2048 floats.
    void init(KYR_Object* player, int rate = 44100, int block = 1024) {
        run(player, "init", {intArgument(rate), intArgument(block)});
    }
    int loadLocal(KYR_Object* player, const fs::path& path) {
        return runInt(player, "loadLocal", {objectArgument(text(path.string()))});
    }
    void render(KYR_Object* player, standin::FloatArray& array) {
        run(player, "render", {objectArgument(&array)});
    }

    fs::path dir_;
    standin::Host host_;
    std::vector<std::string> printed_;
    std::vector<KYR_Object*> strings_;
};

// Renders blocks of a module with the core library linked into this test
// (its own engine and mixer, in a play context of its own), scaled as render
// scales them.
std::vector<std::vector<float>> referenceBlocks(const std::vector<uint8_t>& bytes, int blocks, float volume,
                                                float previous = 0.0f, PlayPosition* position = nullptr) {
    // A new context for each call, so every reference starts from the beginning of the song with
    // nothing left over from an earlier one.
    auto context = std::make_unique<PlayContext>();
    EXPECT_TRUE(mixerInit(context->mixer, 44100, 1024));
    SongPtr song = loadXm(*context, bytes);
    EXPECT_NE(song, nullptr);
    enginePlay(*context, song.get());
    std::vector<std::vector<float>> out;
    for (int b = 0; b < blocks; ++b) {
        // The mixer adds to what the buffer holds, so previous stands for the content the
        // plug-in's array had before render.
        std::vector<float> block(2048, previous);
        renderBlock(*context, block.data());
        // The two factors are multiplied first and the samples scaled once. Scaling by volume and
        // then by kScale could round differently and break the comparison of bits.
        const float factor = volume * kScale;
        for (float& f : block) f *= factor;
        out.push_back(block);
    }
    // Read after the last block, to be compared with what the plug-in's getOrder, getRow and
    // getTime answer after as many renders.
    if (position != nullptr) *position = context->engine.playPosition;
    return out;
}

// Stricter than comparing floats: 0.0 and -0.0 count as different. Both vectors must hold at least
// count elements; count may be smaller, to leave out a float beyond the block.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b, size_t count) {
    return std::memcmp(a.data(), b.data(), count * sizeof(float)) == 0;
}

TEST_F(PluginTest, RegistersTramuXMWithFlagsOneAndPassesTheResultThrough) {
    ASSERT_EQ(host_.classes().size(), 1u);
    EXPECT_EQ(host_.classes()[0].name, "TramuXM");
    EXPECT_EQ(host_.classes()[0].flags, 1u);
    EXPECT_EQ(host_.initResult(), 1u);

    // The plug-in is loaded a second time with another answer from the host, which shows that the
    // 1 above was the host's result and not a constant.
    host_.unloadPlugin();
    host_.setRegisterResult(7);
    ASSERT_TRUE(host_.loadPlugin(kPluginPath));
    EXPECT_EQ(host_.initResult(), 7u);
}

TEST_F(PluginTest, CommandTableInOrderWithItsTypeWords) {
    struct Row {
        const char* name;
        uint16_t arguments;
        uint16_t result;
    };
    // The argument words take two bits per argument, the first one lowest: 1 is an int, 2 a float,
    // 3 an object. So init with two ints is 1 + 1 x 4 = 5, and operator with an int and an object
    // is 1 + 3 x 4 = 13.
    const Row table[] = {
        {"operator", 13, 4}, {"loadLocal", 3, 1}, {"load", 3, 1},  {"play", 0, 0},     {"stop", 0, 0},
        {"getOrder", 0, 1},  {"getRow", 0, 1},    {"getTime", 0, 1}, {"free", 0, 0},   {"pause", 1, 0},
        {"init", 5, 0},      {"render", 3, 0},    {"setVolume", 2, 0}, {"getVolume", 0, 2},
    };
    const auto& registered = host_.classes()[0];
    // Asserted because the loop below indexes the commands up to 14.
    ASSERT_EQ(registered.commands.size(), 14u);
    for (size_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(table[i].name);
        KYR_Command* command = registered.commands[i];
        EXPECT_STREQ(command->getName(), table[i].name);
        EXPECT_EQ(command->argumentTypes, table[i].arguments);
        EXPECT_EQ(command->resultType, table[i].result);
    }
    ASSERT_NE(registered.commandList, nullptr);
    EXPECT_EQ(registered.commandList->count, 14u);
    // The unused slots of the list must be null, not merely lie beyond count.
    for (int i = 14; i < 32; ++i) EXPECT_EQ(registered.commandList->commands[i], nullptr) << i;
}

TEST_F(PluginTest, InitTwicePrintsFourLinesAndSetsTheMixerUpOnce) {
    KYR_Object* player = newPlayer();
    init(player, 44100, 1024);
    init(player, 22050, 512);  // ignored: already initialised
    EXPECT_EQ(printed_, (std::vector<std::string>{"TramuXM::init:\n", "TramuXM::init: OK\n", "TramuXM::init:\n",
                                                  "TramuXM::init: OK\n"}));
    ASSERT_EQ(loadLocal(player, dir_ / "b.xm"), 1);
    run(player, "play");
    standin::FloatArray block(2048);
    // Had the second init taken effect, the block size would be 512 and render would complain on
    // stderr about these 1024 frames.
    testing::internal::CaptureStderr();
    render(player, block);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The reference is mixed at 44100 Hz, so equal bits also show that the rate of 22050 was not
    // taken over.
    auto reference = referenceBlocks(testModule(37), 1, 1.0f);
    EXPECT_TRUE(sameBits(block.elements, reference[0], 2048));
}

TEST_F(PluginTest, InitWithARateTooLowForTheMixerPrintsOnlyTheFirstLine) {
    KYR_Object* player = newPlayer();
    init(player, 344, 1024);
    // init has no result, so the missing OK line is how a script can notice the failure.
    EXPECT_EQ(printed_, (std::vector<std::string>{"TramuXM::init:\n"}));
    EXPECT_EQ(loadLocal(player, dir_ / "b.xm"), 0);  // still not initialised
}

TEST_F(PluginTest, LoadBeforeInitRequestsNoFile) {
    KYR_Object* player = newPlayer();
    // Creating the player may itself count as a request to the host, so the counters start after
    // it.
    host_.resetCounters();
    EXPECT_EQ(loadLocal(player, dir_ / "b.xm"), 0);
    EXPECT_EQ(runInt(player, "load", {objectArgument(text("songs/a.xm"))}), 0);
    EXPECT_EQ(host_.newCalls(), 0u);
    EXPECT_TRUE(host_.requestedClasses().empty());
}

TEST_F(PluginTest, LoadFailuresDeleteTheFileAndKeepTheSong) {
    KYR_Object* player = newPlayer();
    init(player);
    ASSERT_EQ(loadLocal(player, dir_ / "b.xm"), 1);
    host_.resetCounters();
    EXPECT_EQ(loadLocal(player, dir_ / "missing.xm"), 0);
    // bad.xm exists but holds 400 times the letter x, so this load fails on the content, while the
    // one before fails on a missing file.
    EXPECT_EQ(loadLocal(player, dir_ / "bad.xm"), 0);
    EXPECT_EQ(host_.newCalls(), 2u);
    // Two files were requested and two deleted: a failed load must give its File object back in
    // both cases.
    EXPECT_EQ(host_.deleteCalls(), 2u);
    EXPECT_EQ(host_.requestedClasses(), (std::vector<std::string>{"File", "File"}));
    // Not a string: refused without asking the host.
    standin::FloatArray notAString(4);
    EXPECT_EQ(runInt(player, "loadLocal", {objectArgument(&notAString)}), 0);
    EXPECT_EQ(runInt(player, "loadLocal", {objectArgument(nullptr)}), 0);
    EXPECT_EQ(host_.newCalls(), 2u);
    // The song loaded first still plays.
    run(player, "play");
    standin::FloatArray block(2048);
    render(player, block);
    EXPECT_TRUE(sameBits(block.elements, referenceBlocks(testModule(37), 1, 1.0f)[0], 2048));
}

TEST_F(PluginTest, LoadByLogicNameOnlyInsideTheResourceRoot) {
    KYR_Object* player = newPlayer();
    init(player);
    auto load = [&](const std::string& name) { return runInt(player, "load", {objectArgument(text(name))}); };
    EXPECT_EQ(load("songs/a.xm"), 1);
    // This name and the next leave the root by a parent directory and by an absolute path.
    EXPECT_EQ(load("../b.xm"), 0);
    EXPECT_EQ(load((dir_ / "b.xm").string()), 0);
    // The link's own name lies inside the root and only its target is outside, so looking at the
    // text of the name would not be enough to refuse it.
    fs::create_symlink(dir_ / "b.xm", dir_ / "root" / "escape.xm");
    EXPECT_EQ(load("escape.xm"), 0);
}

TEST_F(PluginTest, RenderChecksTheArrayWidthBeforeAnythingElse) {
    KYR_Object* player = newPlayer();
    init(player);
    ASSERT_EQ(loadLocal(player, dir_ / "b.xm"), 1);
    // The idle pass has to come first, since play in the second pass leaves the player playing.
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        if (playing) run(player, "play");
        // 2046 floats are 1023 frames of two channels, the number the message names.
        standin::FloatArray narrow(2046);
        for (float& f : narrow.elements) f = 0.25f;
        testing::internal::CaptureStderr();
        render(player, narrow);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TramuXM::beginBlock: requested #samples (1023) does not match MIXOUT_BlockSize (1024).\n");
        // The refused array is neither mixed into nor scaled.
        for (float f : narrow.elements) ASSERT_EQ(f, 0.25f);
    }
}

TEST_F(PluginTest, RenderMixesOneBlockIntoTheArrayAndScalesIt) {
    KYR_Object* player = newPlayer();
    init(player);
    ASSERT_EQ(loadLocal(player, dir_ / "b.xm"), 1);

    // Not playing: unchanged.
    standin::FloatArray block(2049);
    // The array has 2049 floats: halved, that is still 1024 whole frames, so the width check
    // accepts it and one float is left over.
    for (float& f : block.elements) f = 100.0f;
    render(player, block);
    for (float f : block.elements) ASSERT_EQ(f, 100.0f);

    // Playing at volume 0.5: (previous content + mix) x (0.5 x 1/32767), the
    // last float beyond the 1024 frames untouched.
    run(player, "setVolume", {floatArgument(0.5f)});
    KYR_Value volume = run(player, "getVolume");
    EXPECT_EQ(volume.type, KYR_VALUE_FLOAT);
    EXPECT_EQ(volume.value.f, 0.5f);
    run(player, "play");
    PlayPosition position{};
    auto reference = referenceBlocks(testModule(37), 3, 0.5f, 100.0f, &position);
    for (int b = 0; b < 3; ++b) {
        // Filled again before each block because render scales the old content too. Where the mix
        // is silent, 100 becomes 100 x 0.5 / 32767, about 0.0015.
        for (float& f : block.elements) f = 100.0f;
        render(player, block);
        EXPECT_TRUE(sameBits(block.elements, reference[b], 2048)) << "block " << b;
        EXPECT_EQ(block.elements[2048], 100.0f);
    }
    EXPECT_EQ(runInt(player, "getOrder"), position.order);
    EXPECT_EQ(runInt(player, "getRow"), position.row);
    EXPECT_EQ(runInt(player, "getTime"), int(position.time));
    // A tick at 125 BPM is 44100 x 2.5 / 125 = 882 frames. Each pair of chunks fills a block, as
    // 882 + 142 = 1024, and a tick cut by a block's end goes on in the next, as 142 + 740 = 882.
    EXPECT_EQ(position.time, 66u);  // 3 blocks at 44100 Hz, 125 BPM: chunks 882, 142, 740, 284, 598, 426
}

TEST_F(PluginTest, PauseNeedsInitAndFreeWithoutASongChangesNothing) {
    KYR_Object* a = newPlayer();
    KYR_Object* b = newPlayer();
    init(a);
    ASSERT_EQ(loadLocal(a, dir_ / "b.xm"), 1);
    // The shared engine must have something to mix, or the silence of b below would prove nothing.
    run(a, "play");

    // b was never initialised: pause(1) leaves it not playing, so its render
    // does not mix the song a plays.
    run(b, "pause", {intArgument(1)});
    standin::FloatArray block(2048);
    render(b, block);
    for (float f : block.elements) ASSERT_EQ(f, 0.0f);

    // free on an initialised object without a song: still initialised.
    init(b);
    run(b, "free");
    // Loading needs an initialised object, so a success here shows that free did not undo init.
    EXPECT_EQ(loadLocal(b, dir_ / "b.xm"), 1);
}

TEST_F(PluginTest, ObjectsShareTheEngine) {
    KYR_Object* a = newPlayer();
    KYR_Object* b = newPlayer();
    init(a);
    init(b);
    ASSERT_EQ(loadLocal(a, dir_ / "b.xm"), 1);
    run(a, "play");
    standin::FloatArray block(2048);
    render(a, block);
    render(a, block);
    EXPECT_GT(runInt(a, "getTime"), 0);
    EXPECT_EQ(runInt(b, "getTime"), 0);  // b holds no song

    // b's stop without a song does nothing; with one it stops the engine for a.
    run(b, "stop");
    // Cleared because render adds to the array; what is found afterwards comes from this render
    // alone.
    std::fill(block.elements.begin(), block.elements.end(), 0.0f);
    render(a, block);
    EXPECT_NE(block.elements, std::vector<float>(2048, 0.0f));
    // b only loads this song and never plays it; holding one is enough for its stop to reach the
    // engine.
    ASSERT_EQ(runInt(b, "load", {objectArgument(text("songs/a.xm"))}), 1);
    run(b, "stop");
    std::fill(block.elements.begin(), block.elements.end(), 0.0f);
    render(a, block);  // a still believes it plays: nothing to mix
    EXPECT_EQ(block.elements, std::vector<float>(2048, 0.0f));
}

TEST_F(PluginTest, ASecondLoadReplacesTheSongWhileTheFirstKeepsPlaying) {
    KYR_Object* player = newPlayer();
    init(player);
    ASSERT_EQ(loadLocal(player, dir_ / "b.xm"), 1);
    run(player, "play");
    // Four blocks in one run, so that the blocks after the second load must continue the old song
    // exactly where it was.
    auto reference = referenceBlocks(testModule(37), 4, 1.0f);
    standin::FloatArray block(2048);
    render(player, block);
    ASSERT_TRUE(sameBits(block.elements, reference[0], 2048));

    ASSERT_EQ(runInt(player, "load", {objectArgument(text("songs/a.xm"))}), 1);
    for (int b = 1; b < 4; ++b) {
        std::fill(block.elements.begin(), block.elements.end(), 0.0f);
        render(player, block);
        EXPECT_TRUE(sameBits(block.elements, reference[b], 2048)) << "block " << b;
    }
    // play starts the new song; the replaced one is released (the sanitizer
    // build checks it is neither leaked nor used after).
    run(player, "play");
    auto second = referenceBlocks(testModule(49), 1, 1.0f);
    std::fill(block.elements.begin(), block.elements.end(), 0.0f);
    render(player, block);
    EXPECT_TRUE(sameBits(block.elements, second[0], 2048));
    ASSERT_EQ(loadLocal(player, dir_ / "b.xm"), 1);  // replaces a song that is current
    // The engine is stopped before free releases the song.
    run(player, "stop");
    run(player, "free");
}

// E5y sets a sample's finetune for the rest of the song's life in the
// plug-in: a play does not reset it, also when another object's song played
// in between; a new load starts from the file's.
TEST_F(PluginTest, ASongPlayedAgainKeepsTheFinetuneItsLastPlaySet) {
    XmModule m;
    m.channels = 1;
    // Effect E with parameter 0x58 is E5y with y = 8, on the row of the only note.
    m.patterns.push_back(XmPattern::fromCells(8, 1, {{0, 0, XmCell{49, 1, 0, 0xE, 0x58}}}));
    std::vector<int8_t> points;
    // A rising ramp from -128 to 124 in steps of 4, which stays within a signed byte.
    for (int i = 0; i < 64; ++i) points.push_back(int8_t(i * 4 - 128));
    XmSample sample = XmSample::pcm8(points);
    sample.loop(kXmForwardLoop, 0, 64);
    m.instruments.push_back(XmInstrument::withSample(sample));
    writeFile(dir_ / "finetune.xm", m.bytes());

    KYR_Object* a = newPlayer();
    KYR_Object* b = newPlayer();
    init(a);
    init(b);
    ASSERT_EQ(loadLocal(a, dir_ / "finetune.xm"), 1);
    ASSERT_EQ(loadLocal(b, dir_ / "b.xm"), 1);
    // Plays from the start and returns the first block. Each call has its own array, so nothing of
    // an earlier block is mixed in.
    auto playBlock = [&](KYR_Object* player) {
        run(player, "play");
        standin::FloatArray block(2048);
        render(player, block);
        return block.elements;
    };
    const std::vector<float> first = playBlock(a);
    playBlock(b);
    const std::vector<float> again = playBlock(a);
    EXPECT_FALSE(sameBits(first, again, 2048)) << "the first note plays with the finetune E5y set";
    // A third play sounds like the second: the finetune is set to the same value again and does
    // not add up from play to play.
    EXPECT_TRUE(sameBits(playBlock(a), again, 2048));
    ASSERT_EQ(loadLocal(a, dir_ / "finetune.xm"), 1);
    EXPECT_TRUE(sameBits(playBlock(a), first, 2048)) << "a new load";
}

TEST_F(PluginTest, OperatorCommandRunsTheObjectsOperator) {
    KYR_Object* player = newPlayer();
    // The object is compared with itself: operator 8 answers 1 for equal, and operator 9 below
    // answers 0 for not different. The player needs no init for this.
    KYR_Value same = run(player, "operator", {intArgument(8), objectArgument(player)});
    EXPECT_EQ(same.type, KYR_VALUE_INT);
    EXPECT_EQ(same.value.i, 1);
    KYR_Value different = run(player, "operator", {intArgument(9), objectArgument(player)});
    EXPECT_EQ(different.value.i, 0);
}

TEST(PluginEntry, ExitTwiceAndTheTemplateLifecycle) {
    void* library = dlopen(kPluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto initEntry = reinterpret_cast<unsigned (*)(KYR_Host*)>(dlsym(library, "KYR_Init"));
    auto exitEntry = reinterpret_cast<void (*)()>(dlsym(library, "KYR_Exit"));
    ASSERT_NE(initEntry, nullptr);
    ASSERT_NE(exitEntry, nullptr);

    // Keeps what KYR_Init registers. The command pointers are copied out of the list so that they
    // can still be deleted after KYR_Exit.
    struct RecordingHost : KYR_Host {
        KYR_Object* templateObject = nullptr;
        unsigned flags = 0;
        std::vector<KYR_Command*> commands;
        unsigned kyrRegisterClass(KYR_Object* object, unsigned f, __KYR_CommandList* list) override {
            templateObject = object;
            flags = f;
            commands.assign(list->commands, list->commands + list->count);
            return 42;
        }
    } host;
    EXPECT_EQ(initEntry(&host), 42u);
    EXPECT_EQ(host.flags, 1u);
    ASSERT_NE(host.templateObject, nullptr);
    EXPECT_STREQ(host.templateObject->kyrClassName(), "TramuXM");
    KYR_Object* made = host.templateObject->kyrNew();
    ASSERT_NE(made, nullptr);
    // An object made from the template must carry its class id, by which both belong to the same
    // class.
    EXPECT_EQ(made->classId, host.templateObject->classId);
    // Deleted while the library is loaded, since the object's code lies in it; the same holds for
    // the commands, so dlclose comes last.
    delete made;
    exitEntry();
    exitEntry();  // nothing left to release
    for (KYR_Command* command : host.commands) delete command;  // the host's to delete
    dlclose(library);
}

TEST(PluginCorpus, RendersAModuleAsTheCoreLibraryDoes) {
    const char* env = std::getenv("TRAMUXM_CORPUS");
    fs::path corpus = env != nullptr ? fs::path(env) : fs::path(TRAMUXM_SOURCE_DIR "/../shared/corpus");
    fs::path module = corpus / "dodgindiamond2__bgm1.xm";
    if (!fs::exists(module)) GTEST_SKIP() << "corpus not found at " << corpus;
    std::ifstream in(module, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 200 blocks of 1024 frames are about 4.6 seconds at 44100 Hz.
    const int blocks = 200;
    auto reference = referenceBlocks(bytes, blocks, 0.75f);

    standin::Host host;
    // An empty sink keeps the lines init prints out of the test's output.
    host.setPrintSink([](const char*) {});
    ASSERT_TRUE(host.loadPlugin(kPluginPath)) << host.error();
    KYR_Object* player = host.createObject("TramuXM");
    host.run(player, "init", {intArgument(44100), intArgument(1024)});
    KYR_String* path = standin::makeString(module.c_str());
    EXPECT_EQ(host.run(player, "loadLocal", {objectArgument(path)}).value.i, 1);
    host.run(player, "setVolume", {floatArgument(0.75f)});
    host.run(player, "play");
    standin::FloatArray block(2048);
    for (int b = 0; b < blocks; ++b) {
        std::fill(block.elements.begin(), block.elements.end(), 0.0f);
        host.run(player, "render", {objectArgument(&block)});
        // Stops at the first block that differs, as the ones after it would most likely differ too
        // and only repeat the failure.
        ASSERT_TRUE(sameBits(block.elements, reference[b], 2048)) << "block " << b;
    }
    delete path;
    // There is no fixture here to clean up, so the order is kept by hand: the player goes before
    // the library that holds its code.
    host.destroyObject(player);
    host.unloadPlugin();
}

}  // namespace
