// tramuxm render's options for what people render modules for: a start
// point, channels muted or alone, stems in one pass, stereo width, mono and
// gain, a fade-out, trimmed silence, loudness normalisation, subsongs and the
// compressed formats; and how bad values are refused.
#include <gtest/gtest.h>

#include <regex>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli_support.h"
#include "loudness_reference.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli_test {
namespace {

// Takes the place of EXPECT_EQ on raw audio: a failing EXPECT_TRUE prints just a bool, where
// EXPECT_EQ would dump megabytes of binary bytes.
bool sameBytes(const std::string& a, const std::string& b) { return a.size() == b.size() && a == b; }

// A decoded audio file. The floats are interleaved, so sample c of frame f sits at f * channels +
// c. The info starts zeroed because libsndfile wants a zero format field when it opens a file for
// reading.
struct Sound {
    SF_INFO info{};
    std::vector<float> floats;
};

// Decodes a file with libsndfile, whatever its container, to floats. A file that does not open
// records a failure and gives an empty Sound, so callers compare sizes before they index into it.
Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    // An EXPECT, since the fatal ASSERT macros work only in functions that return void. With no
    // file handle, sf_strerror(nullptr) tells why the last open failed.
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) return sound;
    sound.floats.resize(size_t(sound.info.frames) * size_t(sound.info.channels));
    // The readf call counts frames, not samples, so the buffer needs frames * channels floats, as
    // resized above.
    sf_readf_float(file, sound.floats.data(), sound.info.frames);
    sf_close(file);
    return sound;
}

// Renders to raw 32-bit floats on standard output.
std::string rawRender(const std::string& module, const std::vector<std::string>& options) {
    // The caller's options follow the fixed ones. One of them may be --format, and then the bytes
    // are s16 or s24 samples instead of floats. Without --channels 1 a float frame is 8 bytes, the
    // factor used in byte offsets throughout the tests.
    std::vector<std::string> args = {"render", module, "-o", "-", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    RunResult run = runTool(args);
    // A failed run is recorded but does not stop the caller, which then goes on with whatever was
    // printed, perhaps nothing. Tests that compare slices therefore check for emptiness or size
    // first.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The demo module comes first and is in the list unconditionally. Named corpus files that are not
// on disk are left out without a failure, so the tests still run with no corpus present.
std::vector<std::string> corpusModules(const std::vector<std::string>& names) {
    std::vector<std::string> paths = {kDemo};
    for (const std::string& name : names) {
        const std::string path = corpusDir() + "/" + name;
        if (fileExists(path)) paths.push_back(path);
    }
    return paths;
}

// Gives each test its own scratch folder, as googletest builds a new fixture object per TEST_F.
// Within one test the folder is shared, so loops that reuse file names must overwrite or remove
// what an earlier turn left.
class RenderOptions : public ::testing::Test {
protected:
    // Returns the full path, which works from any working directory. Tests that pass dir.path() to
    // runTool can use the bare name instead.
    std::string writeModule(const std::string& name, const XmModule& module) {
        const std::string path = dir.file(name);
        writeBytes(path, module.bytes());
        return path;
    }
    ScratchDir dir;
};

// Where a row of one pass plays first, in frames, as the library finds it.
long frameOfRow(const std::string& module, int order, int row) {
    // The rate must be the 44100 Hz the renders are measured in, or the frame found here would not
    // line up with offsets into their output.
    tramuxm_player* player = tramuxm_create(44100);
    tramuxm_load_file(player, module.c_str());
    EXPECT_EQ(tramuxm_seek_position(player, order, row), TRAMUXM_OK);
    tramuxm_position position{};
    tramuxm_get_position(player, &position);
    tramuxm_destroy(player);
    return position.frame;
}

// Compares each partial render byte for byte with the same stretch of a render from the beginning.
// A start point must therefore carry over all playing state, such as notes begun earlier, and not
// just jump to a row.
TEST_F(RenderOptions, StartGivesTheFramesOfARenderFromTheBeginning) {
    for (const std::string& module : corpusModules({"mod__heroes02.xm", "music__song2.xm", "vor__mph.xm"})) {
        SCOPED_TRACE(module);
        const std::string whole = rawRender(module, {"--seconds", "12"});
        ASSERT_EQ(whole.size(), size_t(12 * 44100 * 8));
        const long orderOne = frameOfRow(module, 1, 0);
        // The --start-position case renders one second from order 1, and this makes sure that
        // second lies within the 12 rendered. The time cases fit by their numbers: the longest
        // ends at 7 + 5 = 12 s exactly.
        ASSERT_LT(orderOne + 44100, 12 * 44100);
        struct Case {
            std::vector<std::string> options;
            size_t from;  // frame of the whole render
        };
        // Times become frames at 44100 Hz: 3.21 s is 141561, and 0:07.500 is 308700 + 22050 =
        // 330750. Lengths come as seconds, a clock time or a frame count, so a start is tried with
        // each.
        const std::vector<Case> cases = {
            {{"--start", "7", "--seconds", "5"}, 7 * 44100},
            {{"--start", "0:07.500", "--frames", "1000"}, 7 * 44100 + 22050},
            {{"--start", "3.21", "--frames", "77777"}, 141561},
            {{"--start", "0:07.5", "--seconds", "0:01"}, 7 * 44100 + 22050},
            {{"--start-position", "1:0", "--seconds", "1"}, size_t(orderOne)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.options[1]);
            const std::string part = rawRender(module, c.options);
            // An empty part would equal an empty slice and pass without testing anything.
            ASSERT_FALSE(part.empty());
            // substr takes bytes, hence 8 per frame. It cuts short at the end of the string, so a
            // part running past the whole render differs in size and fails.
            EXPECT_TRUE(sameBytes(part, whole.substr(8 * c.from, part.size())));
        }
    }
    // Without a length, the pass ends where it ends from the beginning.
    const std::string pass = rawRender(kDemo, {});
    // With no --seconds or --frames the length is what is left of the pass: its total less 60 s,
    // or 2646000 frames.
    const std::string rest = rawRender(kDemo, {"--start", "60"});
    EXPECT_TRUE(sameBytes(rest, pass.substr(8 * 60 * 44100)));
}

// The low rate keeps even 75 minutes small and shows the rounding: 90.5 s * 345 is 31222.5 frames,
// which goes up to 31223, and 1:02:03.5 is 3723.5 s, or 1284607.5 frames, giving 1284608.
TEST_F(RenderOptions, TimesAsPeopleWriteThem) {
    writeModule("tone.xm", toneModule({128}));
    struct Case {
        const char* time;
        size_t frames;  // at 345 Hz
    };
    for (const Case& c : {Case{"90", 31050}, Case{"90.5", 31223}, Case{"1:30", 31050}, Case{"1:30.5", 31223},
                          Case{"1:02:03.5", 1284608}, Case{"0:00:01", 345}, Case{"75:00", 1552500}}) {
        SCOPED_TRACE(c.time);
        // Mono s16 is two bytes a frame, so the byte count checks the frame count directly. The
        // times run far past one pass of the module, so --seconds also has to carry the render
        // over its loops.
        const RunResult run = runTool({"render", "tone.xm", "--rate", "345", "--seconds", c.time, "--channels", "1",
                                       "--format", "s16", "-o", "-"},
                                      dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.size(), 2 * c.frames);
    }
}

TEST_F(RenderOptions, MutedChannelsAddNothingAndStemsAreTheSolos) {
    for (const std::string& module : corpusModules({"music__song2.xm", "mod__heroes05.xm"})) {
        SCOPED_TRACE(module);
        const std::vector<std::string> length = {"--seconds", "8"};
        // Takes the options by value so that it can append the common length. Equal lengths are
        // what let solos, mutes, stems and the mix be compared byte for byte and summed by index.
        auto with = [&](std::vector<std::string> options) {
            options.insert(options.end(), length.begin(), length.end());
            return rawRender(module, options);
        };
        // The library gives the channel count, which the mute ranges below need to reach the last
        // channel. At least four are required so that 1,3-N is a real range.
        tramuxm_player* player = tramuxm_create(44100);
        tramuxm_load_file(player, module.c_str());
        tramuxm_info info{};
        tramuxm_get_info(player, &info);
        tramuxm_destroy(player);
        const int channels = info.channels;
        ASSERT_GE(channels, 4);

        // --solo N is --mute of all the others; both at once add up.
        const std::string soloTwo = with({"--solo", "2"});
        EXPECT_TRUE(sameBytes(soloTwo, with({"--mute", "1,3-" + std::to_string(channels)})));
        // Solo keeps 1 to 3, then mute takes away 1 and 3, which leaves channel 2 alone.
        EXPECT_TRUE(sameBytes(soloTwo, with({"--solo", "1-3", "--mute", "1,3"})));
        const std::vector<float> none = floatsOf(with({"--mute", "1-" + std::to_string(channels)}));
        EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float f) { return f == 0.0f; }));

        // Stems: one pass, each the channel's solo, the mix the plain render.
        std::vector<std::string> args = {"render", module, "-o", dir.file("mix.raw"), "--stems", "-q"};
        args.insert(args.end(), length.begin(), length.end());
        RunResult run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string mix = readText(dir.file("mix.raw"));
        // Writing stems must not alter the main file, so the mix is compared with a render made
        // without --stems.
        EXPECT_TRUE(sameBytes(mix, with({})));
        // One slot per float of the mix, at 4 bytes each. Doubles keep the rounding of the running
        // sum far below the tolerance used at the end.
        std::vector<double> sum(mix.size() / 4, 0.0);
        int kept = 0;
        for (int c = 1; c <= channels; ++c) {
            char name[32];
            // Stem names put a channel number of at least two digits before the extension: channel
            // 3 of mix.raw goes to mix.03.raw.
            std::snprintf(name, sizeof name, "mix.%02d.raw", c);
            const std::string solo = with({"--solo", std::to_string(c)});
            const std::vector<float> soloFloats = floatsOf(solo);
            const bool silent = std::all_of(soloFloats.begin(), soloFloats.end(), [](float f) { return f == 0.0f; });
            // Whether a stem should exist is worked out from the solo render, not from what the
            // tool says: a file is there exactly when the solo holds a nonzero sample.
            ASSERT_EQ(fileExists(dir.file(name)), !silent) << name;
            if (silent) {
                EXPECT_NE(run.err.find(std::to_string(c)), std::string::npos) << run.err;
                continue;
            }
            ++kept;
            const std::string stem = readText(dir.file(name));
            ASSERT_TRUE(sameBytes(stem, solo)) << name;
            const std::vector<float> floats = floatsOf(stem);
            for (size_t i = 0; i < floats.size(); ++i) sum[i] += floats[i];
        }
        // With a single audible channel the sum below would be just that stem again and would
        // prove nothing about mixing.
        EXPECT_GE(kept, 2);
        const std::vector<float> mixFloats = floatsOf(mix);
        // Near and not equal, because float addition rounds differently with the order of the
        // channels.
        for (size_t i = 0; i < mixFloats.size(); ++i) ASSERT_NEAR(sum[i], mixFloats[i], 1e-5) << i;
        // The next module writes the same names in the same folder. A stem left from this one
        // would look like a file written for a channel that is silent there.
        std::system(("rm -f '" + dir.path() + "'/mix*").c_str());
    }
}

TEST_F(RenderOptions, StemsOfASilentChannelAreLeftOutAndNamed) {
    XmModule module = toneModule({0, 255});
    module.channels = 3;  // the third never plays
    // Each entry is row, channel, cell: channels 0 and 1 both start a note on row 0, and channel 2
    // has no cell. The tool counts from 1, so that one is channel 3 in its message.
    module.patterns[0] = XmPattern::fromCells(4, 3, {{0, 0, XmCell{49, 1, 0, 0, 0}}, {0, 1, XmCell{49, 2, 0, 0, 0}}});
    const std::string path = writeModule("three.xm", module);
    // With no -o the output takes the module's name with .wav, and the stem names follow from it.
    RunResult run = runTool({"render", path, "--stems", "-q"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fileExists(dir.file("three.wav")));
    EXPECT_TRUE(fileExists(dir.file("three.01.wav")));
    EXPECT_TRUE(fileExists(dir.file("three.02.wav")));
    EXPECT_FALSE(fileExists(dir.file("three.03.wav")));
    EXPECT_NE(run.err.find("channel 3 stays silent"), std::string::npos) << run.err;
    // Nothing but the files written is left in the folder.
    EXPECT_EQ(dir.list().size(), 4u);
}

TEST_F(RenderOptions, StereoGainAndMono) {
    const std::string module = writeModule("pair.xm", toneModule({0, 160}, 8));
    const std::string plain = rawRender(module, {});
    // The neutral values change no bit.
    EXPECT_TRUE(sameBytes(plain, rawRender(module, {"--stereo", "100", "--gain", "0"})));
    // Gain and volume multiply: 6.0206 dB doubles, as --volume 2 does, to a hair.
    const std::vector<float> doubled = floatsOf(rawRender(module, {"--gain", "6.0206", "--volume", "0.5"}));
    const std::vector<float> asMixed = floatsOf(plain);
    ASSERT_EQ(doubled.size(), asMixed.size());
    // The factors cancel: 10^(6.0206 / 20) is 2.0000 to four places, and times 0.5 gives the plain
    // level. The leftover is why this is not a bit comparison.
    for (size_t i = 0; i < asMixed.size(); ++i) ASSERT_NEAR(doubled[i], asMixed[i], 1e-5) << i;

    // Width 0 folds both sides to the middle, so the two samples of a frame must be exactly equal.
    const std::vector<float> narrow = floatsOf(rawRender(module, {"--stereo", "0"}));
    double difference = 0;
    for (size_t i = 0; i < narrow.size(); i += 2) {
        ASSERT_EQ(narrow[i], narrow[i + 1]) << i;
        difference = std::max(difference, std::fabs(double(asMixed[i]) - asMixed[i + 1]));
    }
    // Shows that the plain render really differs between left and right. Without it, equal sides
    // at width 0 would be no evidence that the option did anything.
    EXPECT_GT(difference, 0.1);

    // Mono: one channel holding the middle (--stereo 0's either side).
    RunResult run = runTool({"render", module, "-o", "mono.wav", "--channels", "1", "--format", "f32", "-q"},
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Sound mono = readSound(dir.file("mono.wav"));
    EXPECT_EQ(mono.info.channels, 1);
    ASSERT_EQ(mono.floats.size(), narrow.size() / 2);
    for (size_t i = 0; i < mono.floats.size(); ++i) ASSERT_EQ(mono.floats[i], narrow[2 * i]) << i;
    // Raw mono in each format: the left samples of the stereo output at width 0.
    for (const auto& [format, bytes] : {std::pair<std::string, size_t>{"s16", 2}, {"s24", 3}, {"f32", 4}}) {
        SCOPED_TRACE(format);
        const std::string stereo = rawRender(module, {"--stereo", "0", "--format", format});
        const std::string monoRaw = rawRender(module, {"--channels", "1", "--format", format});
        ASSERT_EQ(stereo.size(), narrow.size() * bytes);
        ASSERT_EQ(monoRaw.size() * 2, stereo.size());
        for (size_t f = 0; f < monoRaw.size() / bytes; ++f) {
            // A stereo frame takes 2 * bytes with the left sample first. In s24, frame 5 starts at
            // byte 15 of the mono output and at byte 30 of the stereo one.
            ASSERT_EQ(monoRaw.compare(f * bytes, bytes, stereo, 2 * f * bytes, bytes), 0) << "frame " << f;
        }
    }
}

// --tempo and --pitch give the library's frames at those factors; 1 changes no bit.
TEST_F(RenderOptions, TempoAndPitchAreTheLibrarysFactors) {
    const std::string module = writeModule("pair.xm", toneModule({0, 160}, 8));
    const std::string plain = rawRender(module, {});
    EXPECT_TRUE(sameBytes(plain, rawRender(module, {"--tempo", "1", "--pitch", "1"})));
    struct Case {
        double tempo, pitch;
    };
    // The values are sums of powers of two, so the six decimals of std::to_string, as in 0.250000,
    // parse back to the very same double. The bitwise comparison below depends on that.
    for (const Case c : {Case{2.0, 1.0}, Case{0.25, 3.5}, Case{1.0, 0.5}}) {
        SCOPED_TRACE(std::to_string(c.tempo) + " " + std::to_string(c.pitch));
        tramuxm_player* player = tramuxm_create(44100);
        ASSERT_EQ(tramuxm_load_file(player, module.c_str()), TRAMUXM_OK);
        tramuxm_set_tempo_factor(player, c.tempo);
        tramuxm_set_pitch_factor(player, c.pitch);
        std::vector<float> expected;
        std::vector<float> chunk(2 * 4096);
        // Renders until the library returns no more frames. The count is in frames, so a chunk
        // adds 2 * got floats and a short last one adds no stale samples.
        for (int64_t got; (got = tramuxm_render_float(player, chunk.data(), 4096)) > 0;) {
            expected.insert(expected.end(), chunk.begin(), chunk.begin() + 2 * got);
        }
        tramuxm_destroy(player);
        const std::vector<float> rendered =
            floatsOf(rawRender(module, {"--tempo", std::to_string(c.tempo), "--pitch", std::to_string(c.pitch)}));
        ASSERT_EQ(rendered.size(), expected.size());
        // memcmp compares bits, so even a zero of the other sign would fail.
        EXPECT_EQ(std::memcmp(rendered.data(), expected.data(), 4 * expected.size()), 0);
    }
}

// One pattern of `rows` rows: silence for two rows, a square wave from row 2
// until a C00 silences it on row `stop`.
XmModule quietEnds(uint16_t rows, int stop) {
    XmModule module = toneModule({96}, rows);
    module.patterns[0] = XmPattern::fromCells(rows, 2, {{2, 0, XmCell{49, 1, 0, 0, 0}}, {stop, 0, XmCell{0, 0, 0, 0x0C, 0}}});
    return module;
}

TEST_F(RenderOptions, FadeFollowsThePassesAndFalls) {
    const std::string module = writeModule("long.xm", toneModule({128}, 16));
    // Frames in a pass: 16 rows of 6 ticks of 882 frames, or 84672, which is 1.92 s at 44100 Hz.
    const size_t pass = 16 * 6 * 882;
    for (const std::string loops : {"1", "2"}) {
        SCOPED_TRACE("loops " + loops);
        const size_t passes = pass * size_t(std::stoi(loops));
        const std::vector<float> faded = floatsOf(rawRender(module, {"--loops", loops, "--fade", "1.5"}));
        // The fade comes after the passes and adds to the length: 1.5 s is 66150 frames. Asserting
        // the size first keeps the reads below within the buffer.
        ASSERT_EQ(faded.size(), 2 * (passes + 66150));
        const std::vector<float> plain = floatsOf(rawRender(module, {"--loops", loops}));
        // The passes before the fade stay bit for bit as they are without it.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), faded.begin()));
        // The square wave's peak in each tenth of the fade only falls.
        double previous = 2.0;
        // A tenth is 6615 frames. Peaks are compared, not single samples, since a square wave
        // changes sign all the time; the starting 2.0 merely lets the first tenth pass.
        for (size_t tenth = 0; tenth < 10; ++tenth) {
            double peak = 0;
            for (size_t i = 2 * (passes + tenth * 6615); i < 2 * (passes + (tenth + 1) * 6615); ++i) {
                peak = std::max(peak, double(std::fabs(faded[i])));
            }
            EXPECT_LT(peak, previous) << "tenth " << tenth;
            previous = peak;
        }
        // The last tenth: at most 2.5 % of the full level (a raised cosine's 0.0245).
        double full = 0;
        for (float f : plain) full = std::max(full, double(std::fabs(f)));
        // A falling gain is greatest where the tenth begins: 0.5 * (1 + cos(0.9 * pi)) = 0.0245,
        // just under the bound.
        EXPECT_LT(previous, 0.025 * full);
    }
}

TEST_F(RenderOptions, TrimLeavesOutTheSilentEnds) {
    const std::string module = writeModule("quiet.xm", quietEnds(10, 6));
    RunResult whole = runTool({"render", module, "-o", "whole.wav", "-q"}, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Sound all = readSound(dir.file("whole.wav"));
    const size_t frames = all.floats.size() / 2;
    // Silence means both samples are exactly zero; there is no threshold.
    auto silent = [&](const Sound& s, size_t frame) { return s.floats[2 * frame] == 0 && s.floats[2 * frame + 1] == 0; };
    // Finds the sound as a half-open range of frames: first is its first frame and last is one
    // past its final frame, so last - first is the trimmed length.
    size_t first = 0;
    while (first < frames && silent(all, first)) ++first;
    size_t last = frames;
    while (last > first && silent(all, last - 1)) --last;
    // Both ends must really hold silence, or the cases below would pass with a trim that does
    // nothing.
    ASSERT_GT(first, 0u);
    ASSERT_LT(last, frames);
    struct Case {
        std::vector<std::string> options;
        size_t from, to;
    };
    // A bare --trim means the end only, so the first two cases expect the same range and the
    // leading silence stays. Only both moves the start.
    for (const Case& c : {Case{{"--trim"}, 0, last}, Case{{"--trim", "end"}, 0, last}, Case{{"--trim", "both"}, first, last}}) {
        SCOPED_TRACE(c.options.back());
        // The cases write to one file name, so --force is needed from the second on.
        std::vector<std::string> args = {"render", module, "-o", "trimmed.wav", "--force", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = runTool(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound trimmed = readSound(dir.file("trimmed.wav"));
        ASSERT_EQ(trimmed.floats.size(), 2 * (c.to - c.from));
        EXPECT_FALSE(silent(trimmed, trimmed.floats.size() / 2 - 1));
        EXPECT_TRUE(std::equal(trimmed.floats.begin(), trimmed.floats.end(), all.floats.begin() + long(2 * c.from)));
    }
    // The stems are trimmed alike, frame for frame.
    RunResult stems = runTool({"render", module, "-o", "s.raw", "--stems", "--trim", "both", "-q"}, dir.path());
    ASSERT_EQ(stems.status, 0) << stems.err;
    EXPECT_EQ(readText(dir.file("s.raw")).size(), readText(dir.file("s.01.raw")).size());
    // Raw float stereo has no header, so the size is 8 bytes for each frame kept.
    EXPECT_EQ(readText(dir.file("s.raw")).size(), 8 * (last - first));
}

TEST_F(RenderOptions, NormalizeReachesTheLoudnessAskedForBelowTheTruePeakLimit) {
    for (const std::string& module : corpusModules({"music__menu.xm", "data__dali.xm"})) {
        SCOPED_TRACE(module);
        // Quiet enough that the peak limit holds no sway.
        std::vector<float> frames = floatsOf(rawRender(module, {"--normalize", "-31", "--seconds", "40"}));
        EXPECT_NEAR(integratedLoudness(frames, 2, 44100), -31.0, 0.2);
        // Loud: the true peak (so the sample peak) stays at -1 dB or below.
        frames = floatsOf(rawRender(module, {"--normalize", "-3", "--seconds", "40"}));
        float peak = 0;
        for (float f : frames) peak = std::max(peak, std::fabs(f));
        EXPECT_LE(20.0 * std::log10(peak), -1.0 + 1e-3);
        // Together with the check above this puts the peak between -1.5 and -1 dB. A render that
        // was simply too quiet would pass the upper bound alone.
        EXPECT_GT(20.0 * std::log10(peak), -1.5);  // the limit is what holds it down
        EXPECT_LT(integratedLoudness(frames, 2, 44100), -3.0);
    }
}

TEST_F(RenderOptions, NormalizeSaysWhenTheTruePeakHoldsItBelowTheTarget) {
    // The demo measures -18.2 LUFS with a true peak of +0.5 dBTP: -1 dBTP holds it at -19.8 LUFS.
    const std::string module = kDemo;
    const RunResult loud = runTool({"render", module, "--normalize", "-2", "-o", "loud.wav", "-q"}, dir.path());
    ASSERT_EQ(loud.status, 0) << loud.err;
    const std::regex said(R"(loud\.wav: --normalize -2 reaches (-\d+\.\d) LUFS only: more would take the true peak above -1 dBTP)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(loud.err, match, said)) << loud.err;
    // From +0.5 down to -1 dBTP is a gain of about -1.5 dB, and the loudness drops by as much from
    // -18.2. The tolerance covers the rounding of these figures and of the single decimal printed.
    EXPECT_NEAR(std::stod(match[1]), -19.8, 0.15);
    const RunResult quiet = runTool({"render", module, "--normalize", "-30", "-o", "quiet.wav", "-q"}, dir.path());
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // A target that is reached gives no message at all.
    EXPECT_EQ(quiet.err, "");
}

TEST_F(RenderOptions, ClippingIsCountedForIntegerOutputsWithoutChangingABit) {
    const std::string module = writeModule("tone.xm", toneModule({64, 192}, 16));
    // What the floats hold at --volume 3: the samples at or beyond full scale, and the peak.
    const std::vector<float> floats = floatsOf(rawRender(module, {"--volume", "3"}));
    size_t clipped = 0;
    size_t clippedLeft = 0;
    float peak = 0;
    for (size_t i = 0; i < floats.size(); ++i) {
        // The bounds are uneven because signed integers are: in 16 bits -1.0 is -32768, which
        // exists, while +1.0 would be 32768, one above the largest value.
        const bool beyond = floats[i] >= 1.0f || floats[i] < -1.0f;
        clipped += beyond;
        clippedLeft += beyond && i % 2 == 0;
        peak = std::max(peak, std::fabs(floats[i]));
    }
    // Makes sure there is real clipping to count, with a number long enough to need the thousands
    // comma. It also puts the peak at 1.0 or more, so its dB text starts with a plus.
    ASSERT_GT(clipped, 1000u);
    char peakText[16];
    std::snprintf(peakText, sizeof peakText, "%+.1f", 20.0 * std::log10(peak));
    auto withThousands = [](size_t n) {
        std::string digits = std::to_string(n);
        // Works from the right so that the positions still to come do not shift: 1234567 becomes
        // 1234,567 and then 1,234,567. Three digits or fewer get no comma.
        for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
        return digits;
    };
    struct Case {
        std::vector<std::string> options;
        size_t samples;  // 0: no warning
    };
    // Integer outputs warn, whatever the container, while f32 and Ogg stay quiet. Mono has one
    // sample a frame, so its count is that of the left samples alone.
    const std::vector<Case> cases = {
        {{"-o", "a.wav"}, clipped},
        {{"-o", "a.flac", "--format", "s24"}, clipped},
        {{"-o", "a.raw", "--format", "s16"}, clipped},
        {{"-o", "a.wav", "--channels", "1", "--stereo", "100"}, clippedLeft},
        {{"-o", "a.wav", "--format", "f32"}, 0},
        {{"-o", "a.ogg"}, 0},
    };
    std::string suggested;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> args = {"render", module, "--volume", "3", "-q", "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runTool(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.samples == 0) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // The backslash ending this piece escapes the plus that opens the peak text: for +6.0 the
        // pattern reads \+6.0. Without it the plus would be a repeat operator.
        const std::regex said(c.options[1] + ": " + withThousands(c.samples) + " samples clipped, peak \\" +
                              peakText + R"( dBFS; --gain (-\d+\.\d) or --format f32 keeps them\n)");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(run.err, match, said)) << run.err;
        suggested = match[1];
    }
    // The gain it names keeps them all; the warning changed no bit of the file.
    const RunResult kept = runTool({"render", module, "--volume", "3", "--gain", suggested, "-o", "kept.wav"}, dir.path());
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "") << suggested;
    const RunResult raw16 = runTool({"render", module, "--volume", "3", "--format", "s16", "-o", "-"}, dir.path());
    EXPECT_EQ(readText(dir.file("a.raw")), raw16.out);
}

TEST_F(RenderOptions, CompressedFormatsDecodeBackWithTheirLength) {
    const std::string module = writeModule("tone.xm", toneModule({40, 200}, 16));
    const std::vector<float> source = floatsOf(rawRender(module, {}));
    double sourcePower = 0;
    for (float f : source) sourcePower += double(f) * f;
    struct Case {
        const char* name;
        size_t frames;  // Opus plays at 48000 Hz unless told otherwise
        int channels;
        std::vector<std::string> options;
    };
    // The frame counts are one duration at different rates: 882 at 44100 Hz, 960 at 48000 and 480
    // at 24000 are 20 ms each, so every file lasts 16 * 6 * 20 ms = 1.92 s. An exact match means
    // that encoder padding does not show in the decoded length.
    const std::vector<Case> cases = {
        {"tone.ogg", 16 * 6 * 882, 2, {}},
        {"tone.opus", 16 * 6 * 960, 2, {}},
        {"tone.mp3", 16 * 6 * 882, 2, {}},
        {"mono.ogg", 16 * 6 * 882, 1, {"--channels", "1"}},
        {"small.mp3", 16 * 6 * 882, 2, {"--quality", "0"}},
        {"best.ogg", 16 * 6 * 882, 2, {"--quality", "1"}},
        {"slow.opus", 16 * 6 * 480, 2, {"--rate", "24000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", module, "-o", c.name, "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = runTool(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound sound = readSound(dir.file(c.name));
        EXPECT_EQ(size_t(sound.info.frames), c.frames);
        EXPECT_EQ(sound.info.channels, c.channels);
        if (c.options.empty()) {
            // The sound itself came through: the same power, to within 1 dB.
            double power = 0;
            for (float f : sound.floats) power += double(f) * f;
            // Power per sample, not in total, because Opus decodes at 48000 Hz and has more
            // samples for the same sound. The samples themselves cannot be compared, as these
            // codecs are lossy.
            EXPECT_NEAR(10.0 * std::log10(power / double(sound.floats.size())),
                        10.0 * std::log10(sourcePower / double(source.size())), 1.0);
        }
    }
    // The quality reaches the encoder: the lowest makes a smaller file.
    EXPECT_LT(readText(dir.file("small.mp3")).size(), readText(dir.file("tone.mp3")).size());

    // The defaults give music the bitrates the encoders recommend (Opus 128
    // kbps, Vorbis quality 3), not Opus at 300 kbps above the others.
    struct Rate {
        const char* name;
        double lowest, highest;  // kbps
    };
    for (const Rate& r : {Rate{"demo.opus", 100, 160}, Rate{"demo.ogg", 60, 140}}) {
        ASSERT_EQ(runTool({"render", kDemo, "-o", r.name, "--seconds", "30", "-q"}, dir.path()).status, 0);
        // Bytes to kilobits per second over the 30 s rendered: 480000 bytes would be 128 kbps.
        // Container overhead is counted too, and the bounds leave room for it.
        const double kbps = double(readText(dir.file(r.name)).size()) * 8 / 30 / 1000;
        EXPECT_GE(kbps, r.lowest) << r.name;
        EXPECT_LE(kbps, r.highest) << r.name;
    }
}

TEST_F(RenderOptions, FormatsTheLibsndfileCannotWriteAreRefusedWithNothingWritten) {
    // A libsndfile that writes WAV and FLAC only.
    const std::string stub = TRAMUXM_BINARY_DIR "/stub-sndfile";
    // The stub is a separate library in the build tree; without it the test is skipped, not
    // failed.
    if (!fileExists(stub + "/libsndfile.so.1")) GTEST_SKIP() << "no stub libsndfile at " << stub;
    writeModule("tone.xm", toneModule({128}));
    for (const std::string name : {"tone.ogg", "tone.opus", "tone.mp3"}) {
        SCOPED_TRACE(name);
        // LD_LIBRARY_PATH makes the dynamic loader look in the stub's folder before the system
        // ones, for this run alone.
        RunResult run = runTool({"render", "tone.xm", "-o", name}, dir.path(), {{"LD_LIBRARY_PATH", stub}});
        // Status 1, not the 2 of a usage error: the request is well formed but this library cannot
        // meet it.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("this libsndfile cannot write"), std::string::npos) << run.err;
        EXPECT_EQ(dir.list(), std::vector<std::string>{"tone.xm"});
    }
}

TEST_F(RenderOptions, SubsongsRenderEachOnItsOwn) {
    // Orders 0-1 loop back to 0 (8 rows), orders 2-3 to 2 (6 rows).
    XmModule module = toneModule({64, 192}, 4);
    // Effect 0B jumps to the order in its parameter. Order 1 jumps to 0 on its last row, so
    // playing from the start never reaches order 2; order 3 likewise jumps back to 2. That makes
    // two closed loops of 4 + 4 and 4 + 2 rows.
    module.patterns = {XmPattern::fromCells(4, 2, {{0, 0, XmCell{49, 1, 0, 0, 0}}}),
                       XmPattern::fromCells(4, 2, {{3, 1, XmCell{0, 0, 0, 0x0B, 0}}}),
                       XmPattern::fromCells(4, 2, {{0, 0, XmCell{61, 2, 0, 0, 0}}}),
                       XmPattern::fromCells(2, 2, {{1, 1, XmCell{0, 0, 0, 0x0B, 2}}})};
    module.orders = {0, 1, 2, 3};
    const std::string path = writeModule("two.xm", module);
    const size_t row = 6 * 882;
    EXPECT_EQ(rawRender(path, {}).size(), 8 * 8 * row);
    EXPECT_EQ(rawRender(path, {"--subsong", "1"}).size(), 8 * 8 * row);
    EXPECT_EQ(rawRender(path, {"--subsong", "2"}).size(), 8 * 6 * row);
    // Two passes of subsong 2 are 12 rows. Order 3 begins after the 4 rows of order 2, and
    // starting there drops those rows from the total, leaving 8.
    EXPECT_EQ(rawRender(path, {"--subsong", "2", "--loops", "2", "--start-position", "3:0"}).size(), 8 * (12 - 4) * row);

    RunResult all = runTool({"render", path, "--subsong", "all", "-q"}, dir.path());
    ASSERT_EQ(all.status, 0) << all.err;
    // The first subsong keeps the plain name and the second gets .sub2 before the extension. There
    // is no third loop, so no third file.
    EXPECT_EQ(readSound(dir.file("two.wav")).info.frames, long(8 * row));
    EXPECT_EQ(readSound(dir.file("two.sub2.wav")).info.frames, long(6 * row));
    EXPECT_FALSE(fileExists(dir.file("two.sub3.wav")));
}

TEST_F(RenderOptions, BadValuesAreUsageErrorsAndWriteNothing) {
    writeModule("tone.xm", toneModule({128, 128}));  // 2 channels, one pass of 0.48 s
    // Besides values out of range, these cover the module's own limits (a start at 1 s lies past
    // the 0.48 s pass, and channel 3 of 2 does not exist), clock fields (1:5 lacks a digit, 1:60
    // has too many seconds), and pairs that do not go together, such as several output files sent
    // to standard output, or --fade with a fixed length.
    const std::vector<std::vector<std::string>> cases = {
        {"--fade", "-1"},
        {"--fade", "2", "--seconds", "3"},
        {"--stereo", "300"},
        {"--stereo", "-5"},
        {"--start", "1"},
        {"--start-position", "9:0"},
        {"--start-position", "0:7"},  // order 0, row 7 of a pattern of 4 rows
        {"--start-position", "1:30.5"},
        {"--start-position", "0:0", "--start", "0.1"},
        {"--start", "soon"},
        {"--start", "1:75.0"},
        {"--start", "1:5"},
        {"--seconds", "1:60"},
        {"--seconds", "1:2:03"},
        {"--seconds", "1:02:03:04"},
        {"--subsong", "2"},
        {"--subsong", "0"},
        {"--subsong", "some"},
        {"--stems", "-o", "-"},
        {"--subsong", "all", "-o", "-"},
        {"--mute", "3"},
        {"--solo", "0"},
        {"--solo", "2-1"},
        {"--mute", "1,,2"},
        {"--mute", "33"},
        {"--channels", "3"},
        {"--gain", "100"},
        {"--normalize", "5"},
        {"--quality", "2", "-o", "x.ogg"},
        {"--quality", "0.5", "-o", "x.wav"},
        {"--format", "s24", "-o", "x.mp3"},
        {"--rate", "44100", "-o", "x.opus"},
        {"--via-plugin", "--solo", "1"},
        {"--plugin", "x.so", "--stereo", "50"},
        {"--tempo", "4.5"},
        {"--tempo", "0.2"},
        {"--pitch", "0"},
        {"--pitch", "high"},
        {"--via-plugin", "--tempo", "2"},
        {"--via-plugin", "--pitch", "0.5"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::string label;
        for (const std::string& o : options) label += o + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> args = {"render", "tone.xm"};
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = runTool(args, dir.path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("tramuxm: "), std::string::npos);
        // Nothing may reach standard output either, where a caller piping audio would take a
        // message for samples.
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(dir.list(), std::vector<std::string>{"tone.xm"});
    }
    // play skips a module they do not fit, as one it cannot read, and says why.
    RunResult play = runTool({"play", "tone.xm", "--solo", "5"}, dir.path(), {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(play.status, 1) << play.err;
    EXPECT_NE(play.err.find("tone.xm: no channel 5 (it has 2)"), std::string::npos) << play.err;
}

}  // namespace
}  // namespace tramuxm_cli_test
