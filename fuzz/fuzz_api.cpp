// libFuzzer target: the library's C API as a program uses it. The first 16
// bytes of the input say how to play (rate, block size, volume, repeats) and
// what to do, call by call (render, seek, mute, read the song); the rest is
// the module, loaded from memory (api_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/api_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tramuxm_fuzz::runApiInput(data, size);
    return 0;
}
