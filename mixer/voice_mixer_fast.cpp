// The fast voice mixer. It cuts every voice into the same spans as the scalar
// reference (the span functions of voice_span.h) and hands each span's frames
// to the loops of the best instruction set, which work out several frames at
// once from the closed-form position. More savings, all exact:
//
// - Adding a zero product (a point times a gain of 0) leaves every float
//   unchanged except -0.0 (which turns into +0.0 where the point is not
//   negative) and a signalling NaN (which comes out quiet). While the buffer
//   holds neither, a voice at both gains 0 with no ramp running only moves
//   its position, in closed form, and a voice with one gain 0 adds to the
//   other float only. The buffer is checked once per call, before the first
//   such voice: mixing cannot create either kind of float, as long as every
//   product is a whole multiple of 2^-149 (the smallest float), for then no
//   nonzero sum rounds to zero; the gains of steady volumes, of ramp volumes
//   and of exact ramps (below) with units of at least 2^-118 all give such
//   products (the points are multiples of 2^-31). Any other voice makes the
//   buffer unknown again.
// - A ramp's gains are running sums, gain + increment after every frame. They
//   are worked out as gain + k*increment where every such value is an exact
//   double (the case for all ramps the engine sets up); otherwise the span
//   goes through the reference's running sums.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mixer/mixer.h"
#include "mixer/voice_kernels.h"
#include "mixer/voice_span.h"
#include "module/song.h"

namespace {

constexpr uint64_t kLowestBit = 1;

// ---- Portable loops -----------------------------------------------------------

inline void mixFrameAt(const int16_t* data, uint64_t position, float* out, double gain0,
                       double gain1) {
    const uint32_t whole = static_cast<uint32_t>(position >> 32);
    const uint32_t fraction = static_cast<uint32_t>(position);
    const double t = static_cast<double>(fraction >> 1) * 0x1p-31;
    const int32_t here = data[whole];
    const int32_t next = data[static_cast<uint64_t>(whole) + 1];
    const double point = static_cast<double>(here) + t * static_cast<double>(next - here);
    out[0] = static_cast<float>(static_cast<double>(out[0]) + point * gain0);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + point * gain1);
}

void portableSteady(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                    int32_t frames, double gain0, double gain1) {
    uint64_t position = base;
    for (int32_t k = 0; k < frames; ++k) {
        mixFrameAt(data, position, out + 2 * k, gain0, gain1);
        position += advance;
    }
}

void portableRamped(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                    int32_t frames, double gain0, double gain1, double increment0,
                    double increment1) {
    uint64_t position = base;
    for (int32_t k = 0; k < frames; ++k) {
        const double n = k;
        mixFrameAt(data, position, out + 2 * k, gain0 + n * increment0, gain1 + n * increment1);
        position += advance;
    }
}

bool portableZeroSensitive(const float* floats, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof floats[i], "32-bit floats");
        __builtin_memcpy(&bits, &floats[i], sizeof bits);
        if (bits == 0x80000000u || (bits & 0x7FFFFFFFu) > 0x7F800000u) return true;
    }
    return false;
}

const FrameLoops kPortableLoops{"portable", portableSteady, portableRamped,
                                portableZeroSensitive, nullptr, nullptr, nullptr, nullptr};

// ---- Loop selection -------------------------------------------------------------

const FrameLoops* chosenLoops = nullptr;  // null: the best one, found on first use

const FrameLoops* loops() {
    if (chosenLoops == nullptr) chosenLoops = bestFrameLoops();
    return chosenLoops;
}

// ---- Zero products ------------------------------------------------------------------

// Whether the call's buffer (one or two arrays of floats) is known to hold no
// float that a zero product would change.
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

// The exponent of a finite nonzero float, as std::ilogb gives it: from its
// bits where it is normal.
inline int floatExponent(float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    return biased != 0 ? biased - 127 : std::ilogb(value);
}

// True when a ramp's gains (exact, gain + k*increment) are all multiples of
// 2^-118: then so are the floats' units of both (a float is a whole multiple
// of 2^(its exponent - 23)).
bool rampUnitsAreCoarse(float gain, float increment) {
    return (gain == 0.0f || floatExponent(gain) >= -95) &&
           (increment == 0.0f || floatExponent(increment) >= -95);
}

// Position after `frames` frames from position: each frame clears the lowest
// fraction bit and adds the step.
inline uint64_t positionAfter(uint64_t position, uint64_t step, int32_t frames) {
    if (frames == 0) return position;
    return (position & ~kLowestBit) + static_cast<uint64_t>(frames) * (step & ~kLowestBit) +
           (step & kLowestBit);
}

// A settled silent voice: both targets 0, no ramp pending and the ramp
// volumes at 0, so every frame it would mix is a zero product. Each of its
// spans would only move it on (and set the ramp steps to 0, as the ramp
// set-up does when nothing changes).
bool settledSilent(const Voice& voice) {
    return voice.targetVolume0 == 0 && voice.targetVolume1 == 0 && voice.lastTargetVolume0 == 0 &&
           voice.lastTargetVolume1 == 0 && voice.rampFramesLeft == 0 && voice.rampVolume0 == 0 &&
           voice.rampVolume1 == 0;
}

// On a forward loop (the usual voice left behind by a note change) it moves
// through as many wraps as the call holds in one step. Unwrapped, its
// position after n frames is B + n*e + (s & 1); every wrap takes the loop
// length off the whole part at the frame that reaches the loop end, so the
// position at the end of the call is the unwrapped one taken back into the
// loop (when it got to the loop end at all). False, with nothing changed,
// when the sample does not loop forward or the unwrapped position would not
// fit in 64 bits.
bool moveSilentThroughForwardLoop(Voice& voice, int32_t frames) {
    const Sample& sample = *voice.sample;
    if (sample.data == nullptr || (sample.loopMode & kLoopForward) == 0 || sample.loopLength == 0 ||
        uint64_t{sample.loopStart} + sample.loopLength > UINT32_MAX || voice.direction == kBackward) {
        return false;
    }
    const uint64_t position = voicePosition(voice);
    const uint64_t step = signedVoiceStep(voice);
    const uint64_t base = position & ~kLowestBit;
    const uint64_t advance = step & ~kLowestBit;
    if (advance != 0 && static_cast<uint64_t>(frames) > (UINT64_MAX - base - 1) / advance) return false;

    uint64_t unwrapped = base + static_cast<uint64_t>(frames) * advance + (step & kLowestBit);
    const uint64_t start = uint64_t{sample.loopStart} << 32;
    const uint64_t end = uint64_t{sample.loopStart + sample.loopLength} << 32;
    if (unwrapped >= end) {
        const uint64_t length = uint64_t{sample.loopLength} << 32;
        unwrapped = start + (unwrapped - start) % length;
    }
    storeVoicePosition(voice, unwrapped);
    return true;
}

// Otherwise span by span, boundaries handled as always, nothing mixed.
void moveSilentSpanBySpan(Voice& voice, int32_t frames) {
    int32_t done = 0;
    while (voice.sample != nullptr) {
        const Sample& sample = *voice.sample;
        int32_t span = frames - done;
        bool boundary = false;
        const uint64_t toBoundary = framesToBoundary(voice, sample);
        if (toBoundary <= static_cast<uint64_t>(span)) {
            span = static_cast<int32_t>(toBoundary);
            boundary = true;
        }
        storeVoicePosition(voice, positionAfter(voicePosition(voice), signedVoiceStep(voice), span));
        done += span;
        if (!boundary || !crossBoundary(voice, sample) || done == frames) return;
    }
}

// True when the voice was a settled silent one and has been moved on.
bool skipSilentVoice(Voice& voice, int32_t frames, const FrameLoops& loopSet, ZeroState& zero) {
    if (!settledSilent(voice) || !zero.zeroProductsAreNoOps(loopSet)) return false;
    voice.rampStep0 = 0.0f;
    voice.rampStep1 = 0.0f;
    if (!moveSilentThroughForwardLoop(voice, frames)) moveSilentSpanBySpan(voice, frames);
    return true;
}

// Where a voice's frames go: the call's interleaved buffer, or the planar
// copy of it (first and second floats apart) while the call is mixed there.
struct Output {
    float* interleaved;
    float* first;
    float* second;
    bool planar;
};

// One frame at position into a planar buffer; a null array is left out.
inline void mixPlanarFrame(const int16_t* data, uint64_t position, float* first, float* second,
                           double gain0, double gain1) {
    const uint32_t whole = static_cast<uint32_t>(position >> 32);
    const uint32_t fraction = static_cast<uint32_t>(position);
    const double t = static_cast<double>(fraction >> 1) * 0x1p-31;
    const int32_t here = data[whole];
    const int32_t next = data[static_cast<uint64_t>(whole) + 1];
    const double point = static_cast<double>(here) + t * static_cast<double>(next - here);
    if (first != nullptr) *first = static_cast<float>(static_cast<double>(*first) + point * gain0);
    if (second != nullptr) *second = static_cast<float>(static_cast<double>(*second) + point * gain1);
}

// The reference's ramp of running sums, frame by frame, into a planar buffer.
void mixPlanarRunningRamp(const int16_t* data, uint64_t& position, uint64_t step, float* first,
                          float* second, int32_t frames, double& gain0, double& gain1,
                          double increment0, double increment1) {
    for (int32_t k = 0; k < frames; ++k) {
        mixPlanarFrame(data, position, first + k, second + k, gain0, gain1);
        position = (position & ~kLowestBit) + step;
        gain0 += increment0;
        gain1 += increment1;
    }
}

void mixVoiceFast(Voice& voice, const Output& output, int32_t frames, const FrameLoops& loopSet,
                  ZeroState& zero) {
    if (skipSilentVoice(voice, frames, loopSet, zero)) return;
    int32_t done = 0;  // frames of the call mixed so far
    while (voice.sample != nullptr) {
        const Sample& sample = *voice.sample;
        float* out = output.planar ? nullptr : output.interleaved + 2 * static_cast<ptrdiff_t>(done);
        float* first = output.planar ? output.first + done : nullptr;
        float* second = output.planar ? output.second + done : nullptr;

        int32_t span = frames - done;
        bool boundary = false;
        const uint64_t toBoundary = framesToBoundary(voice, sample);
        if (toBoundary <= static_cast<uint64_t>(span)) {
            span = static_cast<int32_t>(toBoundary);
            boundary = true;
        }
        RampSpan ramp = beginRampSpan(voice, span);

        uint64_t position = voicePosition(voice);
        const uint64_t step = signedVoiceStep(voice);
        const uint64_t base = position & ~kLowestBit;
        const uint64_t advance = step & ~kLowestBit;
        const float rampGain0 = rampGain(voice.rampVolume0);
        const float rampGain1 = rampGain(voice.rampVolume1);
        double gain0 = rampGain0;
        double gain1 = rampGain1;
        if (ramp.frames > 0) {
            if (rampIsExact(rampGain0, ramp.increment0, span) &&
                rampIsExact(rampGain1, ramp.increment1, span)) {
                if (span > 0) {
                    if (output.planar) {
                        loopSet.planarRamped(sample.data, base, advance, first, second, span, gain0,
                                             gain1, ramp.increment0, ramp.increment1);
                    } else {
                        loopSet.ramped(sample.data, base, advance, out, span, gain0, gain1,
                                       ramp.increment0, ramp.increment1);
                    }
                    if (!rampUnitsAreCoarse(rampGain0, ramp.increment0) ||
                        !rampUnitsAreCoarse(rampGain1, ramp.increment1)) {
                        zero.forget();
                    }
                }
                const double n = span;
                gain0 = gain0 + n * static_cast<double>(ramp.increment0);
                gain1 = gain1 + n * static_cast<double>(ramp.increment1);
                position = positionAfter(position, step, span);
            } else {
                if (output.planar) {
                    mixPlanarRunningRamp(sample.data, position, step, first, second, span, gain0,
                                         gain1, ramp.increment0, ramp.increment1);
                } else {
                    mixRampedFrames(sample.data, position, step, out, span, gain0, gain1,
                                    ramp.increment0, ramp.increment1);
                }
                zero.forget();
            }
        } else {
            // Pairs of frames at the steady gains; an odd last frame at the
            // ramp volumes' gains, which are the steady gains themselves when
            // the ramp volumes sit on the targets (v * 256 / 256 is v). A
            // float whose gain is 0 gets nothing where a zero product would
            // change nothing.
            const bool rampOnTargets =
                int64_t{voice.rampVolume0} == int64_t{voice.targetVolume0} * 256 &&
                int64_t{voice.rampVolume1} == int64_t{voice.targetVolume1} * 256;
            const int32_t steadyFrames = rampOnTargets ? span : span & ~1;
            if (steadyFrames > 0) {
                const bool silent0 = voice.targetVolume0 == 0;
                const bool silent1 = voice.targetVolume1 == 0;
                const bool skipZeros = (silent0 || silent1) && zero.zeroProductsAreNoOps(loopSet);
                const double steady0 = steadyGain(voice.targetVolume0);
                const double steady1 = steadyGain(voice.targetVolume1);
                if (skipZeros && silent0 && silent1) {
                    // Nothing to add.
                } else if (output.planar) {
                    loopSet.planarSteady(sample.data, base, advance,
                                         skipZeros && silent0 ? nullptr : first,
                                         skipZeros && silent1 ? nullptr : second, steadyFrames,
                                         steady0, steady1);
                } else {
                    loopSet.steady(sample.data, base, advance, out, steadyFrames, steady0, steady1);
                }
            }
            if (steadyFrames < span) {
                const bool oddSilent = voice.rampVolume0 == 0 && voice.rampVolume1 == 0;
                if (!(oddSilent && zero.zeroProductsAreNoOps(loopSet))) {
                    const uint64_t last = base + static_cast<uint64_t>(steadyFrames) * advance;
                    if (output.planar) {
                        mixPlanarFrame(sample.data, last, first + steadyFrames, second + steadyFrames,
                                       gain0, gain1);
                    } else {
                        loopSet.steady(sample.data, last, advance, out + 2 * steadyFrames, 1, gain0,
                                       gain1);
                    }
                }
            }
            position = positionAfter(position, step, span);
        }
        storeVoicePosition(voice, position);
        done += span;

        if (ramp.frames > 0 && endRampSpan(voice, ramp, span, gain0, gain1)) continue;
        if (!boundary || !crossBoundary(voice, sample) || done == frames) return;
    }
}

}  // namespace

const FrameLoops* portableFrameLoops() { return &kPortableLoops; }

// The gain and the increment are floats, so each is a whole multiple of
// 2^(its exponent - 23). Every value of the ramp (and every k*increment) is
// then a multiple of the smaller of the two units, and exact while it stays
// below 2^53 such units; the bound asks for 2^52, leaving room for the
// rounding of the bound itself.
bool rampIsExact(float gain, float increment, int32_t frames) {
    if (!std::isfinite(gain) || !std::isfinite(increment)) return false;
    if (increment == 0.0f) return true;
    int unit = floatExponent(increment);
    if (gain != 0.0f && floatExponent(gain) < unit) unit = floatExponent(gain);
    const double bound = std::fabs(static_cast<double>(gain)) +
                         static_cast<double>(frames) * std::fabs(static_cast<double>(increment));
    return std::ilogb(bound) <= unit - 23 + 51;
}

const FrameLoops* avx2FrameLoops() {
#if defined(__x86_64__) || defined(__i386__)
    if (avx2FrameLoopsIfBuilt != nullptr && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
        return avx2FrameLoopsIfBuilt;
    }
#endif
    return nullptr;
}

const FrameLoops* bestFrameLoops() {
    if (const FrameLoops* avx2 = avx2FrameLoops()) return avx2;
    if (const FrameLoops* sse2 = sse2FrameLoops()) return sse2;
    return portableFrameLoops();
}

bool useFrameLoops(const FrameLoops* loopSet) {
    if (loopSet == nullptr) return false;
    chosenLoops = loopSet;
    return true;
}

const FrameLoops* activeFrameLoops() { return loops(); }

namespace {

// The planar copy of a call's buffer. Calls of more frames mix interleaved.
// The planar loops may load and store back (unchanged) up to three floats
// past a run of frames: the arrays have room for them.
constexpr int32_t kPlanarFrames = 4096;
constexpr int32_t kPlanarSlack = 8;
float planarFirst[kPlanarFrames + kPlanarSlack];
float planarSecond[kPlanarFrames + kPlanarSlack];


// Mixes every playing voice, in order, into `frames` frames of output.
void mixPlayingVoices(const Output& output, int32_t frames, const FrameLoops& loopSet,
                      ZeroState& zero) {
    int playing[kMixedVoices];
    int count = 0;
    for (int i = 0; i < kMixedVoices; ++i) {
        if (voices[i].sample != nullptr) playing[count++] = i;
    }
    for (int n = 0; n < count; ++n) {
        // The next voice and its sample, on the way while this one mixes.
        if (n + 1 < count) {
            const Voice& next = voices[playing[n + 1]];
            __builtin_prefetch(&next);
            __builtin_prefetch(next.sample);
        }
        mixVoiceFast(voices[playing[n]], output, frames, loopSet, zero);
    }
}

// Mixing planar saves work on every sounding voice and costs one copy of the
// buffer there and back: worth it from two sounding voices on.
bool worthMixingPlanar(const FrameLoops& loopSet, int32_t frames) {
    if (loopSet.planarSteady == nullptr || frames > kPlanarFrames) return false;
    int sounding = 0;
    for (int i = 0; i < kMixedVoices && sounding < 2; ++i) {
        if (voices[i].sample != nullptr && !settledSilent(voices[i])) ++sounding;
    }
    return sounding >= 2;
}

// The block being mixed planar, between beginFastBlock and endFastBlock.
struct FastBlock {
    bool active;
    ZeroState zero;
};
FastBlock fastBlock;

}  // namespace

void mixVoicesFast(float* buffer, int32_t frames) {
    if (frames < 1) return;
    const FrameLoops& loopSet = *loops();
    if (worthMixingPlanar(loopSet, frames)) {
        const bool sensitive = loopSet.split(buffer, frames, planarFirst, planarSecond);
        ZeroState zero{planarFirst, frames, planarSecond, frames, true, !sensitive};
        mixPlayingVoices(Output{buffer, planarFirst, planarSecond, true}, frames, loopSet, zero);
        loopSet.merge(planarFirst, planarSecond, frames, buffer, false, 1.0f);
    } else {
        ZeroState zero{buffer, 2 * frames, nullptr, 0, false, false};
        mixPlayingVoices(Output{buffer, nullptr, nullptr, false}, frames, loopSet, zero);
    }
}

bool beginFastBlock(float* buffer, int32_t frames) {
    const FrameLoops& loopSet = *loops();
    fastBlock.active = frames >= 1 && worthMixingPlanar(loopSet, frames);
    if (fastBlock.active) {
        const bool sensitive = loopSet.split(buffer, frames, planarFirst, planarSecond);
        fastBlock.zero = ZeroState{planarFirst, frames, planarSecond, frames, true, !sensitive};
    }
    return fastBlock.active;
}

void mixVoicesIntoFastBlock(int32_t offset, int32_t frames) {
    if (!fastBlock.active || frames < 1) return;
    mixPlayingVoices(Output{nullptr, planarFirst + offset, planarSecond + offset, true}, frames,
                     *loops(), fastBlock.zero);
}

void endFastBlock(float* buffer, int32_t frames, bool scale, float factor) {
    if (!fastBlock.active) return;
    fastBlock.active = false;
    loops()->merge(planarFirst, planarSecond, frames, buffer, scale, factor);
}
