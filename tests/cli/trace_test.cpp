// tramuxm trace: every tick of a pass with what each channel plays, the same
// whatever the block size, from a time or a row as in a trace from the start;
// and scripts/trace_diff.py, which names the first tick and field where two
// traces part (a planted difference, a changed module, a trace cut short).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

using nlohmann::json;

// An absolute path, so fileExists can test for it before a diff test runs and the shell does not
// search PATH; without it those tests skip instead of failing.
constexpr const char* kPython = "/usr/bin/python3";

// json::parse throws on a line that is not JSON, so stray text in a trace fails the calling test
// instead of being dropped.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    for (const std::string& line : linesOf(text)) lines.push_back(json::parse(line));
    return lines;
}

// dump() writes keys in sorted order while the tool prints note before instrument, so even
// unchanged ticks come out as different text. The diff can only find them equal by comparing
// parsed values.
std::string joinLines(const std::vector<json>& lines) {
    std::string text;
    for (const json& line : lines) text += line.dump() + "\n";
    return text;
}

// scripts/trace_diff.py on two traces: its exit status and what it printed.
RunResult traceDiff(const ScratchDir& dir, const std::string& oldTrace, const std::string& newTrace) {
    // The temporary stream closes at the end of the statement, so the trace is on disk before the
    // script starts. A later call with the same directory overwrites both files.
    std::ofstream(dir.file("old.jsonl")) << oldTrace;
    std::ofstream(dir.file("new.jsonl")) << newTrace;
    // The single quotes keep spaces in a path from splitting it. Stderr joins stdout, so a Python
    // error shows up in the failure message.
    const std::string command = std::string(kPython) + " " TRAMUXM_SOURCE_DIR "/scripts/trace_diff.py '" +
                                dir.file("old.jsonl") + "' '" + dir.file("new.jsonl") + "' 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads up to end of file before pclose, which waits for the script; closing earlier could
    // break the pipe while it still prints.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, got);
    const int status = pclose(pipe);
    // A script killed by a signal gives -1, which no exit status (0 to 255) can equal, so it never
    // passes for agreement, a difference or bad input.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(TraceCommand, ShowsEveryTickOfAPassWithWhatEachChannelPlays) {
    ScratchDir dir;
    XmModule module = toneModule({128}, 4);
    // Row 3 holds an effect beyond Z (35), which plays as none.
    module.patterns[0] = XmPattern::fromCells(4, 2, {{0, 0, XmCell{49, 1, 0x30, 0, 0}}, {2, 1, XmCell{53, 1, 0, 0xA, 0x02}},
                                                      {3, 1, XmCell{0, 0, 0, 36, 0x12}}});
    writeBytes(dir.file("tone.xm"), module.bytes());

    const RunResult run = runTool({"trace", dir.file("tone.xm"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> ticks = jsonLines(run.out);
    // Four rows at speed 6 give 24 ticks.
    ASSERT_EQ(ticks.size(), 4u * 6u);
    for (size_t k = 0; k < ticks.size(); ++k) {
        const json& tick = ticks[k];
        SCOPED_TRACE(tick.dump());
        // At 44100 Hz and 125 BPM a tick lasts 5 * 44100 / (2 * 125) = 882 frames, so the last
        // one, k = 23, starts at frame 20286.
        EXPECT_EQ(tick["frame"], int64_t(k) * 882);
        EXPECT_EQ(tick["row"], k / 6);
        EXPECT_EQ(tick["tick"], k % 6);
        // The second channel has neither a cell nor a voice until its note on row 2, tick 12 of
        // the pass, and is left out of the list until then.
        ASSERT_EQ(tick["channels"].size(), k >= 12 ? 2u : 1u);
        const json& first = tick["channels"][0];
        EXPECT_EQ(first["channel"], 1);
        EXPECT_EQ(first["sounding"], true);
        EXPECT_EQ(first["note"], 49);
        // Volume column 0x30 sets volume 0x30 - 0x10 = 0x20.
        EXPECT_EQ(first["volume"], 0x20);
        EXPECT_EQ(first.contains("cell"), k == 0) << "a cell on its row's first tick";
        if (k >= 12) {
            const json& second = tick["channels"][1];
            EXPECT_EQ(second["note"], 53);
            // A02 slides the volume down by 2 on every tick of its row after the first.
            EXPECT_EQ(second["volume"], k < 18 ? 64 - 2 * int(k - 12) : 54);
        }
    }
    // The cell keeps the raw volume byte 0x30, unlike the channel's playing volume of 0x20.
    EXPECT_EQ(ticks[0]["channels"][0]["cell"], json({{"note", 49}, {"instrument", 1}, {"volume", 0x30}, {"effect", 0},
                                                      {"parameter", 0}}));

    // Thirteen ticks are rows 0 and 1 in full (12) and the first tick of row 2, just enough to
    // print the E-4 cell.
    const RunResult text = runTool({"trace", dir.file("tone.xm"), "--ticks", "13"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("order 0 (pattern 0) row 0 tick 0  frame 0"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("C-4 01 30 ...  C-4"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("E-4 01 .. A02  E-4"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("row 2 tick 1"), std::string::npos) << "13 ticks only";
    const RunResult stray = runTool({"trace", dir.file("tone.xm"), "--from-position", "0:3", "--ticks", "1"});
    ASSERT_EQ(stray.status, 0) << stray.err;
    EXPECT_NE(stray.out.find("  2 ... .. .. ???  E-4"), std::string::npos) << stray.out;
}

TEST(TraceCommand, IsTheSameForAnyBlockSizeAndFromATimeOrARow) {
    const RunResult whole = runTool({"trace", kDemo, "--json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // 77 does not divide 882, so ticks fall inside blocks: the second one lies 35 frames into the
    // twelfth block.
    const RunResult small = runTool({"trace", kDemo, "--json", "--block", "77"});
    ASSERT_EQ(small.status, 0) << small.err;
    // Compared as a plain bool, so a failure does not print two whole traces.
    EXPECT_TRUE(whole.out == small.out) << "voices move the same in any blocks";

    std::vector<json> ticks = jsonLines(whole.out);
    ASSERT_GT(ticks.size(), 300u);
    struct Case {
        std::vector<std::string> from;
        size_t first;  // the tick of the whole trace it starts at
    } cases[] = {{{"--from-position", "1:16"}, 0}, {{"--from", "5.5"}, 0}};
    // Order 1, row 16, tick 0; 5.5 s: the first tick that starts at or after frame 242550.
    for (size_t k = 0; k < ticks.size(); ++k) {
        // Zero means not found yet, so the first match is kept if the row plays again. This works
        // because neither start is tick 0, which the assertion on c.first below confirms.
        if (cases[0].first == 0 && ticks[k]["order"] == 1 && ticks[k]["row"] == 16 && ticks[k]["tick"] == 0) {
            cases[0].first = k;
        }
        if (cases[1].first == 0 && ticks[k]["frame"] >= 242550) cases[1].first = k;
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.from[0] + " " + c.from[1]);
        ASSERT_GT(c.first, 0u);
        const RunResult from = runTool({"trace", kDemo, "--json", c.from[0], c.from[1], "--ticks", "50"});
        ASSERT_EQ(from.status, 0) << from.err;
        std::vector<json> part = jsonLines(from.out);
        ASSERT_EQ(part.size(), 50u);
        for (size_t k = 0; k < part.size(); ++k) {
            json expected = ticks[c.first + k];
            // The index counts from the first tick printed, so it is renumbered from 0; the frame
            // and all other fields must keep their values from the whole trace. The edit is made
            // on a copy, leaving ticks intact for the next case.
            expected["index"] = k;
            ASSERT_EQ(part[k], expected) << "tick " << k;
        }
    }
}

TEST(TraceCommand, TheDiffNamesTheFirstTickAndFieldThatMoved) {
    if (!fileExists(kPython)) GTEST_SKIP() << "no " << kPython;
    ScratchDir dir;
    const RunResult run = runTool({"trace", kDemo, "--json", "--ticks", "400"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> ticks = jsonLines(run.out);
    ASSERT_EQ(ticks.size(), 400u);

    RunResult same = traceDiff(dir, run.out, run.out);
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_NE(same.out.find("the traces agree: 400 ticks"), std::string::npos) << same.out;

    // A planted difference in the period of a sounding channel at tick 250,
    // and a later one that must not be named.
    std::vector<json> planted = ticks;
    // A reference, so the edit lands in planted while ticks keeps the original values for the
    // expected message.
    json& channel = planted[250]["channels"][0];
    const int period = channel["period"];
    channel["period"] = period + 1;
    planted[300]["bpm"] = 99;
    const json& at = ticks[250];
    std::ostringstream expected;
    expected << "trace tick 250, order " << at["order"] << " row " << at["row"] << " tick " << at["tick"] << " (frame "
             << at["frame"] << "): channel " << channel["channel"] << " period: " << period << " -> " << period + 1;
    RunResult moved = traceDiff(dir, run.out, joinLines(planted));
    EXPECT_EQ(moved.status, 1);
    // The whole output is compared, so a mention of the bpm at tick 300 would fail here.
    EXPECT_EQ(moved.out, expected.str() + "\n");

    // The cut trace holds ticks 0 to 122, so 123 is the first that just the old trace has.
    RunResult cut = traceDiff(dir, run.out, joinLines(std::vector<json>(ticks.begin(), ticks.begin() + 123)));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("trace tick 123: the old trace goes on"), std::string::npos) << cut.out;

    // Unreadable input exits with 2, apart from 1 for traces that differ.
    EXPECT_EQ(traceDiff(dir, run.out, "{not json\n").status, 2);
}

TEST(TraceCommand, OfAChangedModuleTheDiffNamesTheRowThatChanged) {
    if (!fileExists(kPython)) GTEST_SKIP() << "no " << kPython;
    ScratchDir dir;
    XmModule before = toneModule({128}, 8);
    XmModule after = before;
    // Row 0 repeats the note the module already plays, so the traces agree until the new cell on
    // row 5.
    after.patterns[0] = XmPattern::fromCells(8, 2, {{0, 0, XmCell{49, 1, 0, 0, 0}}, {5, 0, XmCell{0, 0, 0x20, 0, 0}}});
    writeBytes(dir.file("before.xm"), before.bytes());
    writeBytes(dir.file("after.xm"), after.bytes());
    const RunResult a = runTool({"trace", dir.file("before.xm"), "--json"});
    const RunResult b = runTool({"trace", dir.file("after.xm"), "--json"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const RunResult diff = traceDiff(dir, a.out, b.out);
    EXPECT_EQ(diff.status, 1);
    // Row 5 starts at tick 5 * 6 = 30, frame 30 * 882 = 26460. The old trace has no cell there,
    // which the diff shows as null. The new cell also sets the volume to 0x20 - 0x10 = 16, but the
    // report stops at the first field that differs.
    EXPECT_EQ(diff.out, "trace tick 30, order 0 row 5 tick 0 (frame 26460): channel 1 cell: null -> "
                        "{\"note\": 0, \"instrument\": 0, \"volume\": 32, \"effect\": 0, \"parameter\": 0}\n");
}

TEST(TraceCommand, RefusesWhatItCannotTrace) {
    ScratchDir dir;
    writeBytes(dir.file("text.xm"), {'h', 'e', 'l', 'l', 'o'});
    // Status 2 is for arguments that are malformed or do not go together, 1 for well-formed ones
    // that cannot be met: 200:0 parses, but the demo has no such order.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"trace", dir.file("missing.xm")}, 1, "No such file or directory"},
        {{"trace", dir.file("text.xm")}, 1, "wrong signature"},
        {{"trace", kDemo, "--from", "x"}, 2, "M:SS"},
        {{"trace", kDemo, "--from-position", "1:2:3"}, 2, "ORDER:ROW"},
        {{"trace", kDemo, "--from", "1", "--from-position", "1:0"}, 2, "usage: tramuxm trace"},
        {{"trace", kDemo, "--from-position", "200:0"}, 1, "--from-position 200:0"},
        {{"trace", kDemo, "--ticks", "0"}, 2, "usage: tramuxm trace"},
    };
    for (const Case& c : cases) {
        const RunResult run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A refusal leaves stdout empty, so a program reading the trace gets no partial output.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

}  // namespace
}  // namespace tramuxm_cli_test
