// Pitch and voice update: the end of every channel tick, where the channel's
// period, volumes and panning become its mixer voice's step and two output
// volumes, and where a new note takes over the voice (or its partner).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/arithmetic.h"
#include "engine/engine.h"
#include "mixer/mixer.h"

using namespace engine_internal;

namespace {

float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Truncates toward zero; values beyond the int32 range give its maximum.
int32_t truncSaturated(double value) {
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// 1/12 and 1/768 rounded to single precision. Both lie a little above the
// exact value, so whole octaves land a hair above the power of two and
// survive the truncation (period 3840 gives 16726 Hz, not 16725).
constexpr uint32_t kOneTwelfthBits = 0x3DAAAAABu;
constexpr uint32_t kOneOver768Bits = 0x3AAAAAABu;
// 255 / 2^35 (exact in single precision): a product of four full volume
// factors (2^34) becomes 127, half of the voice scale.
constexpr float kVolumeScale = 255.0f * 0x1p-35f;

constexpr int32_t kAmigaFrequencyConstant = 14317056;  // Hz x period
constexpr int32_t kLinearBaseFrequency = 8363;         // Hz at linear period 4608
constexpr int32_t kLinearBasePeriod = 4608;
constexpr int32_t kLowestStepFrequency = 100;
constexpr int kPartnerDistance = kMixedVoices / 2;

void startNote(MixerState& mixer, Channel& channel, Sample& sample) {
    Voice* voices = mixer.voices;
    Voice* voice = channel.voice;
    mixerCatchUpVoice(mixer, *voice);
    if (voice->sample != nullptr) {
        // The voice still sounds: the note moves to the partner voice, and the
        // old one goes on with its sample while the mixer ramps it to silence.
        const int number = static_cast<int>(voice - voices);
        const int partnerNumber = number < kPartnerDistance ? number + kPartnerDistance : number - kPartnerDistance;
        Voice* partner = &voices[partnerNumber];
        *partner = *voice;
        partner->index = partnerNumber;
        voice->finalVolume = 0;
        voice->targetVolume0 = 0;
        voice->targetVolume1 = 0;
        channel.voice = partner;
        voice = partner;
    }
    voice->sample = &sample;
    if (voice->startOffset >= sample.loopStart + sample.loopLength) voice->startOffset = 0;
    voice->samplePosition = voice->startOffset;
    voice->samplePositionFraction = 0;
    voice->direction = kForward;
    voice->startOffset = 0;
    voice->rampVolume0 = 0;
    voice->rampVolume1 = 0;
    voice->rampFramesLeft = 0;
    mixerVoiceIsCurrent(mixer, *voice);
}

// The target volumes from the final volume and panning. A voice left behind
// by a skip catches up at its old targets before they change.
void splitVolume(MixerState& mixer, Voice& voice) {
    const int32_t target0 = mul32(voice.finalPan, voice.finalVolume) / 255;
    const int32_t target1 = mul32(sub32(255, voice.finalPan), voice.finalVolume) / 255;
    if (target0 == voice.targetVolume0 && target1 == voice.targetVolume1) return;
    mixerCatchUpVoice(mixer, voice);
    voice.targetVolume0 = target0;
    voice.targetVolume1 = target1;
}

// Sets the final volume; the split into the two target volumes is left to
// the caller (once, after the panning too).
void updateFinalVolume(const Channel& channel, const Song* song, Voice& voice) {
    // Exact in 64 bits for every value the effects produce (2^34 at full).
    int64_t product = add32(channel.volume, channel.volumeOffset);
    product = mul64(product, channel.volumeEnvLevel);
    product = mul64(product, channel.fadeLevel);
    product = mul64(product, song->globalVolume);
    const double scaled = static_cast<double>(product) * static_cast<double>(kVolumeScale);
    // |scaled| stays below 2^37, so the int64 conversion is defined.
    voice.finalVolume = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(scaled)));
}

void updateFinalPan(const Channel& channel, Voice& voice) {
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

struct VoiceStep {
    uint32_t whole;
    uint32_t fraction;
};

// The voice step of a frequency at a mix rate: whole points and 2^-32 parts
// per frame.
VoiceStep stepAt(int32_t frequency, int32_t mixRate) {
    const uint32_t f = static_cast<uint32_t>(frequency < kLowestStepFrequency ? kLowestStepFrequency : frequency);
    const uint32_t rate = static_cast<uint32_t>(mixRate);
    return VoiceStep{f / rate, static_cast<uint32_t>((static_cast<uint64_t>(f % rate) << 32) / rate)};
}

// A voice left behind by a skip catches up at its old step before it changes.
void setStep(MixerState& mixer, Voice& voice, VoiceStep step) {
    if (voice.step == step.whole && voice.stepFraction == step.fraction) return;
    mixerCatchUpVoice(mixer, voice);
    voice.step = step.whole;
    voice.stepFraction = step.fraction;
}

// Linear-table frequencies already worked out are kept in the context's memo
// (see LinearFrequencyMemo): the very values the power gives, with the steps
// that the divisions give.
void setLinearFrequency(MixerState& mixer, LinearFrequencyMemo* memos, int32_t exponentPeriods, Voice& voice) {
    const int32_t mixRate = mixer.mixRate;
    LinearFrequencyMemo& memo = memos[static_cast<uint32_t>(exponentPeriods) & (kLinearMemoSize - 1)];
    if (!memo.known || memo.exponentPeriods != exponentPeriods) {
        const double exponent =
            static_cast<double>(exponentPeriods) * static_cast<double>(floatFromBits(kOneOver768Bits));
        const int32_t frequency = truncSaturated(kLinearBaseFrequency * std::pow(2.0, exponent));
        memo = LinearFrequencyMemo{exponentPeriods, frequency, true, 0, 0, 0};
    }
    voice.frequency = memo.frequency;
    if (memo.stepRate != mixRate || mixRate == 0) {
        const VoiceStep step = stepAt(memo.frequency, mixRate);
        memo.stepRate = mixRate;
        memo.step = step.whole;
        memo.stepFraction = step.fraction;
    }
    setStep(mixer, voice, VoiceStep{memo.step, memo.stepFraction});
}

void updateFrequency(PlayContext& context, const Channel& channel, const Song* song, Voice& voice) {
    if (song->flags & kSongLinearFrequencies) {
        // A positive period offset raises the pitch on the linear table.
        const int32_t exponentPeriods = add32(sub32(kLinearBasePeriod, channel.period), channel.periodOffset);
        setLinearFrequency(context.mixer, context.engine.linearFrequencyMemo, exponentPeriods, voice);
    } else {
        // Never 0 here: a zero sum has already cleared the frequency bit.
        const int32_t period = add32(channel.period, channel.periodOffset);
        const int32_t frequency = kAmigaFrequencyConstant / period;
        voice.frequency = frequency;
        setStep(context.mixer, voice, stepAt(frequency, context.mixer.mixRate));
    }
}

void rewind(MixerState& mixer, Voice& voice) {
    mixerCatchUpVoice(mixer, voice);
    voice.samplePosition = 0;
    voice.samplePositionFraction = 0;
    voice.startOffset = 0;
    // A voice moving backward through a ping-pong loop would otherwise run
    // from point 0 out of its sample.
    voice.direction = kForward;
}

}  // namespace

void updateVoice(PlayContext& context, Channel& channel, Sample& sample, Song* song) {
    // No frequency for a zero period (the Amiga division would be by 0); the
    // bit stays cleared in the channel for the rest of the tick.
    if (add32(channel.period, channel.periodOffset) == 0) channel.updateFlags &= ~kUpdateFrequency;

    if (channel.updateFlags & kUpdateTrigger) startNote(context.mixer, channel, sample);
    Voice& voice = *channel.voice;
    // The target volumes follow from the final volume and panning alone: one
    // split after either or both have changed.
    if (channel.updateFlags & kUpdateVolume) updateFinalVolume(channel, song, voice);
    if (channel.updateFlags & kUpdatePan) updateFinalPan(channel, voice);
    if (channel.updateFlags & (kUpdateVolume | kUpdatePan)) splitVolume(context.mixer, voice);
    if (channel.updateFlags & kUpdateFrequency) updateFrequency(context, channel, song, voice);
    if (channel.updateFlags & kUpdateRewind) rewind(context.mixer, voice);
}

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    const double oneTwelfth = static_cast<double>(floatFromBits(kOneTwelfthBits));
    auto periodAt = [oneTwelfth](int32_t semitonesBelowTop) {
        return truncSaturated(13.375 * std::pow(2.0, static_cast<double>(semitonesBelowTop) * oneTwelfth));
    };
    const int32_t p0 = periodAt(sub32(132, note));
    if (finetune < 0 && note != 0) {
        // Toward the note below. Note 0 has none and takes the interval to the
        // note above, which still lowers the pitch for a negative finetune.
        const int32_t p1 = periodAt(sub32(133, note));
        return add32(p0, mul32(sub32(p0, p1), finetune) / 128);
    }
    const int32_t p1 = periodAt(sub32(131, note));
    return add32(p0, mul32(sub32(p0, p1), finetune) / -128);
}
