// The tool writes the recorded floats: every row of the golden renders,
// rendered with `tramuxm render --format f32 -o -` through the library (the
// default) and through the plug-in and the host stand-in (--via-plugin),
// hashes to the recorded value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/golden_renders.h"

namespace {

using namespace tramuxm_test::golden;
using namespace tramuxm_cli_test;
using tramuxm_test::Sha256;

// The SHA-256 of what the tool writes for the row, or what went wrong.
std::string renderWithTool(const GoldenRow& row, bool viaPlugin) {
    char volume[32];
    std::snprintf(volume, sizeof volume, "%.9g", double(row.volume));
    const std::string command = kTool + " render '" + corpusDir() + "/" + row.module + "' --rate " +
                                std::to_string(row.rate) + " --block " + std::to_string(row.block) + " --volume " +
                                volume + " --frames " + std::to_string(row.frames) + " --format f32 -o - -q" +
                                (viaPlugin ? " --via-plugin" : "");
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run " + command;
    Sha256 hash;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) hash.update(buffer, got);
    const int status = pclose(pipe);
    if (status != 0) return "exit status " + std::to_string(status) + " of " + command;
    return hash.hexDigest();
}

class ToolGoldenRenders : public ::testing::TestWithParam<bool> {};

TEST_P(ToolGoldenRenders, EveryRowHashesToItsRecordedDigest) {
    struct stat info {};
    if (stat(goldenPath().c_str(), &info) != 0) GTEST_SKIP() << "no golden renders at " << goldenPath();
    if (stat(corpusDir().c_str(), &info) != 0) GTEST_SKIP() << "no corpus at " << corpusDir();
    const bool viaPlugin = GetParam();
    const std::vector<GoldenRow> rows = readGoldenRows();
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string> digests =
        forEachRowInThreads(rows, [viaPlugin](const GoldenRow& row) { return renderWithTool(row, viaPlugin); });
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(digests[i], rows[i].sha256) << rows[i].line;
}

INSTANTIATE_TEST_SUITE_P(Paths, ToolGoldenRenders, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& path) {
                             return path.param ? "ThroughThePlugin" : "ThroughTheLibrary";
                         });

}  // namespace
