// The renderer: plays the context's current song into stereo float frames.
// It cuts every block at the tick boundaries, runs the sequencer's tick there
// and has the mixer mix the frames up to the next boundary with the voices
// as that tick left them, so ticks fall on the same frames whatever the block
// size. After every block it publishes the play position.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

struct PlayContext;

// Adds one block of MIXOUT_BlockSize frames of the current song into buffer.
// Needs a current song, as every call here does.
void renderBlock(PlayContext& context, float* buffer);

// The same, then each float of the block becomes the float nearest its
// product with factor (the render command's volume scaling), in one pass
// where the fast mixer allows.
void renderBlockScaled(PlayContext& context, float* buffer, float factor);

// Renders `frames` frames (any number from 0 up) as renderBlockScaled renders
// a block, scaled when scale is set. With buffer null nothing is mixed: the
// ticks run and every voice moves on exactly as mixing would move it, so that
// rendering on from there gives the frames a render from the start gives.
void renderFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor);

// The same into `frames` frames of +0.0, whatever buffer holds before: the
// frames renderFrames adds to a cleared buffer, without the clearing and
// reading back, scaled in runs (mixer.h). Buffer must not be null.
void renderFreshFrames(PlayContext& context, float* buffer, int32_t frames, const GainRuns& gain);

// Renders as renderFrames renders into buffer (which must not be null), the
// frames scaled in runs, and, in the same pass, each chosen channel's two
// voices alone into its stem, scaled alike (see mixerBeginBlock).
//
// The runs of these two are read when the block's frames are all mixed, so
// the tick observer may add runs while the block renders: each from the
// first frame of its tick.
void renderStems(PlayContext& context, float* buffer, const StemBuffers& stems, int32_t frames,
                 const GainRuns& gain);

// The same as `blocks` calls of renderFrames with buffer null and `frames`
// frames each, in less time: the mixer skips (mixerBeginSkip), and the
// engine catches up each voice it is about to change.
void renderSkipBlocks(PlayContext& context, int32_t frames, int64_t blocks);

// Frames left of the tick that sounds: 0 when the next frame starts a tick.
int32_t renderTickFramesLeft(const PlayContext& context);

// Runs the tick that the next frame starts, if it starts one (else nothing),
// so that what the tick set can be looked at before its frames are mixed: a
// render from there mixes them as it would have.
void renderRunDueTick(PlayContext& context);
