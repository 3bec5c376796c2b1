// Pitch and voice update: the end of every channel tick, where the channel's
// period, volumes and panning become its mixer voice's step and two output
// volumes, and where a new note takes over the voice (or its partner).
#include <cstdint>

#include "engine/arithmetic.h"
#include "engine/channel_steps.h"
#include "engine/engine.h"
#include "engine/tables.h"
#include "mixer/mixer.h"

using namespace engine_internal;

namespace {

// A table entry, or what lies beyond the table's ends: the tabulated powers of
// two rise with their argument, from 0 below the first entry to the int32
// maximum above the last.
int32_t tabulated(const int32_t* table, int32_t first, int32_t last, int32_t argument) {
    if (argument < first) return 0;
    if (argument > last) return 2147483647;
    return table[argument - first];
}

constexpr int32_t kAmigaFrequencyConstant = 14317056;  // Hz x period
constexpr int32_t kLowestStepFrequency = 100;

struct VoiceStep {
    uint32_t whole;
    uint32_t fraction;
};

// The voice step of a frequency at a mix rate: whole points and 2^-32 parts
// per frame; with a pitch factor other than 1, of the frequency times the
// factor (rounded down to a 2^-32 part).
VoiceStep stepAt(int32_t frequency, int32_t mixRate, double pitchFactor) {
    const uint32_t f = static_cast<uint32_t>(frequency < kLowestStepFrequency ? kLowestStepFrequency : frequency);
    const uint32_t rate = static_cast<uint32_t>(mixRate);
    if (pitchFactor == 1.0) return VoiceStep{f / rate, static_cast<uint32_t>((static_cast<uint64_t>(f % rate) << 32) / rate)};
    // At most 2^31 * 4 / 345 points a frame: the fixed-point step fits 2^53.
    const double fixed = double(f) * pitchFactor / double(rate) * 0x1p32;  // positive: the cast rounds down
    const uint64_t step = fixed >= 0x1p63 ? UINT64_MAX : static_cast<uint64_t>(fixed);
    const uint64_t whole = step >> 32;
    return VoiceStep{whole > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(whole), static_cast<uint32_t>(step)};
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
        const int partnerNumber = partnerOf(static_cast<int>(voice - voices));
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
    // 8363 Hz at linear period 4608, 768 periods an octave (engine/tables.h).
    const int32_t frequency = tabulated(engine_tables::kLinearFrequencies, engine_tables::kLinearFrequencyFirst,
                                        engine_tables::kLinearFrequencyLast, exponentPeriods);
    memo = FrequencyMemo{exponentPeriods, frequency, true, 0, 0, 0};
}

void workOutAmigaFrequency(FrequencyMemo& memo, int32_t period) {
    // Never 0 here: a zero period has already cleared the frequency bit.
    memo = FrequencyMemo{period, kAmigaFrequencyConstant / period, true, 0, 0, 0};
}

void workOutStep(FrequencyMemo& memo, int32_t mixRate, double pitchFactor) {
    const VoiceStep step = stepAt(memo.frequency, mixRate, pitchFactor);
    memo.stepRate = mixRate;
    memo.step = step.whole;
    memo.stepFraction = step.fraction;
}

}  // namespace engine_internal

void updateVoice(PlayContext& context, Channel& channel, const Sample& sample, const Song* song) {
    handOverToVoice(context, channel, sample, song, VoiceTargets::kUnknown);
}

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    // 13.375 * 2^(s / 12): period 27392 for note 0, 1712 for note 48 (engine/tables.h).
    auto periodAt = [](int32_t semitonesBelowTop) {
        return tabulated(engine_tables::kAmigaPeriods, engine_tables::kAmigaPeriodFirst,
                         engine_tables::kAmigaPeriodLast, semitonesBelowTop);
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
