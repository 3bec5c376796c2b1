/*
 * Turns interleaved stereo floats into packed little-endian bytes. The 16-bit and float entry
 * points go through the loop set chosen for the processor, while 24-bit output always takes the
 * scalar route. The scalar versions share one frame walker, which picks the channel order and
 * clears, and differ only in the bytes their callback stores.
 */
#include "mixer/pcm_conversion.h"

#include <cmath>
#include <cstring>

#include "mixer/voice_kernels.h"

namespace {

inline void putLittle16(uint8_t* out, int32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

// Keeps the low three bytes, so a negative value stays in two's complement: -8388608 is stored as
// 00 00 80.
inline void putLittle24(uint8_t* out, int32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
}

inline void putLittle32(uint8_t* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out[0] = uint8_t(bits);
    out[1] = uint8_t(bits >> 8);
    out[2] = uint8_t(bits >> 16);
    out[3] = uint8_t(bits >> 24);
}

}  // namespace

int32_t pcm32(float value) {
    // NaN fails both range comparisons below, so it must be caught before the rounding.
    if (std::isnan(value)) return INT32_MIN;
    const double scaled = static_cast<double>(value) * 2147483648.0;
    // Both limits are tested in double, before rounding, so the result of lrint fits in 32 bits.
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::lrint(scaled));
}

// The vector loops are those of the processor's loop set (chosen once, with
// the mixer's); they finish with the portable loops below.
void framesToPcm16(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    bestFrameLoops()->pcm16(frames, count, swapped, clear, out);
}

void framesToFloat32(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    bestFrameLoops()->float32(frames, count, swapped, clear, out);
}

namespace {

// Each frame's floats, left (the second float, where swapped) and right, to
// write(frame, left, right), then cleared when asked.
template <typename Write>
inline void eachFrame(float* frames, size_t count, bool swapped, bool clear, Write write) {
    for (size_t f = 0; f < count; ++f) {
        write(f, frames[2 * f + (swapped ? 1 : 0)], frames[2 * f + (swapped ? 0 : 1)]);
        // Clearing must follow the write, which has by then received both floats by value.
        if (clear) frames[2 * f] = frames[2 * f + 1] = 0.0f;
    }
}

}  // namespace

void framesToPcm16Portable(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    // For example, 0.5 scales to 2^30, and its upper half 16384 is stored as 00 40.
    eachFrame(frames, count, swapped, clear, [out](size_t f, float left, float right) {
        putLittle16(out + 4 * f, pcm16(left));
        putLittle16(out + 4 * f + 2, pcm16(right));
    });
}

void framesToPcm24(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    eachFrame(frames, count, swapped, clear, [out](size_t f, float left, float right) {
        putLittle24(out + 6 * f, pcm24(left));
        putLittle24(out + 6 * f + 3, pcm24(right));
    });
}

void framesToFloat32Portable(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    eachFrame(frames, count, swapped, clear, [out](size_t f, float left, float right) {
        putLittle32(out + 8 * f, left);
        putLittle32(out + 8 * f + 4, right);
    });
}
