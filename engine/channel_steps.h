// The steps that every channel takes on every tick, inline for the loops of
// row and tick processing: the two envelopes, the auto-vibrato, and the
// hand-over from the channel to its mixer voice. Their common case costs a
// few loads, adds and compares; what they meet only now and then (an envelope
// at one of its points, an auto-vibrato with depth, a new note, a rewind, a
// frequency not yet worked out) is out-of-line code in modulation.cpp and
// voice_update.cpp. The functions of engine.h (volumeEnvelopeStep,
// autoVibratoStep, updateVoice, ...) run these very steps.
#pragma once

#include <cstdint>

#include "engine/arithmetic.h"
#include "engine/channel.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/song.h"

namespace engine_internal {

// ---- Envelopes -------------------------------------------------------------

// An envelope index reads the point it names; indices at or beyond the 20
// points held read as the point (0, 0), so no index leaves the record.
inline EnvelopePoint pointAt(const EnvelopeShape& shape, int32_t index) {
    if (index < 0 || index >= kEnvelopePointSlots) return EnvelopePoint{0, 0};
    return shape.points[index];
}

// A channel's two envelopes, and their definitions in its instrument.
inline EnvelopeState volumeEnvelopeState(Channel& channel) {
    return EnvelopeState{channel.volumeEnvTime,  channel.volumeEnvPoint, channel.volumeEnvFixed,
                         channel.volumeEnvLevel, channel.volumeEnvStep,  channel.volumeEnvEnded};
}

inline EnvelopeShape volumeEnvelopeShape(const Instrument& instrument) {
    return EnvelopeShape{instrument.volumePoints,    instrument.volumePointCount, instrument.volumeSustain,
                         instrument.volumeLoopStart, instrument.volumeLoopEnd,    instrument.volumeEnvelopeFlags};
}

inline EnvelopeState panningEnvelopeState(Channel& channel) {
    return EnvelopeState{channel.panEnvTime,  channel.panEnvPoint, channel.panEnvFixed,
                         channel.panEnvLevel, channel.panEnvStep,  channel.panEnvEnded};
}

inline EnvelopeShape panningEnvelopeShape(const Instrument& instrument) {
    return EnvelopeShape{instrument.panningPoints,    instrument.panningPointCount, instrument.panningSustain,
                         instrument.panningLoopStart, instrument.panningLoopEnd,    instrument.panningEnvelopeFlags};
}

// One tick of an envelope between two of its points, where the level only
// moves on by the segment's step, after its last point, or held at its
// sustain point. False, with nothing changed, on any other tick whose time
// meets the current point.
inline bool stepBetweenPoints(Channel& channel, EnvelopeState state, const EnvelopeShape& shape, uint8_t flagBit) {
    const bool beforeLastPoint = state.point < shape.pointCount;
    if (beforeLastPoint && state.time == pointAt(shape, state.point).position) {
        // Held at the sustain point (one that is neither the loop end nor
        // the last point) while the key is down: the time stands still.
        const bool held = (shape.flags & kEnvelopeSustain) && state.point == shape.sustain && channel.keyOff == 0 &&
                          !((shape.flags & kEnvelopeLoop) && state.point == shape.loopEnd) &&
                          state.point != shape.pointCount - 1;
        if (!held) return false;
        state.level = pointAt(shape, state.point).value;
        channel.updateFlags |= flagBit;
        return true;
    }
    if (beforeLastPoint) state.fixed = add32(state.fixed, state.step);
    state.level = state.fixed >> 16;
    state.time = add32(state.time, 1);
    channel.updateFlags |= flagBit;
    return true;
}

// The tick on which an envelope's time meets its current point: a loop, the
// end, a sustain, or the start of the next segment. modulation.cpp.
void volumeEnvelopeAtPoint(Channel& channel, const Instrument& instrument);
void panningEnvelopeAtPoint(Channel& channel, const Instrument& instrument);

// One tick of each envelope.
[[gnu::always_inline]] inline void stepVolumeEnvelope(Channel& channel, const Instrument& instrument) {
    if (!stepBetweenPoints(channel, volumeEnvelopeState(channel), volumeEnvelopeShape(instrument), kUpdateVolume)) {
        volumeEnvelopeAtPoint(channel, instrument);
    }
}

[[gnu::always_inline]] inline void stepPanningEnvelope(Channel& channel, const Instrument& instrument) {
    if (!stepBetweenPoints(channel, panningEnvelopeState(channel), panningEnvelopeShape(instrument), kUpdatePan)) {
        panningEnvelopeAtPoint(channel, instrument);
    }
}

inline void stepFadeOut(Channel& channel, const Instrument& instrument) {
    channel.fadeLevel = sub32(channel.fadeLevel, instrument.fadeout);
    if (channel.fadeLevel < 0) channel.fadeLevel = 0;
    channel.updateFlags |= kUpdateVolume;
}

// ---- Auto-vibrato ----------------------------------------------------------

// The auto-vibrato's period offset at the channel's phase and sweep, for an
// instrument with vibrato depth. modulation.cpp.
int32_t autoVibratoOffset(const Channel& channel, const Instrument& instrument);

// Without depth every waveform gives 0 and the period stays as it is; the
// sweep and the phase move on all the same.
inline void stepAutoVibrato(Channel& channel, const Instrument& instrument) {
    if (instrument.vibratoDepth != 0) {
        channel.periodOffset = add32(channel.periodOffset, autoVibratoOffset(channel, instrument));
    }
    channel.autoVibratoSweep = add32(channel.autoVibratoSweep, 1);
    if (channel.autoVibratoSweep > instrument.vibratoSweep) channel.autoVibratoSweep = instrument.vibratoSweep;
    channel.autoVibratoPhase = add32(channel.autoVibratoPhase, instrument.vibratoRate);
    if (channel.autoVibratoPhase > 255) channel.autoVibratoPhase -= 256;
    // Every channel's frequency is recomputed on every tick, with or without
    // auto-vibrato.
    channel.updateFlags |= kUpdateFrequency;
}

// ---- Voice update ----------------------------------------------------------

// 255 / 2^35 (exact in single precision): a product of four full volume
// factors (2^34) becomes 127, half of the voice scale.
constexpr float kVolumeScale = 255.0f * 0x1p-35f;
constexpr int32_t kLinearBasePeriod = 4608;

// Rare parts of the voice update, in voice_update.cpp: a new note taking over
// the voice (or its partner), a rewind, and a frequency or step not yet in its
// memo entry.
void startNote(MixerState& mixer, Channel& channel, const Sample& sample);
void rewindVoice(MixerState& mixer, Voice& voice);
void workOutLinearFrequency(FrequencyMemo& memo, int32_t exponentPeriods);
void workOutAmigaFrequency(FrequencyMemo& memo, int32_t period);
void workOutStep(FrequencyMemo& memo, int32_t mixRate, double pitchFactor);

// The target volumes from the final volume and panning. A voice left behind
// by a skip may stay behind: it moves through the frames it missed at its old
// targets.
inline void splitVolume(MixerState& mixer, Voice& voice) {
    const int32_t target0 = mul32(voice.finalPan, voice.finalVolume) / 255;
    const int32_t target1 = mul32(sub32(255, voice.finalPan), voice.finalVolume) / 255;
    if (target0 == voice.targetVolume0 && target1 == voice.targetVolume1) return;
    mixerTargetsChanging(mixer, voice);
    voice.targetVolume0 = target0;
    voice.targetVolume1 = target1;
}

// Sets the final volume; the split into the two target volumes is left to
// the caller (once, after the panning too).
inline void updateFinalVolume(const Channel& channel, int32_t globalVolume, Voice& voice) {
    // Exact in 64 bits for every value the effects produce (2^34 at full).
    int64_t product = add32(channel.volume, channel.volumeOffset);
    product = mul64(product, channel.volumeEnvLevel);
    product = mul64(product, channel.fadeLevel);
    product = mul64(product, globalVolume);
    double scaled = static_cast<double>(product) * static_cast<double>(kVolumeScale);
    if (channel.volumeFactor != 1.0f) scaled *= static_cast<double>(channel.volumeFactor);
    // |scaled| stays below 2^37, so the int64 conversion is defined.
    voice.finalVolume = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(scaled)));
}

inline void updateFinalPan(const Channel& channel, Voice& voice) {
    // The envelope moves the panning most at the centre and not at all near
    // the edges: a whole factor 0..4 of the envelope's distance from 32.
    const int32_t p = channel.pan;
    int32_t distance = sub32(p, 128);
    if (distance < 0) distance = sub32(0, distance);
    const int32_t factor = sub32(128, distance) / 32;
    int32_t finalPan = add32(p, mul32(factor, sub32(channel.panEnvLevel, 32)));
    if (finalPan < 0) finalPan = 0;
    if (finalPan > 255) finalPan = 255;
    voice.finalPan = finalPan;
}

// A voice left behind by a skip catches up at its old step before it changes.
inline void setStep(MixerState& mixer, Voice& voice, uint32_t whole, uint32_t fraction) {
    if (voice.step == whole && voice.stepFraction == fraction) return;
    mixerCatchUpVoice(mixer, voice);
    voice.step = whole;
    voice.stepFraction = fraction;
}

// The memo entry of a key (see FrequencyMemo).
inline FrequencyMemo& memoEntry(FrequencyMemo* memos, int32_t key) {
    return memos[static_cast<uint32_t>(key) & (kFrequencyMemoSize - 1)];
}

// The voice takes the frequency of a known memo entry and its step, worked
// out for the mixer's rate (and the pitch factor) if the entry lacks it.
inline void setFrequency(MixerState& mixer, FrequencyMemo& memo, Voice& voice, double pitchFactor) {
    const int32_t mixRate = mixer.mixRate;
    voice.frequency = memo.frequency;
    if (memo.stepRate != mixRate || mixRate == 0) workOutStep(memo, mixRate, pitchFactor);
    setStep(mixer, voice, memo.step, memo.stepFraction);
}

// What the voice update may take as known of a voice.
enum class VoiceTargets : uint8_t {
    // Nothing: the targets are split afresh whenever the volume or panning
    // is updated.
    kUnknown,
    // In play the targets are always the split of the voice's final volume
    // and panning: only splitVolume writes them, apart from the resets (mixer
    // set-up, enginePlay, the voice that startNote silences) that leave them
    // 0 with a final volume of 0, and the partner copy that carries both
    // along. The mixer only reads them. So while neither the final volume nor
    // the panning changes, neither do the targets.
    kSplitOfFinal,
};

// Carries the channel's state over to its voice, as its updateFlags say.
[[gnu::always_inline]] inline void handOverToVoice(PlayContext& context, Channel& channel, const Sample& sample,
                                                   const Song* song, VoiceTargets targets) {
    // No frequency for a zero period (the Amiga division would be by 0); the
    // bit stays cleared in the channel for the rest of the tick.
    const int32_t period = add32(channel.period, channel.periodOffset);
    if (period == 0) channel.updateFlags &= ~kUpdateFrequency;
    const uint8_t flags = channel.updateFlags;

    if (flags & kUpdateTrigger) startNote(context.mixer, channel, sample);
    Voice& voice = *channel.voice;
    // The target volumes follow from the final volume and panning alone: one
    // split after either or both have changed.
    if (flags & (kUpdateVolume | kUpdatePan)) {
        const int32_t finalVolume = voice.finalVolume;
        const int32_t finalPan = voice.finalPan;
        if (flags & kUpdateVolume) updateFinalVolume(channel, context.engine.sequencer.globalVolume, voice);
        if (flags & kUpdatePan) updateFinalPan(channel, voice);
        if (targets == VoiceTargets::kUnknown || voice.finalVolume != finalVolume || voice.finalPan != finalPan) {
            splitVolume(context.mixer, voice);
        }
    }
    if (flags & kUpdateFrequency) {
        EngineState& engine = context.engine;
        if (song->flags & kSongLinearFrequencies) {
            // A positive period offset raises the pitch on the linear table.
            const int32_t exponentPeriods = add32(sub32(kLinearBasePeriod, channel.period), channel.periodOffset);
            FrequencyMemo& memo = memoEntry(engine.linearFrequencyMemo, exponentPeriods);
            if (!memo.known || memo.key != exponentPeriods) workOutLinearFrequency(memo, exponentPeriods);
            setFrequency(context.mixer, memo, voice, engine.pitchFactor);
        } else {
            FrequencyMemo& memo = memoEntry(engine.amigaFrequencyMemo, period);
            if (!memo.known || memo.key != period) workOutAmigaFrequency(memo, period);
            setFrequency(context.mixer, memo, voice, engine.pitchFactor);
        }
    }
    if (flags & kUpdateRewind) rewindVoice(context.mixer, voice);
}

}  // namespace engine_internal
