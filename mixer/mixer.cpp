// Mixer set-up, a block's chunks mixed (or skipped) one after the other, and
// the stems mixed beside them.

#include "mixer/mixer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "mixer/voice_kernels.h"
#include "mixer/voice_mixer.h"
#include "mixer/voice_span.h"

namespace {

// Below this rate the ramp length (rate * 128 / 44100 frames) would be 0.
constexpr int32_t kLowestMixRate = 345;

}  // namespace

bool mixerInit(MixerState& mixer, int32_t rate, int32_t blockSize) {
    if (rate < kLowestMixRate) return false;

    mixer.mixRate = rate;
    mixer.MIXOUT_BlockSize = blockSize;
    mixer.inverseMixRate = static_cast<float>(1.0 / rate);
    // A 32-bit product, as the ramp length has always been computed.
    mixer.rampLength = static_cast<int32_t>(static_cast<uint32_t>(rate) * 128u) / 44100;
    mixer.inverseRampLength =
        static_cast<float>(1.0 / static_cast<double>(static_cast<uint32_t>(mixer.rampLength)));

    for (int i = 0; i < kVoiceCount; ++i) {
        mixer.voices[i] = Voice{};
        mixer.voices[i].index = i;
        mixer.voices[i].step = 1;
    }
    mixer.playableVoices = ~uint64_t{0};
    return true;
}

void mixerLimitVoices(MixerState& mixer, int32_t channels) {
    const int count = channels < 0 ? 0 : channels > kPartnerDistance ? kPartnerDistance : channels;
    const uint64_t own = (uint64_t{1} << count) - 1;
    mixer.playableVoices = own | (own << kPartnerDistance);
}

namespace {

// Each stem channel's voice pair mixed alone into the stem's frames, then put back as they were, so that
// the mix that follows moves them on once, as any render does.
void mixStems(MixerState& mixer, const StemBuffers& stems, int32_t offset, int32_t frames) {
    for (int c = 0; c < kStemChannels; ++c) {
        if (((stems.channels >> c) & 1) == 0 || stems.frames[c] == nullptr) continue;
        const uint64_t pair = voicePair(c);
        if ((mixer.mutedVoices & pair) == pair) continue;
        Voice& own = mixer.voices[c];
        Voice& partner = mixer.voices[partnerOf(c)];
        if (own.sample == nullptr && partner.sample == nullptr) continue;
        const Voice savedOwn = own;
        const Voice savedPartner = partner;
        // The stems are zeroed with the block, and each chunk mixes into frames of its own.
        mixChosenVoices(mixer, stems.frames[c] + 2 * static_cast<ptrdiff_t>(offset), frames, pair, true);
        own = savedOwn;
        partner = savedPartner;
    }
}

}  // namespace

MixerBlock mixerBeginBlock(MixerState& mixer, float* buffer, int32_t frames, bool fresh, const StemBuffers* stems) {
    MixerBlock block{buffer, frames, buffer != nullptr ? stems : nullptr, false};
    // The fast mixer may take the whole block apart once for all its chunks
    // (a fresh one it need not read at all).
    block.wholeBlock = buffer != nullptr && frames > 0 && mixer.path == MixerPath::Fast &&
                       beginFastBlock(mixer, buffer, frames, fresh);
    if (fresh && !block.wholeBlock && buffer != nullptr && frames > 0) {
        std::fill(buffer, buffer + 2 * static_cast<ptrdiff_t>(frames), 0.0f);
    }
    return block;
}

void mixerMixChunk(MixerState& mixer, const MixerBlock& block, int32_t offset, int32_t frames) {
    if (block.stems != nullptr) mixStems(mixer, *block.stems, offset, frames);
    if (block.buffer == nullptr) {
        advanceVoices(mixer, frames);
    } else if (block.wholeBlock) {
        mixVoicesIntoFastBlock(mixer, offset, frames);
    } else {
        mixVoices(mixer, block.buffer + 2 * static_cast<ptrdiff_t>(offset), frames);
    }
}

void mixerEndBlock(MixerState& mixer, const MixerBlock& block, const GainRuns& gain) {
    const int32_t frames = block.frames;
    if (block.wholeBlock) {
        endFastBlock(mixer, block.buffer, frames, gain);
    } else if (block.buffer != nullptr && frames > 0) {
        // The reference path scales without vector instructions too.
        const FrameLoops* loopSet =
            mixer.path == MixerPath::Fast ? activeFrameLoops(mixer) : portableFrameLoops();
        for (int32_t run = 0; run < gain.count; ++run) {
            const int32_t start = gain.starts[run];
            const int32_t end = gainRunEnd(gain, run, frames);
            loopSet->scale(block.buffer + 2 * start, 2 * (end - start), gain.factors[run]);
        }
    }
    if (block.stems != nullptr && frames > 0) {
        for (int c = 0; c < kStemChannels; ++c) {
            if (((block.stems->channels >> c) & 1) == 0 || block.stems->frames[c] == nullptr) continue;
            for (int32_t run = 0; run < gain.count; ++run) {
                const int32_t start = gain.starts[run];
                const int32_t end = gainRunEnd(gain, run, frames);
                scaleFloats(block.stems->frames[c] + 2 * start, 2 * (end - start), gain.factors[run]);
            }
        }
    }
}

namespace {

// The voices among `voices` (bit n: voice n) that a skip moves on chunk by
// chunk, as rendering moves them: those with a ramp running or pending. Only
// the engine unsettles a voice, and tells the mixer so (mixerCatchUpVoice,
// mixerTargetsChanging).
uint64_t unsettledAmong(const Voice* voices, uint64_t among) {
    uint64_t unsettled = 0;
    for (uint64_t left = among; left != 0; left &= left - 1) {
        const int i = __builtin_ctzll(left);
        if (voices[i].sample != nullptr && !settledSteady(voices[i])) unsettled |= uint64_t{1} << i;
    }
    return unsettled;
}

}  // namespace

// A voice left behind moved on through the frames it missed, as it was when
// it fell behind: settled at the targets it had reached (see SkipLag).
void catchUpLaggingVoice(MixerState& mixer, Voice& voice, int number) {
    SkipLag& lag = mixer.skipLag;
    if (voice.sample != nullptr && lag.elapsed > lag.movedTo[number]) {
        const int32_t target0 = voice.targetVolume0;
        const int32_t target1 = voice.targetVolume1;
        voice.targetVolume0 = voice.lastTargetVolume0;
        voice.targetVolume1 = voice.lastTargetVolume1;
        advanceVoice(mixer, voice, lag.elapsed - lag.movedTo[number]);
        voice.targetVolume0 = target0;
        voice.targetVolume1 = target1;
    }
    lag.movedTo[number] = lag.elapsed;
}

namespace {

// Every voice moved on through the frames it missed.
void catchUpAll(MixerState& mixer) {
    SkipLag& lag = mixer.skipLag;
    for (int i = 0; i < kMixedVoices; ++i) {
        catchUpLaggingVoice(mixer, mixer.voices[i], i);
        lag.movedTo[i] = 0;
    }
    lag.elapsed = 0;
}

// A chunk of the skip: the unsettled voices move on through it, and drop out
// once settled; the others fall one chunk further behind. A voice whose ramp
// ends inside the chunk settles at once and falls (or stays) behind too.
void skipChunk(MixerState& mixer, uint64_t& unsettled, int32_t chunk) {
    SkipLag& lag = mixer.skipLag;
    for (uint64_t left = unsettled; left != 0; left &= left - 1) {
        const int i = __builtin_ctzll(left);
        Voice& voice = mixer.voices[i];
        if (finishRampAhead(mixer, voice, lag.elapsed - lag.movedTo[i], chunk)) {
            unsettled &= ~(uint64_t{1} << i);
            continue;
        }
        catchUpLaggingVoice(mixer, voice, i);
        advanceVoice(mixer, voice, chunk);
        lag.movedTo[i] = lag.elapsed + chunk;
        if (voice.sample == nullptr || settledSteady(voice)) unsettled &= ~(uint64_t{1} << i);
    }
    lag.elapsed += chunk;
}

}  // namespace

void mixerBeginSkip(MixerState& mixer) {
    SkipLag& lag = mixer.skipLag;
    lag = SkipLag{};
    lag.active = true;
    lag.unsettled = unsettledAmong(mixer.voices, ~uint64_t{0});
}

void mixerSkipChunk(MixerState& mixer, int32_t frames) {
    SkipLag& lag = mixer.skipLag;
    // The engine catches up each voice it changes, and only those can have
    // become unsettled since the last chunk.
    lag.unsettled |= unsettledAmong(mixer.voices, lag.changed);
    lag.changed = 0;
    // The frames missed must stay within their count.
    if (lag.elapsed > INT32_MAX - frames) catchUpAll(mixer);
    skipChunk(mixer, lag.unsettled, frames);
}

void mixerEndSkip(MixerState& mixer) {
    catchUpAll(mixer);
    mixer.skipLag.active = false;
}

void scaleFloats(float* values, int32_t count, float factor) {
    bestFrameLoops()->scale(values, count, factor);
}
