// Rendered float frames to little-endian 16-bit, 24-bit or 32-bit float
// samples, in one pass that can also swap the mixer's channel order (the
// share toward pan 255 first) to left first.
//
// The integer samples are exactly those that libsndfile writes for raw
// integer output with clipping on: the float times 2^31, rounded to the
// nearest 32-bit integer (ties to even; 1.0 and above give the largest, -1.0
// and below and NaN the smallest), of which the upper 16 or 24 bits are kept.
#pragma once

#include <cstddef>
#include <cstdint>

// One float at full scale 1.0 as a 32-bit integer sample, clipped as above.
int32_t pcm32(float value);
inline int16_t pcm16(float value) { return static_cast<int16_t>(pcm32(value) >> 16); }
inline int32_t pcm24(float value) { return pcm32(value) >> 8; }

// `frames` frames of two floats into out: 4, 6 or 8 bytes per frame. With
// swapped set, the two floats of each frame trade places. With clear set, the
// floats are set to +0.0 once read (for a block that is to be mixed into
// again).
void framesToPcm16(float* frames, size_t count, bool swapped, bool clear, uint8_t* out);
void framesToPcm24(float* frames, size_t count, bool swapped, bool clear, uint8_t* out);
void framesToFloat32(float* frames, size_t count, bool swapped, bool clear, uint8_t* out);

// The 16-bit and float conversions run the vector loops of the processor's
// loop set (FrameLoops::pcm16 and float32 in mixer/voice_kernels.h). These
// are the same without vector instructions: the portable set's, and those
// with which the vector loops finish the last frames.
void framesToPcm16Portable(float* frames, size_t count, bool swapped, bool clear, uint8_t* out);
void framesToFloat32Portable(float* frames, size_t count, bool swapped, bool clear, uint8_t* out);

