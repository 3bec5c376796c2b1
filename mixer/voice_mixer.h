// Mixing voices into float frames.
#pragma once

#include <cstdint>

// Adds voices 0..63 to `frames` stereo frames starting at buffer.
void mixVoices(float* buffer, int32_t frames);
