// libFuzzer target: the input is an XM module, read through a host stream and,
// when it loads, played for a bounded number of small blocks.
#include <cstddef>
#include <cstdint>

#include "fuzz/xm_harness.h"
#include "host/kyr_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tramuxm_fuzz::loadAndPlay(data, size);
    return 0;
}
