// The building blocks of voice mixing.
//
// A voice is mixed in spans: runs of frames with no loop boundary and no ramp
// end inside them. The span logic (frames to the boundary, ramp set-up and
// bookkeeping, wrapping and reflecting at the boundary) lives in small
// functions here, so that a vectorised mixer can reuse it and replace only the
// per-frame loops. mixVoicesReference is the scalar mixer, the bit-exact
// reference for every other implementation.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

struct Sample;
struct MixerState;

// ---- 32.32 fixed-point position and step -----------------------------------

inline uint64_t voicePosition(const Voice& voice) {
    return (uint64_t{voice.samplePosition} << 32) | voice.samplePositionFraction;
}

inline void storeVoicePosition(Voice& voice, uint64_t position) {
    voice.samplePosition = static_cast<uint32_t>(position >> 32);
    voice.samplePositionFraction = static_cast<uint32_t>(position);
}

// The step as added to the position each frame: negated (two's complement)
// while the voice moves backward.
inline uint64_t signedVoiceStep(const Voice& voice) {
    const uint64_t step = (uint64_t{voice.step} << 32) | voice.stepFraction;
    return voice.direction == kBackward ? 0 - step : step;
}

// Position after `frames` frames from position: each frame clears the lowest
// fraction bit and adds the step.
inline uint64_t positionAfter(uint64_t position, uint64_t step, int32_t frames) {
    if (frames == 0) return position;
    return (position & ~uint64_t{1}) + static_cast<uint64_t>(frames) * (step & ~uint64_t{1}) +
           (step & uint64_t{1});
}

// ---- Spans ------------------------------------------------------------------

constexpr uint64_t kNeverReached = UINT64_MAX;

// Frames after which the voice reaches its boundary: the loop end (at or past
// it) moving forward, the loop start (at or before it) moving backward. 0 when
// the voice is there already; kNeverReached when its step cannot get it there
// (a step of 0 or 2^-32, which each frame's cleared lowest bit cancels).
uint64_t framesToBoundary(const Voice& voice, const Sample& sample);

// The volume ramp of one span.
struct RampSpan {
    int32_t frames;        // ramp frames still to run at the span's start; 0: no ramp
    float increment0;      // gain change per frame, first float
    float increment1;      // second float
    int32_t spanBeforeRamp;  // the span's length before the ramp's end cut it
};

// Continues the voice's running ramp, or starts a new one when a target has
// changed, and shortens span to the ramp's end.
RampSpan beginRampSpan(const MixerState& mixer, Voice& voice, int32_t& span);

// After a span with a ramp: stores the ramp volumes reached and counts the
// ramp down. True when the ramp ended inside the span and cut it short, so the
// voice goes on with a new span and has not reached its boundary.
bool endRampSpan(Voice& voice, RampSpan& ramp, int32_t span, double gain0, double gain1);

// Whether a voice on the sample plays on at its boundary (a forward or
// ping-pong loop) rather than ending there.
bool sampleLoops(const Sample& sample);

// Where only the voice's position and state matter, not its frames (a
// skip): when the ramp running or pending ends within `frames` frames with
// the sample still playing up to its end, puts the voice in the state that
// end leaves (settledSteady) at its present position and returns true. Its
// spans from here move it as they would have moved it through the ramp.
// False, with nothing changed, otherwise: no ramp to run, a longer one, or a
// sample without a loop that ends inside it. A voice `behind` frames behind
// (settled all along, see SkipLag) starts the ramp that many frames on.
bool finishRampAhead(const MixerState& mixer, Voice& voice, int32_t behind, int32_t frames);

// At the boundary: wraps a forward loop, reflects a ping-pong loop, or ends a
// sample without a loop (sample null, position 0). False when the voice ended.
bool crossBoundary(Voice& voice, const Sample& sample);

// A voice with no ramp running or pending, its ramp volumes on its targets:
// every ramp set-up finds nothing to change, and its spans only move it on.
inline bool settledSteady(const Voice& voice) {
    return voice.rampFramesLeft == 0 && voice.targetVolume0 == voice.lastTargetVolume0 &&
           voice.targetVolume1 == voice.lastTargetVolume1 &&
           int64_t{voice.rampVolume0} == int64_t{voice.targetVolume0} * 256 &&
           int64_t{voice.rampVolume1} == int64_t{voice.targetVolume1} * 256;
}

// Moves a voice forward through `frames` frames of a forward loop in one step,
// wrapping as often as it takes: unwrapped, its position after n frames is
// B + n*e + (s & 1); every wrap takes the loop length off the whole part at
// the frame that reaches the loop end, so the position at the end is the
// unwrapped one taken back into the loop (when it got to the loop end at
// all). Only the position changes. False, with nothing changed, when the
// sample does not loop forward, the voice moves backward, or the unwrapped
// position would not fit in 64 bits.
bool moveThroughForwardLoop(Voice& voice, int32_t frames);

// ---- Gains and per-frame loops ----------------------------------------------

// Gain of a voice volume (255 = 1.0), single precision.
inline float steadyGain(int32_t volume) {
    return static_cast<float>(static_cast<double>(volume) * static_cast<double>(1.0f / 255.0f));
}
// Gain of a ramp volume (volume * 256), single precision.
inline float rampGain(int32_t rampVolume) {
    return static_cast<float>(static_cast<double>(rampVolume) * static_cast<double>(1.0f / 256.0f) *
                              static_cast<double>(1.0f / 255.0f));
}
// The ramp volume (volume * 256) nearest to a running gain.
int32_t rampVolumeFromGain(double gain);

// Adds `frames` frames at fixed gains. position and out are advanced.
void mixSteadyFrames(const int16_t* data, uint64_t& position, uint64_t step, float* out,
                     int32_t frames, float gain0, float gain1);
// Adds `frames` frames with gains that change by the increments after every
// frame; the running gains are kept in double precision.
void mixRampedFrames(const int16_t* data, uint64_t& position, uint64_t step, float* out,
                     int32_t frames, double& gain0, double& gain1, float increment0,
                     float increment1);

// ---- Whole voices ------------------------------------------------------------

// Adds one voice (which must have a sample) to `frames` frames from buffer.
void mixVoiceReference(const MixerState& mixer, Voice& voice, float* buffer, int32_t frames);
// Adds the mixer's voices 0..63 to `frames` frames from buffer, span by span,
// frame by frame. Muted voices move on without adding anything.
void mixVoicesReference(MixerState& mixer, float* buffer, int32_t frames);
// Moves one voice on by `frames` frames exactly as mixing it would: the same
// spans, ramps and boundaries, without reading its sample.
void advanceVoice(const MixerState& mixer, Voice& voice, int32_t frames);
