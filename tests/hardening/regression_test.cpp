// Every input that a fuzzer ever found to crash, leak or hang, and every seed
// of the fuzzers' corpora, replayed the way the fuzzers run them: XM files are
// loaded through a host stream and played for a bounded number of blocks, with
// the engine's and the mixer's state checked after each block; plug-in command
// scripts run through the host stand-in against the plug-in library. A fault
// aborts the test (the harness prints what broke); the sanitizer build also
// catches stray reads and writes, and LeakSanitizer catches leaks at exit.
//
//   tests/hardening/inputs/xm/      crash inputs of fuzz_xm
//   tests/hardening/inputs/plugin/  crash inputs of fuzz_plugin
//   fuzz/corpus/xm, fuzz/corpus/plugin  the seeds
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/xm_harness.h"
#ifdef TRAMUXM_PLUGIN_PATH
#include "fuzz/plugin_driver.h"
#endif

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const std::vector<std::string>& folders) {
    std::vector<fs::path> files;
    for (const std::string& folder : folders) {
        const fs::path path = fs::path(TRAMUXM_SOURCE_DIR) / folder;
        if (!fs::is_directory(path)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, XmInputsLoadAndPlayWithinTheirSongs) {
    const std::vector<fs::path> files = filesIn({"tests/hardening/inputs/xm", "fuzz/corpus/xm"});
    ASSERT_FALSE(files.empty()) << "the seed corpus fuzz/corpus/xm is missing";
    int loaded = 0;
    for (const fs::path& file : files) {
        // On a fault the harness aborts: this line names the input.
        std::fprintf(stderr, "replaying %s\n", file.string().c_str());
        const std::vector<uint8_t> bytes = readFile(file);
        if (tramuxm_fuzz::loadAndPlay(bytes.data(), bytes.size())) ++loaded;
    }
    // The seeds include real modules, which must load.
    EXPECT_GE(loaded, 5);
}

#ifdef TRAMUXM_PLUGIN_PATH
TEST(FuzzRegressions, PluginCommandScriptsRunCleanly) {
    const std::vector<fs::path> files = filesIn({"tests/hardening/inputs/plugin", "fuzz/corpus/plugin"});
    ASSERT_FALSE(files.empty()) << "the seed corpus fuzz/corpus/plugin is missing";
    tramuxm_fuzz::DriverHost host;
    ASSERT_TRUE(host.loadPlugin(TRAMUXM_PLUGIN_PATH)) << host.error();
    ASSERT_NE(host.findClass("TramuXM"), nullptr);
    for (const fs::path& file : files) {
        std::fprintf(stderr, "replaying %s\n", file.string().c_str());
        const std::vector<uint8_t> bytes = readFile(file);
        tramuxm_fuzz::runPluginScript(host, bytes.data(), bytes.size());
    }
    host.unloadPlugin();
}
#endif

}  // namespace
