// libFuzzer target: runs the plug-in's commands in an order taken from the
// input, through the host stand-in with the plug-in library loaded as a host
// loads it. The library's path is built in; TRAMUXM_PLUGIN overrides it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/plugin_driver.h"
#include "host/kyr_layout.h"

namespace {
tramuxm_fuzz::DriverHost* host = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* path = std::getenv("TRAMUXM_PLUGIN");
    if (path == nullptr || path[0] == '\0') path = TRAMUXM_FUZZ_PLUGIN_PATH;
    host = new tramuxm_fuzz::DriverHost;
    if (!host->loadPlugin(path) || host->findClass("TramuXM") == nullptr) {
        std::fprintf(stderr, "fuzz_plugin: cannot load %s: %s\n", path, host->error().c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tramuxm_fuzz::runPluginScript(*host, data, size);
    return 0;
}
