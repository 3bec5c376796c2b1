// Voice mixing: each voice plays its sample from a 32.32 fixed-point position,
// interpolates linearly between neighbouring points, and adds the result into
// both floats of every frame with two ramped volumes.
//
// Reads stay inside a sample's points and its spare points whatever the step:
// frames to a boundary are counted exactly, so every frame of a span reads at a
// whole position below the loop end (the point after it is the guard point at
// the loop end or the first spare point), and only a position that has reached
// the boundary is wrapped or reflected back into the loop.

#include "mixer/voice_mixer.h"

#include <cmath>

#include "mixer/mixer.h"
#include "mixer/voice_kernels.h"
#include "mixer/voice_span.h"
#include "module/song.h"

namespace {

constexpr float kOneOver255 = 1.0f / 255.0f;  // bits 0x3B808081, a hair above 1/255
constexpr uint64_t kLowestBit = 1;

uint32_t loopEnd(const Sample& sample) { return sample.loopStart + sample.loopLength; }

// One frame: interpolate at position, add into out[0] and out[1], advance.
// Each frame first drops the lowest fraction bit of the position.
inline void mixFrame(const int16_t* data, uint64_t& position, uint64_t step, float* out,
                     double gain0, double gain1) {
    mixFrameAt(data, position, out, gain0, gain1);
    position = (position & ~kLowestBit) + step;
}

// A forward loop: the whole part drops by the loop length until it lies below
// the loop end again; the fraction stays.
void wrapForward(Voice& voice, const Sample& sample) {
    const uint32_t end = loopEnd(sample);
    const uint32_t length = sample.loopLength;
    uint32_t whole = voice.samplePosition - length;
    if (whole >= end) {
        // The same as subtracting the length again while the whole part is at
        // or past the end, in one step.
        whole -= ((whole - end) / length + 1) * length;
    }
    voice.samplePosition = whole;
    // A forward loop only runs forward; a voice that arrived moving backward
    // would otherwise meet the loop start again at once, without end.
    if (voice.direction == kBackward) voice.direction = kForward;
}

// A ping-pong loop: the position is mirrored at the boundary it reached
// (end:0 - 2^-32 / 2 moving forward, loopStart:0 - 2^-32 / 2 moving backward),
// turning the direction, and mirrored at the other boundary in turn for as
// long as it lies outside the loop. The mirrors at loopStart - 1/2 and
// end - 1/2 units repeat every loop length, so the chain of reflections is
// worked out at once: the position's distance from loopStart gives the number
// of reflections and the place inside the loop.
void reflectPingPong(Voice& voice, const Sample& sample) {
    const uint64_t start = uint64_t{sample.loopStart} << 32;
    const uint64_t length = uint64_t{sample.loopLength} << 32;
    const uint64_t position = voicePosition(voice);
    const bool cameForward = voice.direction != kBackward;

    if (!cameForward && position == start) {
        // Reached exactly at the loop start: one reflection leaves the voice a
        // hair before it, moving forward. A loop starting at point 0 would
        // give a negative position; the voice starts again from 0:0.
        storeVoicePosition(voice, start == 0 ? 0 : start - 1);
        voice.direction = kForward;
        return;
    }

    // Distance from the loop start, and its side. Moving forward the voice is
    // at or past the loop end; moving backward before the loop start (a
    // position below 0 wraps, and the distance then is start + its depth).
    const bool below = !cameForward || position < start;
    const uint64_t distance = below ? start - position : position - start;

    // Reflections needed: the number of loop lengths the distance spans,
    // counted from the loop start upward (past the end) or downward.
    const uint64_t remainder = distance % length;
    const uint64_t cells = distance / length + (below && remainder != 0 ? 1 : 0);
    const uint64_t offset = below ? (remainder == 0 ? 0 : length - remainder) : remainder;
    const bool odd = (cells & 1) != 0;

    storeVoicePosition(voice, odd ? start + length - 1 - offset : start + offset);
    if (cameForward) {
        voice.direction = odd ? kBackward : kForward;
    } else {
        voice.direction = odd ? kForward : kBackward;
    }
}

}  // namespace

// ---- Spans ------------------------------------------------------------------

uint64_t framesToBoundary(const Voice& voice, const Sample& sample) {
    if (sample.data == nullptr) return 0;  // nothing to read: the voice ends at once

    // With B the position with its lowest bit cleared, s the signed step and e
    // = s with its lowest bit cleared, the position after k >= 1 frames is
    // B + k*e + (s & 1).
    const uint64_t position = voicePosition(voice);
    const uint64_t base = position & ~kLowestBit;
    const uint64_t step = signedVoiceStep(voice);
    const uint64_t carry = step & kLowestBit;
    const uint64_t advance = step & ~kLowestBit;
    if (voice.direction != kBackward) {
        const uint64_t end = uint64_t{loopEnd(sample)} << 32;
        if (position >= end) return 0;
        if (advance == 0) return kNeverReached;
        // Smallest k with base + k*advance + carry >= end; base + carry < end.
        const uint64_t distance = end - carry - base;
        return distance / advance + (distance % advance != 0 ? 1 : 0);
    }
    const uint64_t start = uint64_t{sample.loopStart} << 32;
    if (position <= start) return 0;
    if (advance == 0) return kNeverReached;
    const uint64_t retreat = 0 - advance;  // position lost per frame
    // Smallest k >= 1 with base + carry - k*retreat <= start.
    if (base + carry <= start) return 1;
    const uint64_t distance = base + carry - start;
    return distance / retreat + (distance % retreat != 0 ? 1 : 0);
}

RampSpan beginRampSpan(const MixerState& mixer, Voice& voice, int32_t& span) {
    RampSpan ramp{0, 0.0f, 0.0f, span};
    if (voice.rampFramesLeft != 0 && voice.targetVolume0 == voice.lastTargetVolume0 &&
        voice.targetVolume1 == voice.lastTargetVolume1) {
        // The running ramp goes on with its stored steps.
        ramp.frames = voice.rampFramesLeft;
        ramp.increment0 = voice.rampStep0;
        ramp.increment1 = voice.rampStep1;
    } else {
        // A new ramp from the volume reached so far to each changed target,
        // over the full ramp length. A float whose target has not moved gets
        // a step of 0.
        auto setUp = [&](int32_t target, int32_t& lastTarget, int32_t rampVolume,
                         float& rampStep, float& increment) {
            lastTarget = target;
            const int64_t diff = int64_t{target} - rampVolume / 256;
            if (diff != 0) {
                increment = static_cast<float>(static_cast<double>(diff) *
                                               static_cast<double>(kOneOver255) *
                                               static_cast<double>(mixer.inverseRampLength));
                rampStep = increment;
                ramp.frames = mixer.rampLength;
            } else {
                rampStep = 0.0f;
            }
        };
        setUp(voice.targetVolume0, voice.lastTargetVolume0, voice.rampVolume0, voice.rampStep0,
              ramp.increment0);
        setUp(voice.targetVolume1, voice.lastTargetVolume1, voice.rampVolume1, voice.rampStep1,
              ramp.increment1);
    }
    if (ramp.frames > 0) {
        voice.rampFramesLeft = ramp.frames;
        ramp.spanBeforeRamp = span;
        if (span > ramp.frames) span = ramp.frames;
    }
    return ramp;
}

bool endRampSpan(Voice& voice, RampSpan& ramp, int32_t span, double gain0, double gain1) {
    if (span > 0) {
        voice.rampVolume0 = rampVolumeFromGain(gain0);
        voice.rampVolume1 = rampVolumeFromGain(gain1);
    }
    ramp.frames -= span;
    voice.rampFramesLeft = ramp.frames;
    if (ramp.frames != 0) return false;
    // The ramp is complete: the volumes sit exactly on the targets.
    voice.rampStep0 = 0.0f;
    voice.rampStep1 = 0.0f;
    voice.rampVolume0 = static_cast<int32_t>(static_cast<uint32_t>(voice.targetVolume0) * 256u);
    voice.rampVolume1 = static_cast<int32_t>(static_cast<uint32_t>(voice.targetVolume1) * 256u);
    return span < ramp.spanBeforeRamp;
}

bool sampleLoops(const Sample& sample) {
    // A loop of length 0 cannot hold a position (see crossBoundary).
    return sample.data != nullptr && sample.loopLength != 0 &&
           (sample.loopMode & (kLoopForward | kLoopPingPong)) != 0;
}

bool finishRampAhead(const MixerState& mixer, Voice& voice, int32_t behind, int32_t frames) {
    if (voice.sample == nullptr) return false;
    int32_t rampFrames;
    if (voice.rampFramesLeft != 0 && voice.targetVolume0 == voice.lastTargetVolume0 &&
        voice.targetVolume1 == voice.lastTargetVolume1) {
        rampFrames = voice.rampFramesLeft;  // the running ramp goes on
    } else if (int64_t{voice.targetVolume0} != voice.rampVolume0 / 256 ||
               int64_t{voice.targetVolume1} != voice.rampVolume1 / 256) {
        rampFrames = mixer.rampLength;  // a new one over the full length
    } else {
        return false;
    }
    if (rampFrames > frames) return false;
    const Sample& sample = *voice.sample;
    if (!sampleLoops(sample) &&
        framesToBoundary(voice, sample) < static_cast<uint64_t>(behind) + static_cast<uint64_t>(rampFrames)) {
        return false;
    }
    // What beginRampSpan and the endRampSpan of the ramp's last span leave.
    voice.lastTargetVolume0 = voice.targetVolume0;
    voice.lastTargetVolume1 = voice.targetVolume1;
    voice.rampFramesLeft = 0;
    voice.rampStep0 = 0.0f;
    voice.rampStep1 = 0.0f;
    voice.rampVolume0 = static_cast<int32_t>(static_cast<uint32_t>(voice.targetVolume0) * 256u);
    voice.rampVolume1 = static_cast<int32_t>(static_cast<uint32_t>(voice.targetVolume1) * 256u);
    return true;
}

bool crossBoundary(Voice& voice, const Sample& sample) {
    // A loop of length 0 cannot hold a position; such a sample ends like one
    // without a loop.
    if (sampleLoops(sample)) {
        if (sample.loopMode & kLoopForward) {
            wrapForward(voice, sample);
            return true;
        }
        if (sample.loopMode & kLoopPingPong) {
            reflectPingPong(voice, sample);
            return true;
        }
    }
    voice.sample = nullptr;
    voice.samplePosition = 0;
    voice.samplePositionFraction = 0;
    return false;
}

bool moveThroughForwardLoop(Voice& voice, int32_t frames) {
    const Sample& sample = *voice.sample;
    if (sample.data == nullptr || (sample.loopMode & kLoopForward) == 0 || sample.loopLength == 0 ||
        uint64_t{sample.loopStart} + sample.loopLength > UINT32_MAX || voice.direction == kBackward) {
        return false;
    }
    const uint64_t position = voicePosition(voice);
    const uint64_t step = signedVoiceStep(voice);
    const uint64_t base = position & ~kLowestBit;
    const uint64_t advance = step & ~kLowestBit;
    const bool small = advance >> 40 == 0 && frames < (1 << 22) && base >> 63 == 0;
    if (!small && advance != 0 && static_cast<uint64_t>(frames) > (UINT64_MAX - base - 1) / advance) {
        return false;
    }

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

// ---- Gains and per-frame loops ----------------------------------------------

int32_t rampVolumeFromGain(double gain) {
    // Nearest integer, ties to even (the default rounding mode).
    return static_cast<int32_t>(std::nearbyint(gain * 255.0 * 256.0));
}

void mixSteadyFrames(const int16_t* data, uint64_t& position, uint64_t step, float* out,
                     int32_t frames, float gain0, float gain1) {
    const double g0 = gain0;
    const double g1 = gain1;
    int32_t pairs = frames / 2;
    for (; pairs > 0; --pairs) {
        mixFrame(data, position, step, out, g0, g1);
        mixFrame(data, position, step, out + 2, g0, g1);
        out += 4;
    }
    if (frames & 1) mixFrame(data, position, step, out, g0, g1);
}

void mixRampedFrames(const int16_t* data, uint64_t& position, uint64_t step, float* out,
                     int32_t frames, double& gain0, double& gain1, float increment0,
                     float increment1) {
    const double inc0 = increment0;
    const double inc1 = increment1;
    for (int32_t n = frames; n > 0; --n) {
        mixFrame(data, position, step, out, gain0, gain1);
        gain0 += inc0;
        gain1 += inc1;
        out += 2;
    }
}

// ---- Whole voices ------------------------------------------------------------

namespace {

// Whether a voice stays short of its boundary for `frames` frames (false for
// a sample without points), as framesToBoundary(voice, sample) > frames, but
// without its division: ceil(d / a) <= frames exactly when d <= frames * a.
inline bool meetsNoBoundary(const Voice& voice, const Sample& sample, int32_t frames) {
    if (sample.data == nullptr) return false;
    const uint64_t position = voicePosition(voice);
    const uint64_t base = position & ~kLowestBit;
    const uint64_t step = signedVoiceStep(voice);
    const uint64_t carry = step & kLowestBit;
    const uint64_t advance = step & ~kLowestBit;
    uint64_t distance;
    uint64_t stride;
    if (voice.direction != kBackward) {
        const uint64_t end = uint64_t{loopEnd(sample)} << 32;
        if (position >= end) return false;
        distance = end - carry - base;
        stride = advance;
    } else {
        const uint64_t start = uint64_t{sample.loopStart} << 32;
        if (position <= start) return false;
        if (advance == 0) return true;
        if (base + carry <= start) return false;
        distance = base + carry - start;
        stride = 0 - advance;
    }
    if (stride == 0) return true;
    // A product beyond 64 bits lies beyond every distance.
    uint64_t reach;
    return !__builtin_mul_overflow(static_cast<uint64_t>(frames), stride, &reach) && distance > reach;
}

// A settled voice (see settledSteady) that meets no boundary within `frames`
// frames moves there in one step, as its single span would move it: false,
// with nothing changed, when it would reach its boundary.
bool moveShortOfBoundary(Voice& voice, const Sample& sample, int32_t frames) {
    if (!meetsNoBoundary(voice, sample, frames)) return false;
    storeVoicePosition(voice, positionAfter(voicePosition(voice), signedVoiceStep(voice), frames));
    return true;
}

// The voice's spans over `frames` frames, mixed into out, or with out null
// only run: the position moves in closed form and a ramp's gains take the
// same running sums as when mixed.
void runVoice(const MixerState& mixer, Voice& voice, float* out, int32_t frames) {
    int32_t remaining = frames;
    while (voice.sample != nullptr) {
        const Sample& sample = *voice.sample;
        if (out == nullptr && settledSteady(voice) &&
            (moveThroughForwardLoop(voice, remaining) || moveShortOfBoundary(voice, sample, remaining))) {
            // What the ramp set-up of every span would do: nothing to change.
            voice.rampStep0 = 0.0f;
            voice.rampStep1 = 0.0f;
            return;
        }

        int32_t span = remaining;
        bool boundary = false;
        // Only run, a span that meets no boundary needs no count of frames to it.
        const uint64_t toBoundary = out == nullptr && meetsNoBoundary(voice, sample, span)
                                        ? kNeverReached
                                        : framesToBoundary(voice, sample);
        if (toBoundary <= static_cast<uint64_t>(span)) {
            span = static_cast<int32_t>(toBoundary);
            boundary = true;
        }
        RampSpan ramp = beginRampSpan(mixer, voice, span);

        uint64_t position = voicePosition(voice);
        const uint64_t step = signedVoiceStep(voice);
        double gain0 = rampGain(voice.rampVolume0);
        double gain1 = rampGain(voice.rampVolume1);
        if (out == nullptr) {
            position = positionAfter(position, step, span);
            if (ramp.frames > 0) {
                const double increment0 = ramp.increment0;
                const double increment1 = ramp.increment1;
                if (rampIsExact(static_cast<float>(gain0), ramp.increment0, span) &&
                    rampIsExact(static_cast<float>(gain1), ramp.increment1, span)) {
                    // Every running sum is exact: the last one in one step.
                    gain0 += static_cast<double>(span) * increment0;
                    gain1 += static_cast<double>(span) * increment1;
                } else {
                    for (int32_t n = span; n > 0; --n) {
                        gain0 += increment0;
                        gain1 += increment1;
                    }
                }
            }
        } else if (ramp.frames > 0) {
            mixRampedFrames(sample.data, position, step, out, span, gain0, gain1,
                            ramp.increment0, ramp.increment1);
        } else {
            // Pairs of frames at the steady gains; an odd last frame takes
            // the ramp path with the ramp volumes' gains.
            const int32_t paired = span & ~1;
            mixSteadyFrames(sample.data, position, step, out, paired,
                            steadyGain(voice.targetVolume0), steadyGain(voice.targetVolume1));
            if (span & 1) {
                mixRampedFrames(sample.data, position, step, out + 2 * paired, 1, gain0, gain1,
                                0.0f, 0.0f);
            }
        }
        storeVoicePosition(voice, position);
        if (out != nullptr) out += 2 * span;
        remaining -= span;

        if (ramp.frames > 0 && endRampSpan(voice, ramp, span, gain0, gain1)) continue;
        if (!boundary || !crossBoundary(voice, sample) || remaining == 0) return;
    }
}

}  // namespace

void mixVoiceReference(const MixerState& mixer, Voice& voice, float* buffer, int32_t frames) {
    if (buffer != nullptr) runVoice(mixer, voice, buffer, frames);
}

void advanceVoice(const MixerState& mixer, Voice& voice, int32_t frames) {
    if (frames > 0) runVoice(mixer, voice, nullptr, frames);
}

namespace {

// The reference mixer over the playing voices among `chosen` (bit n: voice
// n), in order; a muted one moves on without adding anything.
void mixChosenVoicesReference(MixerState& mixer, float* buffer, int32_t frames, uint64_t chosen) {
    if (frames < 1) return;
    for (int i = 0; i < kMixedVoices; ++i) {
        Voice& voice = mixer.voices[i];
        if (voice.sample == nullptr || ((chosen >> i) & 1) == 0) continue;
        if ((mixer.mutedVoices >> i) & 1) {
            advanceVoice(mixer, voice, frames);
        } else {
            mixVoiceReference(mixer, voice, buffer, frames);
        }
    }
}

}  // namespace

void mixVoicesReference(MixerState& mixer, float* buffer, int32_t frames) {
    mixChosenVoicesReference(mixer, buffer, frames, ~uint64_t{0});
}

void advanceVoices(MixerState& mixer, int32_t frames) {
    if (frames < 1) return;
    for (int i = 0; i < kMixedVoices; ++i) {
        if (mixer.voices[i].sample != nullptr) advanceVoice(mixer, mixer.voices[i], frames);
    }
}

void mixChosenVoices(MixerState& mixer, float* buffer, int32_t frames, uint64_t chosen, bool zeroed) {
    if (mixer.path == MixerPath::Fast) {
        mixChosenVoicesFast(mixer, buffer, frames, chosen, zeroed);
    } else {
        mixChosenVoicesReference(mixer, buffer, frames, chosen);
    }
}

void mixVoices(MixerState& mixer, float* buffer, int32_t frames) {
    if (mixer.path == MixerPath::Reference) {
        mixVoicesReference(mixer, buffer, frames);
    } else {
        mixVoicesFast(mixer, buffer, frames);
    }
}
