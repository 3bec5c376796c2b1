// tramuxm info: the texts read from the file's bytes (names, tracker, as
// UTF-8 from code page 437), the song's figures, samples, effects used, the
// duration of one pass, the subsongs, the message in the instrument names and
// the loudness, as JSON and as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "loudness_reference.h"

namespace tramuxm_cli_test {
namespace {

using nlohmann::json;

// The module that most tests here describe or alter. Its single pattern has 8 rows, and each cell
// is given as row, channel, then note, instrument, volume column, effect and parameter. Both
// pattern loop commands sit in channel 1, since a loop's start and its repeat count belong to a
// channel. F06 sets the speed the song already has, so each row stays 6 ticks long and the
// duration is easy to work out.
XmModule describedModule() {
    XmModule module;
    module.channels = 4;
    module.patterns.push_back(XmPattern::fromCells(
        8, 4,
        {{0, 0, XmCell{49, 1, 0x40, 8, 0x80}},  // note, volume column "set volume", 8 set panning
         {1, 1, XmCell{0, 0, 0, 14, 0x60}},     // E60
         {2, 1, XmCell{0, 0, 0, 14, 0x61}},     // E61: rows 1 and 2 play twice
         {3, 0, XmCell{0, 0, 0x65, 0, 0}},      // volume slide down
         {4, 2, XmCell{0, 0, 0, 15, 6}},        // F06
         {5, 3, XmCell{0, 0, 0, 33, 0x12}}}));  // X12
    XmInstrument lead;
    // Byte 1 is a control code in ASCII but a smiling face in code page 437, so the name shows
    // whether low bytes are translated too.
    lead.name = "Lead\x01";
    XmSample square = squareWave();
    square.name = "square";
    XmSample ramp = XmSample::pcm16({0, 1000, 2000, 3000, 4000, 5000});
    // Starts at frame 2 and runs for 3, so frames 2 to 4 repeat and frame 5 lies past the loop. As
    // the sample is 16-bit, a figure given in bytes would come out doubled and not match.
    ramp.loop(tramuxm_test::kXmPingPongLoop, 2, 3);
    ramp.name = "ramp";
    // Negative, to show that the byte is read as signed: read as unsigned, it would be 240.
    ramp.finetune = -16;
    ramp.relativeNote = 12;
    lead.samples = {square, ramp};
    // An instrument without samples. It counts as an instrument and is listed with an empty sample
    // array.
    XmInstrument empty;
    empty.name = "Empty";
    module.instruments = {lead, empty};
    return module;
}

// Returns the rendered audio as the raw bytes of standard output. The status is checked with
// EXPECT because the ASSERT macros return without a value, which a function that returns a string
// does not allow.
std::string rawRenderOf(const std::string& module) {
    RunResult run = runTool({"render", module, "-o", "-", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// GoogleTest builds a new fixture for each test, so each starts with its own scratch folder and
// file names may be used again.
class InfoTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(InfoTest, JsonDescribesTheModule) {
    writeBytes(dir.file("m.xm"), describedModule().bytes());
    RunResult run = runTool({"info", "m.xm", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    json info = json::parse(run.out);
    EXPECT_EQ(info["name"], "test module");
    EXPECT_EQ(info["tracker"], "tramuxm tests");
    EXPECT_EQ(info["version"], "1.04");
    EXPECT_EQ(info["channels"], 4);
    EXPECT_EQ(info["patterns"], 1);
    EXPECT_EQ(info["songLength"], 1);
    EXPECT_EQ(info["restartPosition"], 0);
    EXPECT_EQ(info["frequencyTable"], "linear");
    EXPECT_EQ(info["speed"], 6);
    EXPECT_EQ(info["bpm"], 125);
    EXPECT_EQ(info["instrumentCount"], 2);
    EXPECT_EQ(info["sampleCount"], 2);

    const json& lead = info["instruments"][0];
    EXPECT_EQ(lead["name"], "Lead\xE2\x98\xBA");
    ASSERT_EQ(lead["samples"].size(), 2u);
    // Objects are compared key by key whatever their order, but none may be missing or added: a
    // new field in the tool's sample output has to be added here and in the next comparison.
    EXPECT_EQ(lead["samples"][0], json::parse(R"({"name": "square", "length": 32, "loop": "forward", "loopStart": 0,
        "loopLength": 32, "bits": 8, "volume": 64, "finetune": 0, "panning": 128, "relativeNote": 0})"));
    EXPECT_EQ(lead["samples"][1], json::parse(R"({"name": "ramp", "length": 6, "loop": "ping-pong", "loopStart": 2,
        "loopLength": 3, "bits": 16, "volume": 64, "finetune": -16, "panning": 128, "relativeNote": 12})"));
    EXPECT_EQ(info["instruments"][1]["name"], "Empty");
    EXPECT_EQ(info["instruments"][1]["samples"].size(), 0u);

    // Arrays compare in order. E60 and E61 yield a single entry, so an effect is listed once
    // however often and with whatever parameter it is used.
    EXPECT_EQ(info["effects"], json::parse(R"(["8 set panning", "E6 pattern loop", "F set speed / tempo",
        "X1 extra fine portamento up"])"));
    // From the volume column bytes 0x40 and 0x65: 0x10 to 0x50 set the volume, and 0x60 to 0x6F
    // slide it down.
    EXPECT_EQ(info["volumeColumnEffects"], json::parse(R"(["set volume", "volume slide down"])"));

    // Rows 0 1 2 1 2 3 4 5 6 7, 6 ticks of 882 frames each.
    EXPECT_EQ(info["rows"], 10);
    // At 125 BPM a tick lasts 2.5 / 125 = 0.02 s, which is 882 frames at 44100 Hz. Ten rows of 6
    // ticks make 52920 frames, or 1.2 s.
    EXPECT_DOUBLE_EQ(info["duration"].get<double>(), 10 * 6 * 882 / 44100.0);
    // After its last order the song goes on at the restart position, here order 0, and the pass
    // ends there because that row has already played.
    EXPECT_EQ(info["ends"], json::parse(R"({"order": 0, "row": 0})"));
}

// Looks for each text separately, so the order of the sections is free, but the padding after a
// label is part of what must match. The loop reads as start plus length, and the 1.2 s of the pass
// as 0:01.200.
TEST_F(InfoTest, TextNamesEverything) {
    writeBytes(dir.file("m.xm"), describedModule().bytes());
    RunResult run = runTool({"info", "m.xm"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected : {"Name:           test module", "Tracker:        tramuxm tests (format version 1.04)",
                                 "Channels:       4", "Song length:    1 orders, restart at 0",
                                 "Frequencies:    linear", "Duration:       0:01.200", "E6 pattern loop", "Lead\xE2\x98\xBA",
                                 "square", "ping-pong 2+3", "Empty"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

TEST_F(InfoTest, TextsBeyondTheEndOfAShortFileAreEmpty) {
    // The reader takes a file that ends inside its sample data; so does info,
    // with whatever names the bytes still hold.
    std::vector<uint8_t> bytes = describedModule().bytes();
    // Used only for its length: without the last instrument, the module ends exactly where the
    // ramp's sample data ends in the full one.
    XmModule withoutEmpty = describedModule();
    withoutEmpty.instruments.pop_back();
    // The ramp's data takes 12 bytes, so dropping 4 loses its last two values. The second
    // instrument's header is gone altogether while the file's header still counts two instruments,
    // which is why that one is listed below with an empty name.
    bytes.resize(withoutEmpty.bytes().size() - 4);  // into the last sample's data
    writeBytes(dir.file("short.xm"), bytes);
    RunResult run = runTool({"info", "short.xm", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    json info = json::parse(run.out);
    EXPECT_EQ(info["instruments"][0]["name"], "Lead\xE2\x98\xBA");
    EXPECT_EQ(info["instruments"][0]["samples"][1]["name"], "ramp");
    EXPECT_EQ(info["instruments"][1]["name"], "");
}

TEST_F(InfoTest, DemoModule) {
    RunResult run = runTool({"info", kDemo, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    json info = json::parse(run.out);
    EXPECT_EQ(info["tracker"], "MilkyTracker");
    EXPECT_EQ(info["channels"], 8);
    EXPECT_EQ(info["songLength"], 25);
    EXPECT_EQ(info["restartPosition"], 5);
    // The same order as the restart position, so the orders before it play once as an introduction
    // and are not part of the loop.
    EXPECT_EQ(info["ends"], json::parse(R"({"order": 5, "row": 0})"));
    EXPECT_NEAR(info["duration"].get<double>(), 96.4, 0.1);
}

TEST_F(InfoTest, NamesAreCodePage437ShownAsUtf8) {
    XmModule module = describedModule();
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // A hex escape swallows every hex digit that follows it, so each one here is followed by a
    // backslash, a space or the closing quote. The last case shows that spaces at the end are
    // dropped. A name has to fit the 22 bytes that the format gives it.
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"caf\x82 \x84", "caf\xC3\xA9 \xC3\xA4"},                   // é ä
        {"\xC9\xCD\xBB \xB0\xB1\xB2", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93"},  // box drawing, shades
        {"\x03\x0E \xE1\xFB", "\xE2\x99\xA5\xE2\x99\xAB \xC3\x9F\xE2\x88\x9A"},                  // heart, notes, sharp s, root
        {"ends in spaces   ", "ends in spaces"},
    };
    // The instruments are replaced rather than added to, so that instrument i holds the name of
    // case i in the check below.
    module.instruments.clear();
    for (const Case& c : cases) {
        XmInstrument instrument;
        instrument.name = c.bytes;
        module.instruments.push_back(instrument);
    }
    writeBytes(dir.file("names.xm"), module.bytes());
    RunResult run = runTool({"info", "names.xm", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    json info = json::parse(run.out);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(info["instruments"][i]["name"], cases[i].shown) << i;
}

// Spaces at the start of a line and an empty line between two others belong to the message; only
// the two empty names at the end go.
TEST_F(InfoTest, TheInstrumentNamesAreTheMessage) {
    XmModule module = describedModule();
    module.instruments.clear();
    for (const char* line : {"  a song", "", "by someone", "", ""}) {
        XmInstrument instrument;
        instrument.name = line;
        module.instruments.push_back(instrument);
    }
    writeBytes(dir.file("m.xm"), module.bytes());
    RunResult run = runTool({"info", "m.xm", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Its lines as the names hold them; the empty ones at its end left out.
    EXPECT_EQ(json::parse(run.out)["message"], "  a song\n\nby someone");
    run = runTool({"info", "m.xm"}, dir.path());
    // The text form puts two spaces before each line: the first line's own two make four, and the
    // empty line becomes two spaces.
    EXPECT_NE(run.out.find("Message (the instrument names):\n    a song\n  \n  by someone\n"), std::string::npos)
        << run.out;
}

TEST_F(InfoTest, SubsongsAreListedWithTheirStartsAndDurations) {
    // Orders 0-1 loop back to 0 (8 rows), order 2 to itself (3 rows), order 3 to itself (5 rows).
    XmModule module = toneModule({128}, 4);
    module.patterns = {XmPattern::fromCells(4, 2, {{0, 0, XmCell{49, 1, 0, 0, 0}}}),
                       XmPattern::fromCells(4, 2, {{3, 1, XmCell{0, 0, 0, 0x0B, 0}}}),
                       XmPattern::fromCells(3, 2, {{2, 1, XmCell{0, 0, 0, 0x0B, 2}}}),
                       XmPattern::fromCells(5, 2, {{4, 1, XmCell{0, 0, 0, 0x0B, 3}}})};
    // Effect 0x0B jumps to the order in its parameter. Played from order 0, the song never gets
    // past order 1, so orders 2 and 3 can be found only by looking for orders that no earlier
    // subsong plays.
    module.orders = {0, 1, 2, 3};
    writeBytes(dir.file("parts.xm"), module.bytes());
    RunResult run = runTool({"info", "parts.xm", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A row lasts 6 * 0.02 = 0.12 s, so 8, 3 and 5 rows make 0.96, 0.36 and 0.6 s. Subsongs are
    // numbered from 1, orders from 0.
    EXPECT_EQ(json::parse(run.out)["subsongs"], json::parse(R"([{"number": 1, "startOrder": 0, "duration": 0.96},
        {"number": 2, "startOrder": 2, "duration": 0.36}, {"number": 3, "startOrder": 3, "duration": 0.6}])"));
    run = runTool({"info", "parts.xm"}, dir.path());
    for (const char* expected : {"Subsongs:       3\n", " 1 from order   0, 0:00.960\n", " 2 from order   2, 0:00.360\n",
                                 " 3 from order   3, 0:00.600\n"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

TEST_F(InfoTest, LoudnessAgreesWithOtherMeasures) {
    struct Measured {
        double integrated, range, truePeak;
    };
    // The demo module is always measured; the two from the corpus join it only where they are
    // present.
    std::vector<std::string> modules = {kDemo};
    for (const char* name : {"music__menu.xm", "mod__intro.xm"}) {
        if (fileExists(corpusDir() + "/" + name)) modules.push_back(corpusDir() + "/" + name);
    }
    // Without ffmpeg the test still checks the text form and the integrated loudness worked out
    // here, and leaves out only the comparison with the filter.
    const bool haveFfmpeg = std::system("ffmpeg -version > /dev/null 2>&1") == 0;
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        RunResult run = runTool({"info", module, "--json", "--loudness"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json loudness = json::parse(run.out)["loudness"];
        const Measured ours{loudness["integrated"], loudness["range"], loudness["truePeak"]};
        RunResult text = runTool({"info", module, "--loudness"});
        char line[128];
        // Built from the JSON figures, so both forms have to report the same measurement, the text
        // rounded to one decimal.
        std::snprintf(line, sizeof line, "Loudness: %.1f LUFS integrated, range %.1f LU, true peak %.1f dBTP\n",
                      ours.integrated, ours.range, ours.truePeak);
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;

        const std::string pass = dir.file("pass.wav");
        // The file name is the same for each module, so from the second one on the render needs
        // --force to replace the last pass.
        ASSERT_EQ(runTool({"render", module, "-o", pass, "--format", "f32", "--force", "-q"}).status, 0);
        // The integrated loudness as worked out here.
        const std::vector<float> frames = floatsOf(rawRenderOf(module));
        EXPECT_NEAR(integratedLoudness(frames, 2, 44100), ours.integrated, 0.1);
        if (!haveFfmpeg) continue;
        // All three as ffmpeg's ebur128 filter measures them.
        const std::string command = "ffmpeg -nostats -hide_banner -i '" + pass +
                                    "' -af ebur128=peak=true -f null - 2>&1 | sed -n '/Summary/,$p'";
        const std::string summary = commandOutput(command);
        Measured theirs{};
        ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("I:"), "I: %lf", &theirs.integrated), 1) << summary;
        ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("LRA:"), "LRA: %lf", &theirs.range), 1) << summary;
        ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("Peak:"), "Peak: %lf", &theirs.truePeak), 1) << summary;
        EXPECT_NEAR(ours.integrated, theirs.integrated, 0.2);
        EXPECT_NEAR(ours.range, theirs.range, 0.2);
        EXPECT_NEAR(ours.truePeak, theirs.truePeak, 0.2);
    }
}

TEST_F(InfoTest, SeveralModulesFoldersAndTheirCodePages) {
    XmModule dos = describedModule();
    // Byte 0xEE is a Greek epsilon in code page 437 and an i with circumflex in Windows-1252, so
    // the name shows which of the two was used.
    dos.name = "Beno\xEEt";
    writeBytes(dir.file("dos.xm"), dos.bytes());
    XmModule windows = dos;
    // The only difference from the first module, so the tracker's name alone has to decide the
    // code page.
    windows.tracker = "MadTracker 2.0";
    mkdir(dir.file("more").c_str(), 0755);
    writeBytes(dir.file("more/windows.xm"), windows.bytes());
    std::vector<uint8_t> cut = dos.bytes();
    cut.resize(100);  // a module by its signature, which ends early
    writeBytes(dir.file("more/bad.xm"), cut);
    writeBytes(dir.file("more/notes.txt"), {'h', 'i'});
    // JSON: one object per line, in the order given (a folder's sorted); what
    // cannot be read is said on standard error and makes the status 1.
    RunResult run = runTool({"info", "dos.xm", "more", "--json"}, dir.path());
    // In sorted order bad.xm comes before windows.xm, so the second object below also proves that
    // a refused module does not stop the ones after it.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tramuxm: more/bad.xm: file ends early"), std::string::npos) << run.err;
    std::vector<json> objects;
    // Each line is parsed by itself, so an object spread over several lines would fail here.
    for (const std::string& line : linesOf(run.out)) objects.push_back(json::parse(line));
    ASSERT_EQ(objects.size(), 2u) << run.out;
    EXPECT_EQ(objects[0]["file"], "dos.xm");
    EXPECT_EQ(objects[0]["codePage"], 437);
    EXPECT_EQ(objects[0]["name"], "Beno\xCE\xB5t");  // Benoεt
    EXPECT_EQ(objects[1]["file"], "more/windows.xm");
    EXPECT_EQ(objects[1]["codePage"], 1252);
    EXPECT_EQ(objects[1]["name"], "Beno\xC3\xAEt");  // Benoît
    // The text says it too, a module after the other.
    RunResult text = runTool({"info", "dos.xm", "more/windows.xm"}, dir.path());
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Code page:      437 (DOS)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Code page:      Windows-1252\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Name:           Beno\xC3\xAEt\n"), std::string::npos) << text.out;
}

// The same rule on a module from the corpus rather than one built here, and on the message rather
// than the song's name. Read as code page 437, the accented letter would come out as the bytes CE
// B5 and not C3 AE.
TEST_F(InfoTest, TheCorpusMadTrackerNameIsWindows1252) {
    const std::string module = corpusDir() + "/Sounds__jeu1.xm";
    if (!fileExists(module)) GTEST_SKIP() << "no corpus at " << corpusDir();
    RunResult run = runTool({"info", module, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json info = json::parse(run.out);
    EXPECT_EQ(info["codePage"], 1252);
    EXPECT_NE(info["message"].get<std::string>().find("Beno\xC3\xAEt Charcosset"), std::string::npos);
}

}  // namespace
}  // namespace tramuxm_cli_test
