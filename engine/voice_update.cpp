// Pitch and voice update: the end of every channel tick, where the channel's
// period, volumes and panning become its mixer voice's step and two output
// volumes, and where a new note takes over the voice (or its partner).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/arithmetic.h"
#include "engine/channel_steps.h"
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
constexpr int32_t kAmigaFrequencyConstant = 14317056;  // Hz x period
constexpr int32_t kLinearBaseFrequency = 8363;         // Hz at linear period 4608
constexpr int32_t kLowestStepFrequency = 100;
constexpr int kPartnerDistance = kMixedVoices / 2;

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

}  // namespace

namespace engine_internal {

void startNote(MixerState& mixer, Channel& channel, const Sample& sample) {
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

void rewindVoice(MixerState& mixer, Voice& voice) {
    mixerCatchUpVoice(mixer, voice);
    voice.samplePosition = 0;
    voice.samplePositionFraction = 0;
    voice.startOffset = 0;
    // A voice moving backward through a ping-pong loop would otherwise run
    // from point 0 out of its sample.
    voice.direction = kForward;
}

void workOutLinearFrequency(FrequencyMemo& memo, int32_t exponentPeriods) {
    const double exponent = static_cast<double>(exponentPeriods) * static_cast<double>(floatFromBits(kOneOver768Bits));
    const int32_t frequency = truncSaturated(kLinearBaseFrequency * std::pow(2.0, exponent));
    memo = FrequencyMemo{exponentPeriods, frequency, true, 0, 0, 0};
}

void workOutAmigaFrequency(FrequencyMemo& memo, int32_t period) {
    // Never 0 here: a zero period has already cleared the frequency bit.
    memo = FrequencyMemo{period, kAmigaFrequencyConstant / period, true, 0, 0, 0};
}

void workOutStep(FrequencyMemo& memo, int32_t mixRate) {
    const VoiceStep step = stepAt(memo.frequency, mixRate);
    memo.stepRate = mixRate;
    memo.step = step.whole;
    memo.stepFraction = step.fraction;
}

}  // namespace engine_internal

void updateVoice(PlayContext& context, Channel& channel, const Sample& sample, const Song* song) {
    handOverToVoice(context, channel, sample, song, VoiceTargets::kUnknown);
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
