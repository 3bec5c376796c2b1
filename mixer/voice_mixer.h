// Mixing voices into float frames.
#pragma once

#include <cstdint>

struct MixerState;

// Adds the mixer's voices 0..63 to `frames` stereo frames starting at buffer,
// on the mixer's path. Muted voices move on without adding anything.
void mixVoices(MixerState& mixer, float* buffer, int32_t frames);

// Moves voices 0..63 on by `frames` frames exactly as mixing them would, without
// reading their samples or writing any output.
void advanceVoices(MixerState& mixer, int32_t frames);

// Adds only the voices among `chosen` (bit n: voice n) to `frames` frames
// from buffer, on the mixer's path, and leaves every other voice as it is.
// Never touches the fast mixer's planar block. zeroed: the frames are all
// +0.0 so far (which spares the fast mixer a look at them).
void mixChosenVoices(MixerState& mixer, float* buffer, int32_t frames, uint64_t chosen, bool zeroed = false);
