// tramuxm info: the texts read from the file's bytes (names, tracker), the
// song's figures, samples, effects used and the duration of one pass, as
// JSON and as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

using nlohmann::json;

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
    lead.name = "Lead\x01";
    XmSample square = squareWave();
    square.name = "square";
    XmSample ramp = XmSample::pcm16({0, 1000, 2000, 3000, 4000, 5000});
    ramp.loop(tramuxm_test::kXmPingPongLoop, 2, 3);
    ramp.name = "ramp";
    ramp.finetune = -16;
    ramp.relativeNote = 12;
    lead.samples = {square, ramp};
    XmInstrument empty;
    empty.name = "Empty";
    module.instruments = {lead, empty};
    return module;
}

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
    EXPECT_EQ(lead["name"], "Lead?");
    ASSERT_EQ(lead["samples"].size(), 2u);
    EXPECT_EQ(lead["samples"][0], json::parse(R"({"name": "square", "length": 32, "loop": "forward", "loopStart": 0,
        "loopLength": 32, "bits": 8, "volume": 64, "finetune": 0, "panning": 128, "relativeNote": 0})"));
    EXPECT_EQ(lead["samples"][1], json::parse(R"({"name": "ramp", "length": 6, "loop": "ping-pong", "loopStart": 2,
        "loopLength": 3, "bits": 16, "volume": 64, "finetune": -16, "panning": 128, "relativeNote": 12})"));
    EXPECT_EQ(info["instruments"][1]["name"], "Empty");
    EXPECT_EQ(info["instruments"][1]["samples"].size(), 0u);

    EXPECT_EQ(info["effects"], json::parse(R"(["8 set panning", "E6 pattern loop", "F set speed / tempo",
        "X1 extra fine portamento up"])"));
    EXPECT_EQ(info["volumeColumnEffects"], json::parse(R"(["set volume", "volume slide down"])"));

    // Rows 0 1 2 1 2 3 4 5 6 7, 6 ticks of 882 frames each.
    EXPECT_EQ(info["rows"], 10);
    EXPECT_DOUBLE_EQ(info["duration"].get<double>(), 10 * 6 * 882 / 44100.0);
    EXPECT_EQ(info["ends"], json::parse(R"({"order": 0, "row": 0})"));
}

TEST_F(InfoTest, TextNamesEverything) {
    writeBytes(dir.file("m.xm"), describedModule().bytes());
    RunResult run = runTool({"info", "m.xm"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected : {"Name:           test module", "Tracker:        tramuxm tests (format version 1.04)",
                                 "Channels:       4", "Song length:    1 orders, restart at 0",
                                 "Frequencies:    linear", "Duration:       0:01.200", "E6 pattern loop", "Lead?",
                                 "square", "ping-pong 2+3", "Empty"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

TEST_F(InfoTest, TextsBeyondTheEndOfAShortFileAreEmpty) {
    // The reader takes a file that ends inside its sample data; so does info,
    // with whatever names the bytes still hold.
    std::vector<uint8_t> bytes = describedModule().bytes();
    XmModule withoutEmpty = describedModule();
    withoutEmpty.instruments.pop_back();
    bytes.resize(withoutEmpty.bytes().size() - 4);  // into the last sample's data
    writeBytes(dir.file("short.xm"), bytes);
    RunResult run = runTool({"info", "short.xm", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    json info = json::parse(run.out);
    EXPECT_EQ(info["instruments"][0]["name"], "Lead?");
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
    EXPECT_EQ(info["ends"], json::parse(R"({"order": 5, "row": 0})"));
    EXPECT_NEAR(info["duration"].get<double>(), 96.4, 0.1);
}

}  // namespace
}  // namespace tramuxm_cli_test
