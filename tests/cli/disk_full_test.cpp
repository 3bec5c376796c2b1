// A full disk while rendering: every output format and standard output fail
// with the system's reason and exit 1, and leave neither a file under the
// final name nor a temporary one; in a batch the modules that fit are
// written whole and those that do not leave nothing. The disk fills by a file
// size limit (writes past it fail with EFBIG), by /dev/full, and, where the
// test may mount one, by a small tmpfs.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "cli_support.h"

namespace tramuxm_cli_test {
namespace {

constexpr long kLimit = 32 * 1024;

class DiskFull : public ::testing::Test {
protected:
    void write(const std::string& name, uint16_t rows) { writeBytes(dir.file(name), toneModule({64, 192}, rows).bytes()); }
    ScratchDir dir;
};

long framesIn(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    sf_close(file);
    return long(info.frames);
}

void expectNoVagueReason(const std::string& err) {
    for (const char* vague : {"No Error", "internal error", "Unspecified"}) {
        EXPECT_EQ(err.find(vague), std::string::npos) << err;
    }
}

TEST_F(DiskFull, EveryFormatFailsWithTheSystemsReasonAndLeavesNothing) {
    write("tone.xm", 4);
    const std::string reason = std::strerror(EFBIG);
    const std::vector<std::vector<std::string>> cases = {
        {"-o", "x.wav"},
        {"-o", "x.wav", "--format", "s24"},
        {"-o", "x.wav", "--format", "f32"},
        {"-o", "x.wav", "--channels", "1"},
        {"-o", "x.flac"},
        {"-o", "x.flac", "--format", "s24"},
        {"-o", "x.raw"},
        {"-o", "x.raw", "--format", "s16"},
        {"-o", "x.ogg"},
        {"-o", "x.opus"},
        {"-o", "x.mp3"},
        {"-o", "x.wav", "--stems"},
        {"-o", "x.flac", "--stems", "--trim"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::string label;
        for (const std::string& o : options) label += o + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> args = {"render", "tone.xm", "--seconds", "20", "-q"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult run = runTool(args, dir.path(), {}, kLimit);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(": " + reason), std::string::npos) << run.err;
        expectNoVagueReason(run.err);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"tone.xm"});
    }
    // Within the limit the same renders succeed.
    const RunResult fits = runTool({"render", "tone.xm", "--frames", "2000", "-o", "x.mp3"}, dir.path(), {}, kLimit);
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_TRUE(fileExists(dir.file("x.mp3")));
}

TEST_F(DiskFull, AFileSizeLimitIsAFailureNotADeathWithTheTemporaryLeft) {
    // The shell's ulimit leaves SIGXFSZ at its default, which kills.
    write("tone.xm", 4);
    const std::string command = "cd '" + dir.path() + "' && (ulimit -f 64; '" + kTool +
                                "' render tone.xm --seconds 20 -o x.wav 2>err.txt; echo $? > status.txt)";
    commandOutput(command);
    EXPECT_EQ(readText(dir.file("status.txt")), "1\n");
    EXPECT_NE(readText(dir.file("err.txt")).find(std::string("x.wav: ") + std::strerror(EFBIG)), std::string::npos)
        << readText(dir.file("err.txt"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"err.txt", "status.txt", "tone.xm"}));
}

TEST_F(DiskFull, StandardOutputOnAFullDevice) {
    write("tone.xm", 4);
    const std::string errFile = dir.file("err.txt");
    const std::string command = "cd '" + dir.path() + "' && '" + kTool + "' render tone.xm -o - --seconds 5 >/dev/full 2>'" +
                                errFile + "'; echo $?";
    EXPECT_EQ(commandOutput(command), "1\n");
    const std::string err = readText(errFile);
    EXPECT_NE(err.find(std::string("-: ") + std::strerror(ENOSPC)), std::string::npos) << err;
    expectNoVagueReason(err);
}

TEST_F(DiskFull, ABatchKeepsTheModulesThatFitWholeAndNothingOfTheOthers) {
    // Eight loops of 2 rows: 84672 frames, 339 KB as 16-bit WAV (FLAC packs
    // the square wave into far less); of 64 rows: 10.8 MB, 8 times that as
    // raw floats. The limit lets the short ones through and stops the long.
    for (const char* name : {"s1.xm", "s2.xm"}) write(name, 2);
    for (const char* name : {"l1.xm", "l2.xm", "l3.xm"}) write(name, 64);
    for (const char* type : {"wav", "flac", "raw"}) {
        SCOPED_TRACE(type);
        ScratchDir out;
        const RunResult run = runTool({"render", "s1.xm", "l1.xm", "s2.xm", "l2.xm", "l3.xm", "-j", "3", "-q", "-o",
                                       out.path(), "--output-type", type, "--loops", "8"},
                                      dir.path(), {}, 2 * 1024 * 1024);
        EXPECT_EQ(run.status, 1) << run.err;
        for (const char* name : {"l1", "l2", "l3"}) {
            EXPECT_NE(run.err.find(name + std::string(".") + type + ": " + std::strerror(EFBIG)), std::string::npos)
                << run.err;
        }
        expectNoVagueReason(run.err);
        EXPECT_EQ(out.list(), (std::vector<std::string>{std::string("s1.") + type, std::string("s2.") + type}));
        if (std::string(type) != "raw") {
            EXPECT_EQ(framesIn(out.file(std::string("s1.") + type)), 8 * 2 * 6 * 882);
            EXPECT_EQ(framesIn(out.file(std::string("s2.") + type)), 8 * 2 * 6 * 882);
        } else {
            EXPECT_EQ(readText(out.file("s1.raw")).size(), size_t(8 * 8 * 2 * 6 * 882));
        }
    }
}

TEST_F(DiskFull, ASmallFilesystemGivesNoSpaceLeft) {
    const std::string mountPoint = dir.file("small");
    mkdir(mountPoint.c_str(), 0755);
    if (geteuid() != 0 || mount("tramuxm-test", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    for (const char* name : {"l1.xm", "l2.xm", "l3.xm"}) write(name, 64);
    for (const char* type : {"wav", "flac", "mp3"}) {
        SCOPED_TRACE(type);
        const RunResult run = runTool(
            {"render", "l1.xm", "l2.xm", "l3.xm", "-j", "3", "-q", "--loops", "16", "-o", "small", "--output-type", type},
            dir.path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(std::string(": ") + std::strerror(ENOSPC)), std::string::npos) << run.err;
        expectNoVagueReason(run.err);
        // What is left is whole, and no temporary file.
        for (const std::string& name : listFolder(mountPoint)) {
            EXPECT_NE(name[0], '.') << name;
            EXPECT_NEAR(framesIn(mountPoint + "/" + name), 16 * 64 * 6 * 882, 2000) << name;  // MP3 pads
        }
        commandOutput("rm -f '" + mountPoint + "'/*");
    }
    umount(mountPoint.c_str());
}

}  // namespace
}  // namespace tramuxm_cli_test
