// The per-frame loops of the fast mixer, in one set per instruction set.
//
// The fast mixer runs the same spans as the scalar reference mixer and
// replaces only the loops over a span's frames. Inside a span the position
// moves in closed form: with B the span's start position with its lowest
// fraction bit cleared and e the signed step with its lowest bit cleared,
// frame k interpolates at B + k*e (the lowest bit, which each frame clears
// and the step may set again, never reaches the interpolation). So frames can
// be worked out side by side, every product and sum still rounded exactly
// where the reference rounds it: t, the interpolated point and its product
// with the gain in double precision, each sum stored as a float. Nothing here
// may contract a multiply and an add into one instruction.
#pragma once

#include <cstdint>

namespace {

// One frame at a position: the data interpolated there and added, times each
// gain, into out[0] and out[1]. Each file gets its own copy (an unnamed
// namespace), so the copy compiled for one instruction set is never the one
// another file runs.
inline void mixFrameAt(const int16_t* data, uint64_t position, float* out, double gain0, double gain1) {
    const uint32_t whole = static_cast<uint32_t>(position >> 32);
    const uint32_t fraction = static_cast<uint32_t>(position);
    const double t = static_cast<double>(fraction >> 1) * 0x1p-31;
    const int32_t here = data[whole];
    const int32_t next = data[static_cast<uint64_t>(whole) + 1];
    const double point = static_cast<double>(here) + t * static_cast<double>(next - here);
    out[0] = static_cast<float>(static_cast<double>(out[0]) + point * gain0);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + point * gain1);
}

}  // namespace

// Adds `frames` frames at fixed gains: frame k interpolates the data at
// base + k*advance and adds its products with gain0 and gain1 into out[2k]
// and out[2k+1].
using SteadyFramesLoop = void (*)(const int16_t* data, uint64_t base, uint64_t advance,
                                  float* out, int32_t frames, double gain0, double gain1);

// The same with gains that grow by increment0 and increment1 per frame:
// frame k uses gain0 + k*increment0 and gain1 + k*increment1, each computed as
// one product and one sum. The caller makes sure that these are exact, so that
// they equal the running sums of the reference.
using RampedFramesLoop = void (*)(const int16_t* data, uint64_t base, uint64_t advance,
                                  float* out, int32_t frames, double gain0, double gain1,
                                  double increment0, double increment1);

// The same loops on a planar buffer: the first floats of the frames in one
// array, the second floats in another (frame k at first[k] and second[k]).
// The steady loop skips an array given as null (for a float whose gain is 0,
// where a zero product would change nothing). Planar loops may read and
// write back, unchanged, up to three floats past the frames given: the
// arrays need room for them.
using PlanarSteadyLoop = void (*)(const int16_t* data, uint64_t base, uint64_t advance,
                                  float* first, float* second, int32_t frames, double gain0,
                                  double gain1);
using PlanarRampedLoop = void (*)(const int16_t* data, uint64_t base, uint64_t advance,
                                  float* first, float* second, int32_t frames, double gain0,
                                  double gain1, double increment0, double increment1);
// Between the buffer's frames and the two arrays, bits unchanged. The split
// also tells whether a float is one that a zero product would change (as
// the scan below).
using SplitFrames = bool (*)(const float* frames, int32_t count, float* first, float* second);
// The merge can also scale: each float then becomes the float nearest its
// product with the factor.
using MergeFrames = void (*)(const float* first, const float* second, int32_t count, float* frames,
                             bool scale, float factor);

// True when one of the `count` floats is -0.0 or a NaN: the floats that
// adding a zero product would change.
using ZeroSensitiveScan = bool (*)(const float* floats, int32_t count);

struct FrameLoops {
    const char* name;
    SteadyFramesLoop steady;
    RampedFramesLoop ramped;
    ZeroSensitiveScan zeroSensitive;
    // Planar loops; null where the set has none (it then mixes interleaved).
    PlanarSteadyLoop planarSteady;
    PlanarRampedLoop planarRamped;
    SplitFrames split;
    MergeFrames merge;
};

// The loop sets. The portable one builds everywhere; the others return null
// where the compiler cannot build them or the processor lacks the
// instructions.
const FrameLoops* portableFrameLoops();
const FrameLoops* sse2FrameLoops();
const FrameLoops* avx2FrameLoops();

// The AVX2 loop set as built (null where the compiler could not build it),
// before any check of the processor. Data only, so that nothing compiled for
// AVX2 runs on a processor without it.
extern const FrameLoops* const avx2FrameLoopsIfBuilt;

// True when gain + k*increment is an exact double for every k from 0 to
// frames. The running sums of a ramp (gain, then increment added after every
// frame, each sum rounded) then equal these values, and the ramped loops may
// compute them in closed form.
bool rampIsExact(float gain, float increment, int32_t frames);

// Whether a buffer (one or two arrays of floats) is known to hold no float
// that a zero product would change.
struct ZeroState {
    const float* floats;
    int32_t count;
    const float* moreFloats;  // the second array of a planar buffer, or null
    int32_t moreCount;
    bool known;
    bool safe;

    bool zeroProductsAreNoOps(const FrameLoops& loopSet) {
        if (!known) {
            safe = !loopSet.zeroSensitive(floats, count) &&
                   (moreFloats == nullptr || !loopSet.zeroSensitive(moreFloats, moreCount));
            known = true;
        }
        return safe;
    }
    // After mixing with gains whose products may not be multiples of 2^-149.
    void forget() { known = false; }
};

struct MixerState;

// The loop set a mixer's fast path uses: the best one of this processor unless
// a test or a benchmark picks another. False (and no change) for null.
bool useFrameLoops(MixerState& mixer, const FrameLoops* loops);
const FrameLoops* activeFrameLoops(const MixerState& mixer);
// The best loop set of this processor, chosen once.
const FrameLoops* bestFrameLoops();

// Adds the mixer's voices 0..63 to `frames` frames from buffer with the fast
// loops. The same floats to the bit as mixVoicesReference.
void mixVoicesFast(MixerState& mixer, float* buffer, int32_t frames);

// A whole block mixed planar, for the block renderer: begin splits the block
// once (false: mix the chunks with mixVoices instead), each chunk is mixed
// into the planar copy at its frame offset, and end merges the block back,
// scaled when asked (as scaleFloats would scale it).
bool beginFastBlock(MixerState& mixer, float* buffer, int32_t frames);
void mixVoicesIntoFastBlock(MixerState& mixer, int32_t offset, int32_t frames);
void endFastBlock(MixerState& mixer, float* buffer, int32_t frames, bool scale, float factor);
