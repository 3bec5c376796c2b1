// Arithmetic of the engine's channel values: 32-bit operations that wrap, and
// limits. Periods, volumes and panning can be driven outside their usual
// ranges by effects without limits (portamento down, panning slides); such
// arithmetic wraps like two's complement instead of being undefined.
#pragma once

#include <cstdint>

namespace engine_internal {

inline int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t mul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// The one quotient that overflows (INT32_MIN / -1) gives INT32_MIN.
inline int32_t div32(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? a : a / b; }

inline int32_t atMost(int32_t value, int32_t limit) { return value > limit ? limit : value; }
inline int32_t atLeast(int32_t value, int32_t limit) { return value < limit ? limit : value; }

}  // namespace engine_internal
