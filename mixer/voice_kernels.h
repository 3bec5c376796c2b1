// The per-frame loops of the fast mixer, in one set per instruction set, with
// the other loops over a block's floats (scaling, conversion to samples) that
// the same instruction set runs, so that one choice serves them all.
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

#include <cstddef>
#include <cstdint>
#include <cstring>

// The scalar steps below are shared by every loop set and by the reference
// mixer. Each file gets its own copy (an unnamed namespace), so the copy
// compiled for one instruction set is never the one another file runs.
namespace {

// The data interpolated linearly at a 32.32 position: the point at its whole
// part plus t times the difference to the next, in double precision.
inline double interpolatedPoint(const int16_t* data, uint64_t position) {
    const uint32_t whole = static_cast<uint32_t>(position >> 32);
    const uint32_t fraction = static_cast<uint32_t>(position);
    const double t = static_cast<double>(fraction >> 1) * 0x1p-31;
    const int32_t here = data[whole];
    const int32_t next = data[static_cast<uint64_t>(whole) + 1];
    return static_cast<double>(here) + t * static_cast<double>(next - here);
}

// A float plus a point times a gain: the product and the sum in double
// precision, the sum stored as a float.
inline float addProduct(float sum, double point, double gain) {
    return static_cast<float>(static_cast<double>(sum) + point * gain);
}

// One frame at a position: the data interpolated there and added, times each
// gain, into out[0] and out[1].
inline void mixFrameAt(const int16_t* data, uint64_t position, float* out, double gain0, double gain1) {
    const double point = interpolatedPoint(data, position);
    out[0] = addProduct(out[0], point, gain0);
    out[1] = addProduct(out[1], point, gain1);
}

// The point at the position's whole part and the one after it, as one
// little-endian 32-bit word: the first in the low half (for the vector loops,
// which take the word apart in their lanes).
inline int32_t pointPair(const int16_t* data, uint64_t position) {
    int32_t pair;
    std::memcpy(&pair, data + static_cast<uint32_t>(position >> 32), sizeof pair);
    return pair;
}

// The floats that adding a zero product would change: -0.0 (it turns into
// +0.0) and NaNs (a signalling one comes out quiet), by their bits.
inline bool zeroSensitiveBits(uint32_t bits) {
    return bits == 0x80000000u || (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

inline bool zeroSensitiveFloats(const float* floats, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof floats[i], "32-bit floats");
        std::memcpy(&bits, floats + i, sizeof bits);
        if (zeroSensitiveBits(bits)) return true;
    }
    return false;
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

// Multiplies `count` floats by factor, each becoming the float nearest its
// product (the render command's volume scaling).
using ScaleFloatsLoop = void (*)(float* values, int32_t count, float factor);

// Rendered frames to little-endian samples (see mixer/pcm_conversion.h, whose
// functions run these): `count` frames of two floats into out, the floats of
// each frame swapped when asked, and set to +0.0 once read when asked.
using PcmFramesLoop = void (*)(float* frames, size_t count, bool swapped, bool clear, uint8_t* out);

// All the loops over frames that the mixer and the sample output run, for one
// instruction set: voice mixing, block scaling, PCM conversion.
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
    ScaleFloatsLoop scale;
    PcmFramesLoop pcm16;    // 16-bit samples, 4 bytes a frame
    PcmFramesLoop float32;  // the floats themselves, 8 bytes a frame
};

// The portable loop set: it builds and runs everywhere.
const FrameLoops* portableFrameLoops();

// The loop sets this processor runs, from the portable one to the widest:
// portable, then SSE2, AVX2 and AVX-512 where the compiler built them and
// the processor has their instructions (WebAssembly: portable, then the
// 128-bit SIMD set where it is built). The one list of loop sets: the
// choice of the best, the tests and the benchmarks all read it.
struct FrameLoopSets {
    const FrameLoops* sets[5];
    int count;  // at least 1: the portable set
    const FrameLoops* const* begin() const { return sets; }
    const FrameLoops* const* end() const { return sets + count; }
    const FrameLoops* widest() const { return sets[count - 1]; }
};
const FrameLoopSets& frameLoopSets();
// The set of that name in frameLoopSets ("portable", "sse2", "avx2",
// "avx512", "simd128"), or null.
const FrameLoops* frameLoopSetNamed(const char* name);

// The best loop set of this processor, chosen once (the only place where the
// processor's instructions are asked for): AVX-512, AVX2, SSE2, WebAssembly's
// SIMD128 or portable.
// For benchmarks, the environment variable TRAMUXM_FRAME_LOOPS, read once,
// names a set to take instead (portable, sse2, avx2, avx512) where this
// processor runs it; see bench/README.md.
const FrameLoops* bestFrameLoops();

// The vector loop sets as built (null where the compiler could not build
// them), before any check of the processor. Data only, so that nothing
// compiled for an instruction set runs on a processor without it.
extern const FrameLoops* const sse2FrameLoopsIfBuilt;
extern const FrameLoops* const avx2FrameLoopsIfBuilt;
extern const FrameLoops* const avx512FrameLoopsIfBuilt;
// WebAssembly's 128-bit SIMD: a module built with it runs only where the
// engine has it, so being built is all there is to check.
extern const FrameLoops* const simd128FrameLoopsIfBuilt;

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
struct GainRuns;

// The loop set a mixer's fast path uses: the best one of this processor unless
// a test or a benchmark picks another. False (and no change) for null.
bool useFrameLoops(MixerState& mixer, const FrameLoops* loops);
const FrameLoops* activeFrameLoops(const MixerState& mixer);

// Adds the mixer's voices 0..63 to `frames` frames from buffer with the fast
// loops. The same floats to the bit as mixVoicesReference.
void mixVoicesFast(MixerState& mixer, float* buffer, int32_t frames);
// The same for the voices among `chosen` (bit n: voice n) only, the others
// left as they are; interleaved, so a planar block may be in the making.
// zeroed: the frames are all +0.0 so far.
void mixChosenVoicesFast(MixerState& mixer, float* buffer, int32_t frames, uint64_t chosen, bool zeroed);

// A whole block mixed planar, for the block renderer: begin splits the block
// once (false: mix the chunks with mixVoices instead), or with `fresh` starts
// the planar copy at +0.0 without reading the block; each chunk is mixed
// into the planar copy at its frame offset, and end merges the block back,
// each run of frames scaled by its factor (as scaleFloats would scale it).
bool beginFastBlock(MixerState& mixer, float* buffer, int32_t frames, bool fresh);
void mixVoicesIntoFastBlock(MixerState& mixer, int32_t offset, int32_t frames);
void endFastBlock(MixerState& mixer, float* buffer, int32_t frames, const GainRuns& gain);
