// Mixing voices into float frames.
#pragma once

#include <cstdint>

// Adds voices 0..63 to `frames` stereo frames starting at buffer.
void mixVoices(float* buffer, int32_t frames);

// Which mixer mixVoices runs. Both give the same floats to the bit: Fast (the
// default) works out several frames at once with the processor's vector
// instructions; Reference is the plain scalar mixer, kept to check it.
enum class MixerPath { Fast, Reference };  // zero, the state at start-up, is Fast
void setMixerPath(MixerPath path);
MixerPath mixerPath();
