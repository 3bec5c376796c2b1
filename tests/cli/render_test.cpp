// tramuxm render, run as a program: the floats it writes are the plug-in's
// blocks with left and right in file order, the frame counts of --frames,
// --seconds and --loops, the output formats and their clipping, output names,
// no overwriting without --force, no partial files, parallel renders and the
// progress bar.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "cli_support.h"
#include "standin/host.h"

namespace tramuxm_cli_test {
namespace {

// The floats that a script gets from the plug-in: init, loadLocal, setVolume,
// play, then render into a zeroed array, block after block.
std::vector<float> pluginFloats(const std::string& module, int32_t rate, int32_t block, float volume, size_t frames) {
    standin::Host host;
    // Drops what the plug-in prints, so its messages do not mix with the test output.
    host.setPrintSink([](const char*) {});
    EXPECT_TRUE(host.loadPlugin(kPlugin)) << host.error();
    KYR_Object* player = host.createObject("TramuXM");
    // EXPECT with a return of its own: ASSERT_NE leaves the function with a bare return, which
    // does not compile in a function that returns a value. The return also keeps the calls below
    // from using a null player.
    EXPECT_NE(player, nullptr);
    std::vector<float> out;
    if (player == nullptr) return out;
    host.run(player, "init", {standin::intArgument(rate), standin::intArgument(block)});
    // Owns the name through the loadLocal call, since the argument is built from the bare pointer.
    std::unique_ptr<KYR_String> name(standin::makeString(module.c_str()));
    EXPECT_EQ(host.run(player, "loadLocal", {standin::objectArgument(name.get())}).value.i, 1);
    host.run(player, "setVolume", {standin::floatArgument(volume)});
    host.run(player, "play");
    // One block of interleaved stereo, two floats a frame. The same array serves each render call,
    // hence the fill with zeros at the top of the loop: without it a call would start from the
    // floats of the block before.
    standin::FloatArray array(unsigned(block) * 2);
    while (out.size() < frames * 2) {
        std::fill(array.elements.begin(), array.elements.end(), 0.0f);
        host.run(player, "render", {standin::objectArgument(&array)});
        // The last block is cut to what is still wanted. 50000 frames in blocks of 1024 are 100000
        // floats: 48 blocks give 98304, and the 49th adds its first 1696.
        size_t take = std::min(array.elements.size(), frames * 2 - out.size());
        out.insert(out.end(), array.elements.begin(), array.elements.begin() + long(take));
    }
    host.destroyObject(player);
    return out;
}

// Exchanges the two floats of each frame. The plug-in's blocks hold the channels in the opposite
// order to the tool's output, so its floats pass through here before they are compared.
std::vector<float> swapped(std::vector<float> floats) {
    for (size_t i = 0; i + 1 < floats.size(); i += 2) std::swap(floats[i], floats[i + 1]);
    return floats;
}

// Frames of a sound file, read back as ints (full scale 2^31) or floats.
struct SoundFile {
    // Zeroed because sf_open reads the format field even in read mode, where it has to be 0 for
    // formats other than headerless raw.
    SF_INFO info{};
    // Only one of the two vectors is filled: floats for a float file, ints for the others.
    std::vector<int32_t> ints;
    std::vector<float> floats;
};
SoundFile readSound(const std::string& path) {
    SoundFile file;
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &file.info);
    // With a null handle sf_strerror tells why the last open failed; there is no handle to ask
    // when sf_open returns null.
    EXPECT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    if (sf == nullptr) return file;
    size_t n = size_t(file.info.frames) * size_t(file.info.channels);
    if ((file.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        file.floats.resize(n);
        sf_readf_float(sf, file.floats.data(), file.info.frames);
    } else {
        file.ints.resize(n);
        // libsndfile scales integer samples up to 32 bits: a 16-bit sample of 1 reads back as
        // 65536, a 24-bit one as 256.
        sf_readf_int(sf, file.ints.data(), file.info.frames);
    }
    sf_close(sf);
    return file;
}

// GoogleTest builds a new fixture for each test, so each starts with its own scratch directory.
// Modules written with writeModule lie in it too and show up in dir.list(), which the tests that
// count files have to allow for.
class RenderTest : public ::testing::Test {
protected:
    std::string writeModule(const std::string& name, const XmModule& module) {
        std::string path = dir.file(name);
        writeBytes(path, module.bytes());
        return path;
    }
    ScratchDir dir;
};

TEST_F(RenderTest, RawFloatsAreThePluginsBlocksWithTheChannelsSwapped) {
    struct Case {
        int32_t rate;
        int32_t block;
        float volume;
        size_t frames;
    };
    // The frame counts are chosen against the block sizes: 50000 is not a multiple of 1024, and
    // 12345 in blocks of 100 ends with 45 frames, so the cut of a last partial block is tested.
    // Blocks of a single frame are the smallest case.
    for (const Case& c : {Case{44100, 1024, 1.0f, 50000}, Case{48000, 100, 0.5f, 12345}, Case{22050, 1, 2.0f, 3000}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", block " + std::to_string(c.block));
        // std::to_string writes a float with six decimals, which is exact for 1, 0.5 and 2. A
        // volume such as 0.0000001 would reach the tool as 0 and no longer match the one given to
        // pluginFloats.
        RunResult run = runTool({"render", kDemo, "-o", "-", "--rate", std::to_string(c.rate), "--block",
                                 std::to_string(c.block), "--volume", std::to_string(c.volume), "--frames",
                                 std::to_string(c.frames)});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<float> expected = swapped(pluginFloats(kDemo, c.rate, c.block, c.volume, c.frames));
        std::vector<float> written = floatsOf(run.out);
        ASSERT_EQ(written.size(), c.frames * 2);
        // Compares the bytes, not the values: 0.0 and -0.0 count as different, and equal NaN
        // patterns as the same.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin(),
                               [](float a, float b) { return std::memcmp(&a, &b, 4) == 0; }));
    }
}

TEST_F(RenderTest, HardLeftVoiceIsInTheLeftChannelAndHardRightInTheRight) {
    for (uint8_t pan : {uint8_t(0), uint8_t(255)}) {
        SCOPED_TRACE("pan " + std::to_string(pan));
        std::string module = writeModule("pan.xm", toneModule({pan}));
        RunResult run = runTool({"render", module, "-o", "-", "--frames", "20000"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<float> floats = floatsOf(run.out);
        double left = 0;
        double right = 0;
        for (size_t i = 0; i + 1 < floats.size(); i += 2) {
            // Absolute values, so that the two halves of a wave do not cancel out. The sum is
            // exactly 0 only if each sample of the channel is 0, which is what the checks below
            // ask of the silent side.
            left += std::fabs(floats[i]);
            right += std::fabs(floats[i + 1]);
        }
        if (pan == 0) {
            EXPECT_GT(left, 100.0);
            EXPECT_EQ(right, 0.0);
        } else {
            EXPECT_EQ(left, 0.0);
            EXPECT_GT(right, 100.0);
        }
    }
}

TEST_F(RenderTest, FrameCounts) {
    // toneModule: one pattern of 4 rows, 6 x 882 frames each at 44100 Hz.
    std::string module = writeModule("tone.xm", toneModule({128}));
    struct Case {
        std::vector<std::string> options;
        size_t frames;
    };
    // Empty options mean one pass of the song: 4 rows x 6 ticks x 882 frames = 21168. At 48000 Hz
    // a tick is 960 frames instead. Seconds are rounded to the nearest frame: 1.00001 s at 8000 Hz
    // is 8000.08 frames, so 8000. 100 frames in blocks of 7 need 14 whole blocks and 2 frames
    // more.
    const std::vector<Case> cases = {
        {{"--frames", "0"}, 0},
        {{"--frames", "1"}, 1},
        {{"--frames", "1025"}, 1025},
        {{"--frames", "2048", "--block", "1024"}, 2048},
        {{"--frames", "100", "--block", "7"}, 100},
        {{"--seconds", "0.5"}, 22050},
        {{"--seconds", "1.00001", "--rate", "8000"}, 8000},
        {{"--seconds", "0.0000625", "--rate", "8000"}, 1},  // 0.5 frames rounds up
        {{}, 4 * 6 * 882},
        {{"--loops", "3"}, 3 * 4 * 6 * 882},
        {{"--rate", "48000"}, 4 * 6 * 960},
    };
    // The library's player and the plug-in, whose length the tool measures apart.
    for (const char* source : {"--quiet", "--via-plugin"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = {"render", module, "-o", "-", source};
            args.insert(args.end(), c.options.begin(), c.options.end());
            std::string label = std::string(source) + " ";
            for (const std::string& o : c.options) label += o + " ";
            SCOPED_TRACE(label);
            RunResult run = runTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            // A frame is 8 bytes, two 32-bit floats, as raw output is f32 unless --format says
            // otherwise.
            EXPECT_EQ(run.out.size(), c.frames * 8);
        }
    }
}

TEST_F(RenderTest, FormatsHoldTheSameSamples) {
    const std::vector<std::string> common = {"--seconds", "3", "--volume", "10"};  // loud enough to clip
    // Renders kDemo with the common options into the scratch directory and returns the file's
    // bytes. The output name is relative, so it relies on the tool running in dir. The status gets
    // an EXPECT because the lambda returns a value, which ASSERT does not allow.
    auto render = [&](const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"render", kDemo, "-o", out};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult run = runTool(args, dir.path());
        EXPECT_EQ(run.status, 0) << out << ": " << run.err;
        return readText(dir.file(out));
    };
    std::vector<float> reference = floatsOf(render("ref.raw"));  // f32 by default
    ASSERT_EQ(reference.size(), size_t(3 * 44100 * 2));

    // Integer formats: the float times full scale, clipped, never wrapped.
    std::string s16 = render("s16.raw", {"--format", "s16"});
    std::string s24 = render("s24.raw", {"--format", "s24"});
    ASSERT_EQ(s16.size(), reference.size() * 2);
    ASSERT_EQ(s24.size(), reference.size() * 3);
    size_t clipped = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        // Little-endian bytes; the cast to int16_t brings back the sign: 00 80 is 0x8000, so
        // -32768.
        int v16 = int16_t(uint8_t(s16[2 * i]) | (uint8_t(s16[2 * i + 1]) << 8));
        // The three bytes go into the top of a 32-bit word, and the shift down by 8 then carries
        // the sign along: FF FF FF becomes 0xFFFFFF00 and ends as -1.
        int32_t v24 = int32_t(uint32_t(uint8_t(s24[3 * i])) << 8 | uint32_t(uint8_t(s24[3 * i + 1])) << 16 |
                              uint32_t(uint8_t(s24[3 * i + 2])) << 24) >> 8;
        double f = reference[i];
        if (f >= 1.0) {
            ++clipped;
            ASSERT_EQ(v16, 32767) << i;
            ASSERT_EQ(v24, 8388607) << i;
        } else if (f <= -1.0) {
            ++clipped;
            // Full scale downwards may be -32767 or -32768, depending on how the conversion clips;
            // both pass. The same holds for 24 bits below.
            ASSERT_LE(v16, -32767) << i;
            ASSERT_LE(v24, -8388607) << i;
        } else {
            // The margin of 1.5 leaves room for either way of rounding and for the top of the
            // range, where a float just under 1.0 gives almost 32768 but can be stored as 32767 at
            // most.
            ASSERT_NEAR(v16, f * 32768.0, 1.5) << i;
            ASSERT_NEAR(v24, f * 8388608.0, 1.5) << i;
        }
    }
    // Makes sure the clipping branches above ran at all; a quieter song or volume would pass them
    // by.
    EXPECT_GT(clipped, 0u);

    // WAV carries the raw samples, with a header saying what they are. FLAC
    // goes through libsndfile's own float conversion, which may round the
    // other way (one step at most), and clips the same.
    render("s16.wav");
    render("s24.wav", {"--format", "s24"});
    render("f32.wav", {"--format", "f32"});
    render("s16.flac");
    render("s24.flac", {"--format", "s24"});
    struct Expectation {
        const char* file;
        int format;
    };
    for (Expectation e : {Expectation{"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Expectation{"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                          Expectation{"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          Expectation{"s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                          Expectation{"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(e.file);
        SoundFile file = readSound(dir.file(e.file));
        EXPECT_EQ(file.info.format, e.format);
        EXPECT_EQ(file.info.samplerate, 44100);
        EXPECT_EQ(file.info.channels, 2);
        // Has to stop the test when it fails, as the loop below indexes the file's samples by the
        // size of the reference.
        ASSERT_EQ(size_t(file.info.frames), reference.size() / 2);
        bool is16 = (e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
        bool isFloat = (e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        bool isFlac = (e.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
        for (size_t i = 0; i < reference.size(); ++i) {
            if (isFloat) {
                ASSERT_EQ(std::memcmp(&file.floats[i], &reference[i], 4), 0) << i;
                continue;
            }
            // Both as 32-bit ints; one step of the format is `step`.
            int64_t raw = is16 ? int64_t(int16_t(uint8_t(s16[2 * i]) | (uint8_t(s16[2 * i + 1]) << 8))) * 65536
                               : int64_t(int32_t(uint32_t(uint8_t(s24[3 * i])) << 8 |
                                                 uint32_t(uint8_t(s24[3 * i + 1])) << 16 |
                                                 uint32_t(uint8_t(s24[3 * i + 2])) << 24));
            int64_t step = is16 ? 65536 : 256;
            if (!isFlac) {
                ASSERT_EQ(file.ints[i], raw) << i;
            } else if (reference[i] >= 1.0f) {
                // The highest sample of the format, scaled up: for 16 bits 32767 x 65536 =
                // 2147418112, not the largest 32-bit int.
                ASSERT_EQ(file.ints[i], int64_t(is16 ? 32767 : 8388607) * step) << i;
            } else if (reference[i] <= -1.0f) {
                ASSERT_LE(file.ints[i], -int64_t(is16 ? 32767 : 8388607) * step) << i;
            } else {
                ASSERT_LE(std::llabs(file.ints[i] - raw), step) << i;
            }
        }
    }
}

TEST_F(RenderTest, DefaultNameAndNoOverwriteWithoutForce) {
    // The module lies outside the working directory, so the test shows that the default output
    // goes to the working directory and not beside the module. It also leaves dir with the output
    // alone, which the count at the end needs.
    ScratchDir elsewhere;
    // The space stays in the output name, and the extension is replaced although it is in
    // capitals.
    std::string module = elsewhere.file("Some Song.XM");
    writeBytes(module, toneModule({128}).bytes());

    RunResult first = runTool({"render", module, "--frames", "1000"}, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fileExists(dir.file("Some Song.wav")));
    EXPECT_EQ(first.err, "");  // no progress bar when standard error is not a terminal

    // Three known bytes stand in for a file of the user's; finding them unchanged after the
    // refused run proves that it was not touched.
    writeBytes(dir.file("Some Song.wav"), {1, 2, 3});
    RunResult again = runTool({"render", module, "--frames", "1000"}, dir.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("Some Song.wav: already exists"), std::string::npos) << again.err;
    EXPECT_EQ(readText(dir.file("Some Song.wav")), std::string("\1\2\3"));

    RunResult forced = runTool({"render", module, "--frames", "1000", "--force"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readSound(dir.file("Some Song.wav")).info.frames, 1000);
    EXPECT_EQ(dir.list().size(), 1u);  // no temporary left beside it
}

TEST_F(RenderTest, NoFileIsLeftWhenRenderingFails) {
    std::string module = writeModule("song.xm", toneModule({128}));
    RunResult run = runTool({"render", module, "--plugin", dir.file("missing.so")}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.so"), std::string::npos) << run.err;
    // The module itself is all that may remain: neither song.wav nor a temporary file.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"song.xm"});
}

TEST_F(RenderTest, NoFileIsLeftWhenInterrupted) {
    // About a gigabyte of output: far from done when the signal comes.
    std::string out = dir.file("long.raw");
    // Between fork and exec the child only redirects its standard error. If execl fails, _exit
    // ends it at once, without running the test program's exit handlers or flushing its buffers a
    // second time.
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        // 400000 frames x 300 s x 8 bytes are 960 million bytes. The cast on the last argument
        // matters: a variadic call needs a null of pointer type to end the list.
        execl(kTool.c_str(), kTool.c_str(), "render", kDemo.c_str(), "-o", out.c_str(), "--rate", "400000",
              "--seconds", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the temporary file exists, then interrupt.
    for (int i = 0; i < 500 && dir.list().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dir.list().size(), 1u);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool has to die of SIGINT itself, so that its parent sees an interrupt and not an
    // ordinary exit status, and still remove its file first. The directory is listed only after
    // waitpid, when that removal is over.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

// The modules differ in panning and in length (2, 3 and 5 rows), so output that ended up under the
// wrong name would not match.
TEST_F(RenderTest, SeveralModulesRenderInParallelLikeOne) {
    std::vector<std::string> modules = {writeModule("a.xm", toneModule({0}, 2)), writeModule("b.xm", toneModule({255}, 3)),
                                        writeModule("c.xm", toneModule({64, 192}, 5))};
    ScratchDir out;
    // Three modules for two jobs, so one has to wait for a free job. -o names a directory here,
    // and f32 makes the WAV samples comparable byte for byte with the raw floats of a single
    // render.
    std::vector<std::string> args = {"render", "-o", out.path(), "-j", "2", "--format", "f32"};
    args.insert(args.end(), modules.begin(), modules.end());
    RunResult run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        RunResult single = runTool({"render", dir.file(std::string(name) + ".xm"), "-o", "-"});
        SoundFile file = readSound(out.file(std::string(name) + ".wav"));
        ASSERT_EQ(file.floats.size() * 4, single.out.size());
        EXPECT_EQ(std::memcmp(file.floats.data(), single.out.data(), single.out.size()), 0);
    }
}

TEST_F(RenderTest, OneBadModuleAmongSeveral) {
    std::string good = writeModule("good.xm", toneModule({128}));
    std::string bad = dir.file("bad.xm");
    writeBytes(bad, {'n', 'o', 't', ' ', 'x', 'm'});
    RunResult run = runTool({"render", good, bad, "--quiet"}, dir.path());
    // One failure sets the exit status for the whole run, yet the good module is still rendered.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.xm: wrong signature"), std::string::npos) << run.err;
    EXPECT_TRUE(fileExists(dir.file("good.wav")));
    EXPECT_FALSE(fileExists(dir.file("bad.wav")));
}

TEST_F(RenderTest, ThirtyMinutesAtMostWithAWarning) {
    // 256 orders of a 256-row pattern at speed 31, 32 BPM: about 44 hours.
    XmModule module = toneModule({128}, 256);
    // 256 x 256 rows x 31 ticks of 2.5 / 32 s each come to 158720 s.
    module.orders.assign(256, 0);
    module.speed = 31;
    module.bpm = 32;
    std::string path = writeModule("long.xm", module);
    // --block=1024 keeps the default source, and --via-plugin takes the other.
    for (const char* source : {"--block=1024", "--via-plugin"}) {
        SCOPED_TRACE(source);
        // The low rate keeps 30 minutes small: 1800 s x 345 frames x 4 bytes = 2484000 bytes.
        RunResult run = runTool({"render", path, "-o", "-", "--rate", "345", "--format", "s16", source});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("does not end within 30 minutes; each pass is cut there"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.size(), size_t(30 * 60 * 345 * 4));
    }

    // A first pass of about 11 s whose last row slows the song down: the second
    // pass is cut, and said to be, through either source.
    XmModule slowing;
    slowing.channels = 2;
    // One tick a row at 255 BPM, about 10 ms, until the last row of the pass.
    slowing.speed = 1;
    slowing.bpm = 255;
    slowing.patterns.push_back(XmPattern::fromCells(256, 2, {}));
    // Effect F sets the speed for parameters below 32 and the BPM from 32 on. A cell holds one
    // effect, so the last row needs both channels to set speed 31 and 32 BPM.
    slowing.patterns.push_back(XmPattern::fromCells(
        256, 2, {{255, 0, XmCell{0, 0, 0, 0xF, 31}}, {255, 1, XmCell{0, 0, 0, 0xF, 32}}}));
    // 1024 rows a pass. The slow tempo carries over when the song starts again, so the second pass
    // would last 1024 x 31 x 2.5 / 32 = 2480 s, over 41 minutes.
    slowing.orders = {0, 0, 0, 1};
    const std::string slow = writeModule("slowing.xm", slowing);
    // Gives the size of the first pass for the sum below, and shows that one pass alone brings no
    // warning.
    const RunResult once = runTool({"render", slow, "-o", "-", "--rate", "345", "--format", "s16"});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.err, "");
    for (const char* source : {"--block=1024", "--via-plugin"}) {
        SCOPED_TRACE(source);
        RunResult run = runTool({"render", slow, "-o", "-", "--rate", "345", "--format", "s16", "--loops", "2", source});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("does not end within 30 minutes; each pass is cut there"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.size(), once.out.size() + size_t(30 * 60 * 345 * 4));
    }
}

// Runs tramuxm with standard error on a pseudo-terminal; what it drew there.
std::string terminalOutput(const std::vector<std::string>& args) {
    int master = -1;
    // The child gets the new terminal as its standard input, output and error; the parent reads
    // from the master end what is drawn.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        // Only standard error stays on the terminal. With -o - the samples go to standard output
        // and would otherwise mix with the drawn text.
        dup2(devNull, STDOUT_FILENO);
        std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    // The loop ends on 0 or an error alike: on Linux, reading the master end fails with EIO once
    // the child has closed its side. Reading has to come before waitpid, since a child that fills
    // the terminal's buffer blocks until someone reads.
    ssize_t got;
    while ((got = read(master, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(master);
    waitpid(pid, nullptr, 0);
    return text;
}

TEST_F(RenderTest, ProgressBarOnATerminalOnly) {
    std::string module = writeModule("song.xm", toneModule({128}));
    // One pass of this module lasts 0.48 s; the finished line has to show the 20 seconds asked
    // for.
    std::string drawn = terminalOutput({"render", module, "-o", "-", "--seconds", "20"});
    // The bar while it renders; once done, the line it leaves.
    EXPECT_NE(drawn.find("song.xm [---"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("song.xm -> standard output  (0:20.0, "), std::string::npos) << drawn;
    // With --quiet neither the bar nor the finished line may appear, even on a terminal.
    EXPECT_EQ(terminalOutput({"render", module, "-o", "-", "--seconds", "20", "--quiet"}), "");
}

}  // namespace
}  // namespace tramuxm_cli_test
