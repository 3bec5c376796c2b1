// Written by scripts/make-tables.py: do not edit; rerun the script.
//
// The engine's sines and powers of two as the integers it keeps: each entry is
// the engine's formula truncated as the engine truncates it, with the sine or
// the power rounded correctly to double. No libm is called at play time, so
// every C runtime plays the same bits.
#pragma once

#include <cstdint>

namespace engine_tables {

// |sin(2 * phase * 0.049087375)| * 256, truncated, for the vibrato and tremolo
// phase read as an unsigned byte (phase -1 is entry 255).
extern const int16_t kVibratoSine[256];

// sin(phase * (double)0.024543688f) * 64, truncated, for auto-vibrato phases
// 0 to 255.
extern const int8_t kAutoVibratoSine[256];

// The two exponents take 1/768 and 1/12 rounded to single precision. Both lie
// a little above the exact value, so whole octaves land a hair above the power
// of two and survive the truncation (period 3840 gives 16726 Hz, not 16725).
//
// trunc(8363 * 2^(n * (float)(1/768))) for n = 4608 - period + periodOffset
// from kLinearFrequencyFirst to kLinearFrequencyLast; below them the frequency
// is 0, above them it saturates to 2147483647.
constexpr int32_t kLinearFrequencyFirst = -10006;
constexpr int32_t kLinearFrequencyLast = 13801;
extern const int32_t kLinearFrequencies[23808];

// trunc(13.375 * 2^(s * (float)(1/12))) for s semitones below the top note
// from kAmigaPeriodFirst to kAmigaPeriodLast; below them 0, above them
// 2147483647.
constexpr int32_t kAmigaPeriodFirst = -44;
constexpr int32_t kAmigaPeriodLast = 327;
extern const int32_t kAmigaPeriods[372];

}  // namespace engine_tables
