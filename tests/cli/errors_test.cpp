// How tramuxm fails: exit status 1 with a one-line message naming the file
// and the reason for files and modules it cannot use; exit status 2 with a
// usage line for bad arguments; no output file in either case. And the help
// and version texts.
#include <gtest/gtest.h>

#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

// One row of the failure table. The arguments go to the tool unchanged with the scratch folder as
// working directory, so file names in them are relative to it. The message is looked up as a
// substring, so a row may give the whole line or just the telling part of a longer usage text.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    int status;
    std::string message;  // expected in standard error
};

class ErrorsTest : public ::testing::Test {
protected:
    // Leaves five entries at the top of the scratch folder: four modules and the folder "nothing".
    // The tests compare the folder's count with 5 after each run to show that no output appeared,
    // so a new fixture file here means changing that number in both of them.
    void SetUp() override {
        writeBytes(dir.file("good.xm"), toneModule({128}).bytes());
        std::vector<uint8_t> wrongSignature = toneModule({128}).bytes();
        // The signature of an XM file is its first 17 bytes, so index 16 is the last of them, a
        // space. Spoiling only this byte shows that the whole signature is compared and not just
        // its words.
        wrongSignature[16] = '_';
        writeBytes(dir.file("signature.xm"), wrongSignature);
        XmModule wide = toneModule({128});
        // One more than the 32 channels that the expected message allows.
        wide.channels = 33;
        writeBytes(dir.file("wide.xm"), wide.bytes());
        std::vector<uint8_t> cut = toneModule({128}).bytes();
        // Long enough to keep the signature whole, so the refusal has to come from the missing
        // data and not from the check that signature.xm fails.
        cut.resize(200);
        writeBytes(dir.file("cut.xm"), cut);
        mkdir(dir.file("nothing").c_str(), 0755);
        // A file that is no module, so the folder is not empty and the tool has to tell modules
        // from other files before it can say that there are none.
        writeBytes(dir.file("nothing/notes.txt"), {'h', 'i'});
    }
    ScratchDir dir;
};

// Through the plug-in, the reason is the library's, whether the tool measures
// the song (no length given) or only asks after the plug-in refused it.
TEST_F(ErrorsTest, ThePluginPathGivesTheSameReasons) {
    const std::pair<std::string, std::string> modules[] = {
        {"missing.xm", "No such file or directory"},
        {"signature.xm", "wrong signature"},
        {"wide.xm", "more than 32 channels"},
        {"cut.xm", "file ends early"},
    };
    for (const auto& [module, reason] : modules) {
        // An empty list adds no option, so the tool has to measure the song first; with --frames
        // 100 it need not. Four modules times two lists give eight runs.
        for (const std::vector<std::string>& length : {std::vector<std::string>{}, {"--frames", "100"}}) {
            SCOPED_TRACE(module + (length.empty() ? "" : " with a length"));
            std::vector<std::string> args = {"render", module, "--via-plugin"};
            args.insert(args.end(), length.begin(), length.end());
            RunResult run = runTool(args, dir.path());
            EXPECT_EQ(run.status, 1);
            // The whole of standard error is compared, so an extra line, such as a second report
            // of the same failure from the plug-in's side, fails the test.
            EXPECT_EQ(run.err, "tramuxm: " + module + ": " + reason + "\n");
            EXPECT_EQ(dir.list().size(), 5u);
        }
    }
}

TEST_F(ErrorsTest, EachFailureHasItsStatusAndMessage) {
    // Limits are tried just outside their range: 344 and 400001 for a rate that may be 345 to
    // 400000, 0 for a block or a loop count that starts at 1. Status 1 rows have sound arguments
    // and fail on a file; status 2 rows fail on the arguments, mostly with a module that would
    // render.
    const std::vector<ErrorCase> cases = {
        {"missing file", {"render", "missing.xm"}, 1, "tramuxm: missing.xm: No such file or directory\n"},
        {"a folder without modules", {"render", "nothing"}, 1, "tramuxm: nothing: no modules in it\n"},
        {"not an XM module", {"render", "signature.xm"}, 1, "tramuxm: signature.xm: wrong signature\n"},
        {"too many channels", {"render", "wide.xm"}, 1, "tramuxm: wide.xm: more than 32 channels\n"},
        {"truncated", {"render", "cut.xm"}, 1, "tramuxm: cut.xm: file ends early\n"},
        {"info on a refused module", {"info", "cut.xm"}, 1, "tramuxm: cut.xm: file ends early\n"},
        {"play of a missing file", {"play", "missing.xm"}, 1, "tramuxm: missing.xm: No such file or directory\n"},
        {"output under a file", {"render", "good.xm", "-o", "good.xm/x.wav"}, 1,
         "tramuxm: good.xm/x.wav: cannot make the folder good.xm: Not a directory\n"},
        {"unknown flag", {"render", "good.xm", "--bogus"}, 2, "usage: tramuxm render"},
        {"rate too low", {"render", "good.xm", "--rate", "344"}, 2, "--rate"},
        {"rate too high", {"render", "good.xm", "--rate", "400001"}, 2, "--rate"},
        {"rate not a number", {"render", "good.xm", "--rate", "fast"}, 2, "tramuxm: --rate: not a whole number: fast\n"},
        {"rate out of range", {"render", "good.xm", "--rate", "12"}, 2, "--rate: must be from 345 to 400000: 12\n"},
        {"a word for --trim", {"render", "good.xm", "--trim", "middle"}, 2, "tramuxm: --trim: middle not in"},
        {"block below 1", {"render", "good.xm", "--block", "0"}, 2, "--block"},
        {"negative volume", {"render", "good.xm", "--volume", "-0.5"}, 2, "--volume"},
        {"negative seconds", {"render", "good.xm", "--seconds", "-1"}, 2, "--seconds"},
        {"no loops", {"render", "good.xm", "--loops", "0"}, 2, "--loops"},
        {"two lengths", {"render", "good.xm", "--seconds", "1", "--frames", "5"}, 2, "excludes"},
        {"unknown format", {"render", "good.xm", "--format", "s8"}, 2, "--format"},
        {"float FLAC", {"render", "good.xm", "-o", "x.flac", "--format", "f32"}, 2, "FLAC"},
        {"unknown extension", {"render", "good.xm", "-o", "x.aiff"}, 2, "x.aiff"},
        {"several modules to one file", {"render", "good.xm", "good.xm", "-o", "x.wav"}, 2, "folder"},
        {"no module", {"render"}, 2, "usage: tramuxm render"},
        {"no command", {}, 2, "usage: tramuxm"},
        {"unknown command", {"mix", "good.xm"}, 2, "tramuxm: no command mix (the commands: render, info, play"},
        {"play takes no frames", {"play", "good.xm", "--frames", "5"}, 2, "usage: tramuxm play"},
        {"info takes one module", {"info"}, 2, "usage: tramuxm info"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = runTool(c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Standard output stays empty on failure, usage texts included, so a caller that pipes
        // rendered audio never gets a message mixed into it.
        EXPECT_EQ(run.out, "");
        if (c.status == 1) {
            // One newline means one line. Status 2 is left out because argument errors may print a
            // usage text of several lines.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        // Nothing written but the modules and the folder set up for the test.
        EXPECT_EQ(dir.list().size(), 5u);
    }
}

// Help that is asked for goes to standard output with status 0, unlike the usage line for bad
// arguments, which goes to standard error with status 2. The texts are searched for names only, so
// their wording and layout can change freely.
TEST_F(ErrorsTest, HelpAndVersion) {
    RunResult help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"render", "info", "play"}) EXPECT_NE(help.out.find(command), std::string::npos);

    RunResult renderHelp = runTool({"render", "--help"});
    EXPECT_EQ(renderHelp.status, 0);
    for (const char* option : {"--output", "--rate", "--block", "--seconds", "--frames", "--loops", "--volume",
                               "--format", "--force", "--quiet", "--jobs", "--plugin"}) {
        EXPECT_NE(renderHelp.out.find(option), std::string::npos) << option;
    }
    // play's help lists its keys.
    RunResult playHelp = runTool({"play", "--help"});
    EXPECT_EQ(playHelp.status, 0);
    for (const char* key : {"space", "left, right", "1 .. 9, 0", "n, p", "q, Ctrl-C"}) {
        EXPECT_NE(playHelp.out.find(key), std::string::npos) << key;
    }
    RunResult version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The version number after the name is not pinned.
    EXPECT_EQ(version.out.rfind("tramuxm ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace tramuxm_cli_test
