// Every seed of the API fuzzer and every input it ever found to crash, leak or
// hang, replayed through the same driver (fuzz/api_driver.h): the control
// bytes say how to play and which calls to make, the driver checks what the
// header promises after each. A broken promise aborts the test, after the
// line that names the input.
//
//   fuzz/corpus/api                 the seeds (fuzz/make_api_seeds.py)
//   tests/hardening/inputs/api      what fuzz_api found
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/api_driver.h"
#include "library/library_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tramuxm_library_test;

TEST(FuzzInputs, ApiInputsKeepTheHeadersPromises) {
    std::vector<fs::path> files;
    for (const char* folder : {"fuzz/corpus/api", "tests/hardening/inputs/api"}) {
        const fs::path path = fs::path(TRAMUXM_SOURCE_DIR) / folder;
        if (!fs::is_directory(path)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "the seed corpus fuzz/corpus/api is missing";
    int loaded = 0;
    for (const fs::path& file : files) {
        std::fprintf(stderr, "replaying %s\n", file.string().c_str());
        const std::vector<uint8_t> bytes = readFile(file.string());
        if (tramuxm_fuzz::runApiInput(bytes.data(), bytes.size())) ++loaded;
    }
    // The seeds include real modules, which load.
    EXPECT_GE(loaded, 5);
}

}  // namespace
