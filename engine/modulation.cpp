// Modulation and envelopes: the per-tick routines that move a channel's pitch
// and loudness (tone portamento, vibrato, tremolo, tremor, auto-vibrato, the
// two instrument envelopes and the fade-out after key-off). Each changes one
// channel and marks in its updateFlags what the voice update recomputes.
#include <cstdint>

#include "engine/arithmetic.h"
#include "engine/channel_steps.h"
#include "engine/engine.h"
#include "engine/tables.h"

using namespace engine_internal;

namespace {

// Vibrato and tremolo phases run from -32 to 31.
int8_t advancePhase(int8_t phase, uint8_t speed) {
    int32_t next = phase + speed;
    if (next > 31) next -= 64;
    return static_cast<int8_t>(next);
}

// |sin(2 * phase * 0.049087375)| * 256, truncated; the peak is 255, since
// 2 * 16 * 0.049087375 lies just below pi/2.
int32_t sineWave(int8_t phase) { return engine_tables::kVibratoSine[static_cast<uint8_t>(phase)]; }

// sin(phase * (double)0.024543688f) * 64, truncated. The phase runs from 0 to
// 255 (the auto-vibrato step wraps it).
int32_t autoVibratoSine(int32_t phase) { return engine_tables::kAutoVibratoSine[phase & 255]; }

int32_t fixedValue(const EnvelopePoint& point) { return mul32(point.value, 65536); }

// Inlined into the point ticks of the two envelopes, so that their state is
// the channel's own fields with no record in between.
inline void atPoint(Channel& channel, EnvelopeState state, const EnvelopeShape& shape, uint8_t flagBit) {
    // The loop comes before the end and sustain tests: an envelope whose loop
    // ends at its last point never ends, and a sustain point that is also the
    // loop end is never held.
    if ((shape.flags & kEnvelopeLoop) && state.point == shape.loopEnd) {
        state.point = shape.loopStart;
        state.time = pointAt(shape, shape.loopStart).position;
    }
    const int32_t p = state.point;
    const EnvelopePoint current = pointAt(shape, p);
    if (p == shape.pointCount - 1) {
        state.level = current.value;
        state.ended = 1;
        channel.updateFlags |= flagBit;
        return;
    }
    if ((shape.flags & kEnvelopeSustain) && p == shape.sustain && channel.keyOff == 0) {
        // Held: the time stands still, so this point is met again on the next
        // tick until the key is released.
        state.level = current.value;
        channel.updateFlags |= flagBit;
        return;
    }
    const EnvelopePoint next = pointAt(shape, add32(p, 1));
    const int32_t span = next.position - current.position;
    state.step = span == 0 ? 0 : div32(sub32(fixedValue(next), fixedValue(current)), span);
    state.fixed = fixedValue(current);
    state.point = add32(p, 1);
    state.level = state.fixed >> 16;
    state.time = add32(state.time, 1);
    channel.updateFlags |= flagBit;
}


// Rises over the positive phases, falls over the negative ones.
int32_t rampWave(int8_t phase) {
    const int32_t value = (phase & 31) * 8;
    return phase < 0 ? 255 - value : value;
}

}  // namespace

void tonePortaStep(Channel& channel) {
    const int32_t stride = channel.tonePortaSpeed * 4;
    if (channel.period < channel.tonePortaTarget) {
        channel.period = add32(channel.period, stride);
        if (channel.period > channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
    } else if (channel.period > channel.tonePortaTarget) {
        channel.period = sub32(channel.period, stride);
        if (channel.period < channel.tonePortaTarget) channel.period = channel.tonePortaTarget;
    }
    channel.updateFlags |= kUpdateFrequency;
}

void vibratoStep(Channel& channel) {
    const int8_t phase = channel.vibratoPhase;
    int32_t value;
    switch (channel.waveformBits & 3) {
        case 0: value = sineWave(phase); break;
        case 1: value = rampWave(phase); break;
        default: value = 255; break;  // square; waveform 3 is a square too
    }
    // Period units in multiples of 4.
    const int32_t amount = ((value * channel.vibratoDepth) >> 5) & ~3;
    // The first half of the period lowers the period (raises the pitch on the
    // Amiga table); the offset replaces whatever the tick held.
    channel.periodOffset = phase < 0 ? amount : -amount;
    channel.updateFlags |= kUpdateFrequency;
}

void advanceVibratoPhase(Channel& channel) {
    channel.vibratoPhase = advancePhase(channel.vibratoPhase, channel.vibratoSpeed);
}

void tremoloStep(Channel& channel) {
    const int8_t phase = channel.tremoloPhase;
    int32_t value;
    switch ((channel.waveformBits >> 4) & 3) {
        case 1: value = rampWave(phase); break;
        case 2: value = 255; break;            // square
        default: value = sineWave(phase); break;  // waveform 3 is a sine here
    }
    int32_t amount = (value * channel.tremoloDepth) >> 6;
    // Limited so that volume + volumeOffset stays within 0..64.
    if (phase >= 0) {
        const int32_t headroom = sub32(64, channel.volume);
        if (amount > headroom) amount = headroom;
        channel.volumeOffset = amount;
    } else {
        if (amount > channel.volume) amount = channel.volume;
        channel.volumeOffset = sub32(0, amount);
    }
    channel.tremoloPhase = advancePhase(phase, channel.tremoloSpeed);
    channel.updateFlags |= kUpdateVolume;
}

void tremorStep(Channel& channel) {
    // Audible while the counter is below tremorOnTicks, silent for the rest of
    // the cycle. With no Txy ever given both counts are 0: always silent.
    if (channel.tremorCounter >= channel.tremorOnTicks) channel.volumeOffset = sub32(0, channel.volume);
    channel.tremorCounter = static_cast<uint8_t>(channel.tremorCounter + 1);
    if (channel.tremorCounter >= channel.tremorOnTicks + channel.tremorOffTicks) channel.tremorCounter = 0;
    channel.updateFlags |= kUpdateVolume;
}

namespace engine_internal {

int32_t autoVibratoOffset(const Channel& channel, const Instrument& instrument) {
    const int32_t p = channel.autoVibratoPhase;
    int32_t value;
    switch (instrument.vibratoType) {
        case 0:  // sine; peaks of 63, since 64 * the float constant lies below pi/2
            value = autoVibratoSine(p);
            break;
        case 1:  // square
            value = p < 128 ? 64 : -64;
            break;
        case 2:  // ramp down
            value = (128 - (add32(p, 128) & 255)) >> 1;
            break;
        case 3:  // ramp up
            value = (128 - (sub32(384, p) & 255)) >> 1;
            break;
        default:  // no waveform
            value = 0;
            break;
    }
    value *= instrument.vibratoDepth;
    // The depth grows over vibratoSweep ticks after an instrument reset.
    if (instrument.vibratoSweep != 0) value = mul32(channel.autoVibratoSweep, value) / instrument.vibratoSweep;
    return value >> 6;
}

void volumeEnvelopeAtPoint(Channel& channel, const Instrument& instrument) {
    atPoint(channel, volumeEnvelopeState(channel), volumeEnvelopeShape(instrument), kUpdateVolume);
}

void panningEnvelopeAtPoint(Channel& channel, const Instrument& instrument) {
    atPoint(channel, panningEnvelopeState(channel), panningEnvelopeShape(instrument), kUpdatePan);
}

}  // namespace engine_internal

void autoVibratoStep(Channel& channel, const Instrument& instrument) { stepAutoVibrato(channel, instrument); }

void envelopeStep(Channel& channel, EnvelopeState state, const EnvelopeShape& shape, uint8_t flagBit) {
    if (!stepBetweenPoints(channel, state, shape, flagBit)) atPoint(channel, state, shape, flagBit);
}

void volumeEnvelopeStep(Channel& channel, const Instrument& instrument) { stepVolumeEnvelope(channel, instrument); }

void panningEnvelopeStep(Channel& channel, const Instrument& instrument) { stepPanningEnvelope(channel, instrument); }

void setVolumeEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position) {
    EnvelopeState state = volumeEnvelopeState(channel);
    const EnvelopeShape shape = volumeEnvelopeShape(instrument);
    const int32_t count = shape.pointCount;
    int32_t segment = -1;
    for (int32_t j = 0; j <= count - 2; ++j) {
        if (position <= pointAt(shape, j + 1).position) {
            segment = j;
            break;
        }
    }
    if (segment < 0) {
        // Beyond the last point: the envelope stands there and stops.
        state.level = pointAt(shape, count - 1).value;
        state.ended = 1;
        return;
    }
    const EnvelopePoint from = pointAt(shape, segment);
    const EnvelopePoint to = pointAt(shape, segment + 1);
    const int32_t span = to.position - from.position;
    state.ended = 0;
    state.time = position;
    state.step = span == 0 ? 0 : div32(sub32(fixedValue(to), fixedValue(from)), span);
    state.point = segment + 1;
    state.fixed = add32(fixedValue(from), mul32(position - from.position, state.step));
    state.level = state.fixed >> 16;
}

void fadeOutStep(Channel& channel, const Instrument& instrument) { stepFadeOut(channel, instrument); }
