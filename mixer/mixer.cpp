// Mixer set-up and block rendering. A block is cut at every tick
// boundary: the song's tick hook runs there and the frames up to the next
// boundary are mixed with the voice settings it left, so ticks fall on the
// same frames whatever the block size.

#include "mixer/mixer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "mixer/voice_kernels.h"
#include "mixer/voice_mixer.h"
#include "mixer/voice_span.h"
#include "module/song.h"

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
    constexpr int kHalf = kMixedVoices / 2;
    const int count = channels < 0 ? 0 : channels > kHalf ? kHalf : channels;
    const uint64_t own = (uint64_t{1} << count) - 1;
    mixer.playableVoices = own | (own << kHalf);
}

void setTempo(const MixerState& mixer, Song* song, int32_t bpm) {
    if (song == nullptr) return;
    song->bpm = bpm;
    // A tick lasts 2.5 / BPM seconds. A BPM below 1 is taken as 1, and a tick
    // lasts at least one frame, so that rendering always moves on.
    const int64_t beats = bpm < 1 ? 1 : bpm;
    int64_t frames = 5 * int64_t{mixer.mixRate} / (2 * beats);
    if (frames < 1) frames = 1;
    if (frames > INT32_MAX) frames = INT32_MAX;
    song->samplesPerTick = static_cast<int32_t>(frames);
}

namespace {

// Each stem channel's two voices (the channel's own and its partner 32 on)
// mixed alone into the stem's frames, then put back as they were, so that
// the mix that follows moves them on once, as any render does.
void mixStems(MixerState& mixer, const StemBuffers& stems, int32_t offset, int32_t frames) {
    for (int c = 0; c < kStemChannels; ++c) {
        if (((stems.channels >> c) & 1) == 0 || stems.frames[c] == nullptr) continue;
        const uint64_t pair = (uint64_t{1} << c) | (uint64_t{1} << (c + kStemChannels));
        if ((mixer.mutedVoices & pair) == pair) continue;
        Voice& own = mixer.voices[c];
        Voice& partner = mixer.voices[c + kStemChannels];
        if (own.sample == nullptr && partner.sample == nullptr) continue;
        const Voice savedOwn = own;
        const Voice savedPartner = partner;
        // The stems are zeroed with the block, and each chunk mixes into frames of its own.
        mixChosenVoices(mixer, stems.frames[c] + 2 * static_cast<ptrdiff_t>(offset), frames, pair, true);
        own = savedOwn;
        partner = savedPartner;
    }
}

// What a rendered or skipped block tells of where the song is.
void publishPosition(PlayContext& context, const Song& song) {
    PlayPosition& position = context.engine.playPosition;
    position.time = static_cast<uint32_t>(song.playTime);
    position.row = static_cast<uint8_t>(song.row);
    position.order = static_cast<uint8_t>(song.order);
}

// Each chunk adds its whole milliseconds to the play time only; the
// fractions are lost.
void addPlayTime(const MixerState& mixer, Song* song, int32_t chunk) {
    const auto ms = static_cast<int64_t>(static_cast<double>(chunk) *
                                         static_cast<double>(mixer.inverseMixRate) * 1000.0);
    song->playTime = static_cast<int32_t>(static_cast<uint32_t>(song->playTime) + static_cast<uint32_t>(ms));
}

// fresh: the frames go into buffer as into +0.0 floats, whatever it holds.
void renderFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor,
                  const StemBuffers* stems, bool fresh = false) {
    Song* song = context.engine.currentSong;
    assert(song != nullptr && "rendering needs a current song");

    MixerState& mixer = context.mixer;
    // The fast mixer may take the whole block apart once for all its chunks
    // (a fresh one it need not read at all).
    const bool wholeBlock = song != nullptr && buffer != nullptr && frames > 0 && mixer.path == MixerPath::Fast &&
                            beginFastBlock(mixer, buffer, frames, fresh);
    if (fresh && !wholeBlock && buffer != nullptr && frames > 0) {
        std::fill(buffer, buffer + 2 * static_cast<ptrdiff_t>(frames), 0.0f);
    }
    if (song == nullptr) return;  // the block left as it is, or silent
    int32_t left = song->tickSamplesLeft;
    int32_t framesDone = 0;
    while (framesDone < frames) {
        if (left <= 0) {
            if (song->tickHook != nullptr) song->tickHook(context, song);
            // Read after the hook: a tempo change in this tick sets its length.
            left = song->samplesPerTick;
            if (left < 1) left = 1;
        }
        int32_t chunk = left;
        if (chunk > frames - framesDone) chunk = frames - framesDone;

        if (stems != nullptr && buffer != nullptr) mixStems(mixer, *stems, framesDone, chunk);
        if (buffer == nullptr) {
            advanceVoices(mixer, chunk);
        } else if (wholeBlock) {
            mixVoicesIntoFastBlock(mixer, framesDone, chunk);
        } else {
            mixVoices(mixer, buffer + 2 * static_cast<ptrdiff_t>(framesDone), chunk);
        }

        addPlayTime(mixer, song, chunk);
        left -= chunk;
        framesDone += chunk;
    }
    if (wholeBlock) {
        endFastBlock(mixer, buffer, frames, scale, factor);
    } else if (scale && buffer != nullptr && frames > 0) {
        // The reference path scales without vector instructions too.
        const FrameLoops* loopSet =
            mixer.path == MixerPath::Fast ? activeFrameLoops(mixer) : portableFrameLoops();
        loopSet->scale(buffer, 2 * frames, factor);
    }
    if (stems != nullptr && buffer != nullptr && scale && frames > 0) {
        for (int c = 0; c < kStemChannels; ++c) {
            if (((stems->channels >> c) & 1) != 0 && stems->frames[c] != nullptr) {
                scaleFloats(stems->frames[c], 2 * frames, factor);
            }
        }
    }

    publishPosition(context, *song);
    song->tickSamplesLeft = left;
}

}  // namespace

void mixerRenderFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor) {
    renderFrames(context, buffer, frames, scale, factor, nullptr);
}

void mixerRenderFreshFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor) {
    renderFrames(context, buffer, frames, scale, factor, nullptr, true);
}

void mixerRenderStems(PlayContext& context, float* buffer, const StemBuffers& stems, int32_t frames, bool scale,
                      float factor) {
    renderFrames(context, buffer, frames, scale, factor, &stems);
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

void mixerSkipBlocks(PlayContext& context, int32_t frames, int64_t blocks) {
    Song* song = context.engine.currentSong;
    assert(song != nullptr && "rendering needs a current song");
    if (song == nullptr) return;

    MixerState& mixer = context.mixer;
    SkipLag& lag = mixer.skipLag;
    lag = SkipLag{};
    lag.active = true;
    uint64_t unsettled = unsettledAmong(mixer.voices, ~uint64_t{0});
    for (int64_t block = 0; block < blocks; ++block) {
        int32_t left = song->tickSamplesLeft;
        int32_t framesDone = 0;
        while (framesDone < frames) {
            if (left <= 0) {
                if (song->tickHook != nullptr) {
                    // The engine catches up each voice it changes, and
                    // only those can have become unsettled.
                    lag.changed = 0;
                    song->tickHook(context, song);
                    unsettled |= unsettledAmong(mixer.voices, lag.changed);
                }
                left = song->samplesPerTick;
                if (left < 1) left = 1;
            }
            int32_t chunk = left;
            if (chunk > frames - framesDone) chunk = frames - framesDone;
            // The frames missed must stay within their count.
            if (lag.elapsed > INT32_MAX - chunk) catchUpAll(mixer);
            skipChunk(mixer, unsettled, chunk);
            addPlayTime(mixer, song, chunk);
            left -= chunk;
            framesDone += chunk;
        }
        publishPosition(context, *song);
        song->tickSamplesLeft = left;
    }
    catchUpAll(mixer);
    lag.active = false;
}

void mixerRenderBlock(PlayContext& context, float* buffer) {
    mixerRenderFrames(context, buffer, context.mixer.MIXOUT_BlockSize, false, 1.0f);
}

void mixerRenderBlockScaled(PlayContext& context, float* buffer, float factor) {
    mixerRenderFrames(context, buffer, context.mixer.MIXOUT_BlockSize, true, factor);
}

void scaleFloats(float* values, int32_t count, float factor) {
    bestFrameLoops()->scale(values, count, factor);
}
