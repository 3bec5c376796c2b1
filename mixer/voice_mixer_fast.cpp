// The fast voice mixer. It cuts every voice into the same spans as the scalar
// reference (the span functions of voice_span.h) and hands each span's frames
// to the loops of the best instruction set, which work out several frames at
// once from the closed-form position. Where the loop set has planar loops,
// the frames are mixed into a planar copy of the buffer (the first floats of
// all frames in one array, the second in another), which saves shuffling
// every voice's floats in and out of frame order; the block renderer keeps
// one copy for a whole block. More savings, all exact:
//
// - A voice with no ramp running or pending, its ramp volumes on its targets,
//   mixes every span of the call at the same gains: its spans follow one
//   another with no ramp set-up in between.
// - Adding a zero product (a point times a gain of 0) leaves every float
//   unchanged except -0.0 (which turns into +0.0 where the point is not
//   negative) and a signalling NaN (which comes out quiet). While the buffer
//   holds neither, a voice at both gains 0 with no ramp only moves its
//   position (through a forward loop in closed form), and a voice with one
//   gain 0 adds to the other float only. The buffer is checked once, when it
//   is first needed or split: mixing cannot create either kind of float, as
//   long as every product is a whole multiple of 2^-149 (the smallest float),
//   for then no nonzero sum rounds to zero; the gains of steady volumes, of
//   ramp volumes and of exact ramps (below) with units of at least 2^-118 all
//   give such products (the points are multiples of 2^-31). Any other voice
//   makes the buffer unknown again.
// - A ramp's gains are running sums, gain + increment after every frame. They
//   are worked out as gain + k*increment where every such value is an exact
//   double (the case for all ramps the engine sets up); otherwise the span
//   goes through the reference's running sums.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mixer/mixer.h"
#include "mixer/voice_kernels.h"
#include "mixer/voice_span.h"
#include "module/song.h"

namespace {

constexpr uint64_t kLowestBit = 1;

// ---- Loop selection -------------------------------------------------------------

// The mixer's loop set: the one a test or a benchmark chose, or the best one.
const FrameLoops* loops(const MixerState& mixer) {
    return mixer.frameLoops != nullptr ? mixer.frameLoops : bestFrameLoops();
}

// The exponent of a finite nonzero float, as std::ilogb gives it: from its
// bits where it is normal.
inline int floatExponent(float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    return biased != 0 ? biased - 127 : std::ilogb(value);
}

// The exponent of a finite double, as std::ilogb gives it: from its bits
// where it is normal.
inline int doubleExponent(double value) {
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    return biased != 0 ? biased - 1023 : std::ilogb(value);
}

// True when a ramp's gains (exact, gain + k*increment) are all multiples of
// 2^-118: then so are the floats' units of both (a float is a whole multiple
// of 2^(its exponent - 23)).
bool rampUnitsAreCoarse(float gain, float increment) {
    return (gain == 0.0f || floatExponent(gain) >= -95) &&
           (increment == 0.0f || floatExponent(increment) >= -95);
}

// The next span of a voice: `frames` frames, or as many as framesToBoundary
// counts when it reaches its boundary within them (boundary set). Whether it
// does is told by the closed-form position after `frames` frames, one
// product: most spans end with the call, and then no division is needed.
void cutAtBoundary(const Voice& voice, const Sample& sample, int32_t frames, int32_t& span,
                   bool& boundary) {
    span = frames;
    boundary = false;
    if (sample.data != nullptr) {
        const uint64_t position = voicePosition(voice);
        const uint64_t step = signedVoiceStep(voice);
        const uint64_t base = position & ~kLowestBit;
        const uint64_t carry = step & kLowestBit;
        const bool backward = voice.direction == kBackward;
        const uint64_t perFrame = backward ? 0 - (step & ~kLowestBit) : step & ~kLowestBit;
        // Small enough that nothing below wraps around.
        if (perFrame >> 40 == 0 && frames < (1 << 22) && position >> 63 == 0) {
            const uint64_t travel = static_cast<uint64_t>(frames) * perFrame;
            if (!backward) {
                const uint64_t end = uint64_t{sample.loopStart + sample.loopLength} << 32;
                if (position < end && base + carry + travel < end) return;
            } else {
                const uint64_t start = uint64_t{sample.loopStart} << 32;
                if (position > start && base + carry > start && base + carry - start > travel) return;
            }
        }
    }
    const uint64_t toBoundary = framesToBoundary(voice, sample);
    if (toBoundary <= static_cast<uint64_t>(frames)) {
        span = static_cast<int32_t>(toBoundary);
        boundary = true;
    }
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

// Otherwise span by span, boundaries handled as always, nothing mixed.
void moveSilentSpanBySpan(Voice& voice, int32_t frames) {
    int32_t done = 0;
    while (voice.sample != nullptr) {
        const Sample& sample = *voice.sample;
        int32_t span;
        bool boundary;
        cutAtBoundary(voice, sample, frames - done, span, boundary);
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
    if (!moveThroughForwardLoop(voice, frames)) moveSilentSpanBySpan(voice, frames);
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
    const double point = interpolatedPoint(data, position);
    if (first != nullptr) *first = addProduct(*first, point, gain0);
    if (second != nullptr) *second = addProduct(*second, point, gain1);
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

// Steady frames of a voice: its gains, and which floats they go to. A float
// whose gain is 0 gets nothing where a zero product would change nothing.
struct SteadyRun {
    const Output& output;
    const FrameLoops& loopSet;
    double gain0;
    double gain1;
    bool first;   // the first floats get frames
    bool second;  // the second floats get frames

    // `frames` frames from the call's frame `at` on, the position at base.
    void mix(const int16_t* data, uint64_t base, uint64_t advance, int32_t at, int32_t frames) const {
        if (!first && !second) return;
        if (output.planar) {
            loopSet.planarSteady(data, base, advance, first ? output.first + at : nullptr,
                                 second ? output.second + at : nullptr, frames, gain0, gain1);
        } else {
            loopSet.steady(data, base, advance, output.interleaved + 2 * static_cast<ptrdiff_t>(at),
                           frames, gain0, gain1);
        }
    }
};

SteadyRun steadyRun(const Voice& voice, const Output& output, const FrameLoops& loopSet,
                    ZeroState& zero) {
    const bool silent0 = voice.targetVolume0 == 0;
    const bool silent1 = voice.targetVolume1 == 0;
    const bool skipZeros = (silent0 || silent1) && zero.zeroProductsAreNoOps(loopSet);
    bool first = !(skipZeros && silent0);
    bool second = !(skipZeros && silent1);
    // Interleaved, both floats of a frame go together.
    if (!output.planar) first = second = first || second;
    return SteadyRun{output, loopSet, steadyGain(voice.targetVolume0),
                     steadyGain(voice.targetVolume1), first, second};
}

// A voice with no ramp running or pending whose ramp volumes sit on its
// targets: the current span (from frame `done` on, its ramp set-up done)
// and every further span of the call are steady at the same gains (each
// further ramp set-up would find nothing to change), so they go one after
// another without it, boundaries handled as always.
void mixSteadySpans(Voice& voice, const Output& output, int32_t done, int32_t frames, int32_t span,
                    bool boundary, const FrameLoops& loopSet, ZeroState& zero) {
    const SteadyRun run = steadyRun(voice, output, loopSet, zero);
    for (;;) {
        const uint64_t position = voicePosition(voice);
        const uint64_t step = signedVoiceStep(voice);
        if (span > 0) run.mix(voice.sample->data, position & ~kLowestBit, step & ~kLowestBit, done, span);
        storeVoicePosition(voice, positionAfter(position, step, span));
        done += span;
        if (!boundary || !crossBoundary(voice, *voice.sample) || done == frames) return;

        cutAtBoundary(voice, *voice.sample, frames - done, span, boundary);
    }
}

void mixVoiceFast(const MixerState& mixer, Voice& voice, const Output& output, int32_t frames, const FrameLoops& loopSet,
                  ZeroState& zero) {
    if (skipSilentVoice(voice, frames, loopSet, zero)) return;
    if (settledSteady(voice)) {
        // The ramp set-up of every span would only set the ramp steps to 0.
        voice.rampStep0 = 0.0f;
        voice.rampStep1 = 0.0f;
        int32_t span;
        bool boundary;
        cutAtBoundary(voice, *voice.sample, frames, span, boundary);
        mixSteadySpans(voice, output, 0, frames, span, boundary, loopSet, zero);
        return;
    }
    int32_t done = 0;  // frames of the call mixed so far
    while (voice.sample != nullptr) {
        const Sample& sample = *voice.sample;
        float* out = output.planar ? nullptr : output.interleaved + 2 * static_cast<ptrdiff_t>(done);
        float* first = output.planar ? output.first + done : nullptr;
        float* second = output.planar ? output.second + done : nullptr;

        int32_t span;
        bool boundary;
        cutAtBoundary(voice, sample, frames - done, span, boundary);
        RampSpan ramp = beginRampSpan(mixer, voice, span);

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
            // the ramp volumes sit on the targets (v * 256 / 256 is v).
            const bool rampOnTargets =
                int64_t{voice.rampVolume0} == int64_t{voice.targetVolume0} * 256 &&
                int64_t{voice.rampVolume1} == int64_t{voice.targetVolume1} * 256;
            // (A ramp cut short by targets equal to its volumes' whole parts
            // leaves frames pending, which the next span runs as a ramp.)
            if (rampOnTargets && voice.rampFramesLeft == 0) {
                mixSteadySpans(voice, output, done, frames, span, boundary, loopSet, zero);
                return;
            }
            const int32_t paired = span & ~1;
            if (paired > 0) {
                SteadyRun run = steadyRun(voice, output, loopSet, zero);
                run.mix(sample.data, base, advance, done, paired);
            }
            if (span & 1) {
                const bool oddSilent = voice.rampVolume0 == 0 && voice.rampVolume1 == 0;
                if (!(oddSilent && zero.zeroProductsAreNoOps(loopSet))) {
                    const uint64_t last = base + static_cast<uint64_t>(paired) * advance;
                    if (output.planar) {
                        mixPlanarFrame(sample.data, last, first + paired, second + paired, gain0, gain1);
                    } else {
                        loopSet.steady(sample.data, last, advance, out + 2 * paired, 1, gain0, gain1);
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
    return doubleExponent(bound) <= unit - 23 + 51;
}

bool useFrameLoops(MixerState& mixer, const FrameLoops* loopSet) {
    if (loopSet == nullptr) return false;
    mixer.frameLoops = loopSet;
    return true;
}

const FrameLoops* activeFrameLoops(const MixerState& mixer) { return loops(mixer); }

namespace {

// Mixes every playing voice among `chosen` (bit n: voice n), in order, into
// `frames` frames of output; the others are left as they are. A muted voice
// moves on without adding anything.
void mixPlayingVoices(MixerState& mixer, const Output& output, int32_t frames,
                      const FrameLoops& loopSet, ZeroState& zero, uint64_t chosen = ~uint64_t{0}) {
    Voice* voices = mixer.voices;
    int playing[kMixedVoices];
    int count = 0;
    // The chosen voices in order, without a look at the others.
    for (uint64_t left = chosen & mixer.playableVoices; left != 0; left &= left - 1) {
        const int i = __builtin_ctzll(left);
        if (voices[i].sample == nullptr) continue;
        if ((mixer.mutedVoices >> i) & 1) {
            advanceVoice(mixer, voices[i], frames);
        } else {
            playing[count++] = i;
        }
    }
    for (int n = 0; n < count; ++n) {
        // The next voice and its sample, on the way while this one mixes.
        if (n + 1 < count) {
            const Voice& next = voices[playing[n + 1]];
            __builtin_prefetch(&next);
            __builtin_prefetch(next.sample);
        }
        mixVoiceFast(mixer, voices[playing[n]], output, frames, loopSet, zero);
    }
}

// Mixing planar saves work on every sounding voice and costs one copy of the
// buffer there and back: worth it from `least` sounding voices on.
bool worthMixingPlanar(const MixerState& mixer, const FrameLoops& loopSet, int32_t frames,
                       int least) {
    if (loopSet.planarSteady == nullptr || frames > FastMixerScratch::kPlanarFrames) return false;
    int sounding = 0;
    for (uint64_t left = mixer.playableVoices & ~mixer.mutedVoices; left != 0 && sounding < least; left &= left - 1) {
        const Voice& voice = mixer.voices[__builtin_ctzll(left)];
        if (voice.sample != nullptr && !settledSilent(voice)) ++sounding;
    }
    return sounding >= least;
}

}  // namespace

void mixVoicesFast(MixerState& mixer, float* buffer, int32_t frames) {
    if (frames < 1) return;
    const FrameLoops& loopSet = *loops(mixer);
    FastMixerScratch& scratch = mixer.fast;
    if (worthMixingPlanar(mixer, loopSet, frames, 2)) {
        const bool sensitive = loopSet.split(buffer, frames, scratch.planarFirst, scratch.planarSecond);
        ZeroState zero{scratch.planarFirst, frames, scratch.planarSecond, frames, true, !sensitive};
        mixPlayingVoices(mixer, Output{buffer, scratch.planarFirst, scratch.planarSecond, true}, frames,
                         loopSet, zero);
        loopSet.merge(scratch.planarFirst, scratch.planarSecond, frames, buffer, false, 1.0f);
    } else {
        ZeroState zero{buffer, 2 * frames, nullptr, 0, false, false};
        mixPlayingVoices(mixer, Output{buffer, nullptr, nullptr, false}, frames, loopSet, zero);
    }
}

void mixChosenVoicesFast(MixerState& mixer, float* buffer, int32_t frames, uint64_t chosen, bool zeroed) {
    if (frames < 1) return;
    // Interleaved: the planar scratch may hold a block being mixed. Floats
    // that are all +0.0 take any zero product unchanged.
    ZeroState zero{buffer, 2 * frames, nullptr, 0, zeroed, zeroed};
    mixPlayingVoices(mixer, Output{buffer, nullptr, nullptr, false}, frames, *loops(mixer), zero, chosen);
}

bool beginFastBlock(MixerState& mixer, float* buffer, int32_t frames, bool fresh) {
    const FrameLoops& loopSet = *loops(mixer);
    FastMixerScratch& scratch = mixer.fast;
    // A whole block pays its copy once and scales on the way back: one
    // sounding voice is enough.
    scratch.blockActive = frames >= 1 && worthMixingPlanar(mixer, loopSet, frames, 1);
    if (scratch.blockActive) {
        bool sensitive = false;
        if (fresh) {
            std::fill(scratch.planarFirst, scratch.planarFirst + frames, 0.0f);
            std::fill(scratch.planarSecond, scratch.planarSecond + frames, 0.0f);
        } else {
            sensitive = loopSet.split(buffer, frames, scratch.planarFirst, scratch.planarSecond);
        }
        scratch.blockZero = ZeroState{scratch.planarFirst, frames, scratch.planarSecond, frames, true, !sensitive};
    }
    return scratch.blockActive;
}

void mixVoicesIntoFastBlock(MixerState& mixer, int32_t offset, int32_t frames) {
    FastMixerScratch& scratch = mixer.fast;
    if (!scratch.blockActive || frames < 1) return;
    mixPlayingVoices(mixer, Output{nullptr, scratch.planarFirst + offset, scratch.planarSecond + offset, true},
                     frames, *loops(mixer), scratch.blockZero);
}

void endFastBlock(MixerState& mixer, float* buffer, int32_t frames, const GainRuns& gain) {
    FastMixerScratch& scratch = mixer.fast;
    if (!scratch.blockActive) return;
    scratch.blockActive = false;
    const MergeFrames merge = loops(mixer)->merge;
    if (gain.count == 0) {
        merge(scratch.planarFirst, scratch.planarSecond, frames, buffer, false, 1.0f);
        return;
    }
    for (int32_t run = 0; run < gain.count; ++run) {
        const int32_t start = gain.starts[run];
        const int32_t end = gainRunEnd(gain, run, frames);
        merge(scratch.planarFirst + start, scratch.planarSecond + start, end - start, buffer + 2 * start, true,
              gain.factors[run]);
    }
}
