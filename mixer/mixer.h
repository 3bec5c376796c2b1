// The mixer's state, its set-up and block rendering. A mixer belongs to one
// play context (engine/context.h); nothing here is shared between contexts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mixer/voice.h"
#include "mixer/voice_kernels.h"

struct Song;
struct PlayContext;

// Which mixer mixVoices runs. Both give the same floats to the bit: Fast (the
// default) works out several frames at once with the processor's vector
// instructions; Reference is the plain scalar mixer, kept to check it.
enum class MixerPath { Fast, Reference };  // zero, the state of a new mixer, is Fast

// What the fast mixer keeps between the chunks of a block: the planar copy
// of the block (first floats in one array, second floats in the other).
// Calls of more frames than the arrays hold mix interleaved. The planar loops
// may load and store back (unchanged) up to three floats past a run of
// frames: the arrays have room for them.
struct FastMixerScratch {
    static constexpr int32_t kPlanarFrames = 4096;
    static constexpr int32_t kPlanarSlack = 8;
    float planarFirst[kPlanarFrames + kPlanarSlack];
    float planarSecond[kPlanarFrames + kPlanarSlack];
    bool blockActive;    // between beginFastBlock and endFastBlock
    ZeroState blockZero;  // what is known of the planar block's floats
};

// While mixerSkipBlocks runs: the voices it leaves behind. A voice with no
// ramp running or pending moves on the same way whatever the cuts between
// its chunks, so such a voice stays where it is while the skip goes on and
// is moved on through all the frames it missed at once: when the engine is
// about to change how it moves (mixerCatchUpVoice), when a ramp it gets must
// run chunk by chunk, or at the end. It fell behind settled, and moves
// through those frames as it was then: the engine may have changed its
// targets since (mixerTargetsChanging), which leaves the ones it had reached
// in lastTargetVolume.
struct SkipLag {
    bool active;                      // a skip is going on
    int32_t elapsed;                  // frames skipped since the voices were last all caught up
    int32_t movedTo[kMixedVoices];    // of those, the frames each voice has moved on by
    uint64_t changed;                 // voices the engine has changed since the last tick (bit n: voice n)
};

// One mixer: its rate and block settings, its voices, and the loops it runs.
// A zero-filled record is a valid mixer before set-up.
struct MixerState {
    int32_t mixRate;
    int32_t MIXOUT_BlockSize;
    float inverseMixRate;
    int32_t rampLength;
    float inverseRampLength;
    Voice voices[kVoiceCount];
    // A muted voice runs as usual but adds nothing (bit n: voice n).
    uint64_t mutedVoices;
    // The voices that may have a sample (bit n: voice n); the fast mixer
    // looks at no other. All of them after set-up; a play of a song narrows
    // them to its channels' voices and their partners, the only ones the
    // engine gives a sample (mixerLimitVoices).
    uint64_t playableVoices;
    MixerPath path;
    const FrameLoops* frameLoops;  // the fast mixer's loop set; null: the processor's best
    FastMixerScratch fast;
    SkipLag skipLag;
};

// Before a play of a song: of the mixer's voices (all cleared), only those of
// its first `channels` channels may get a sample, voice c and its partner
// c + kMixedVoices / 2.
void mixerLimitVoices(MixerState& mixer, int32_t channels);

// Sets the mixer up for a rate and a block size and resets all voices.
// Refuses (false) a rate below 345 Hz, whose ramp length would be 0.
bool mixerInit(MixerState& mixer, int32_t rate, int32_t blockSize);

// Adds one block of MIXOUT_BlockSize stereo frames of the context's current
// song into buffer, running the ticks that fall inside it, and publishes the
// play position. Needs a current song.
void mixerRenderBlock(PlayContext& context, float* buffer);

// The same, then each float of the block becomes the float nearest its
// product with factor (the render command's volume scaling), in one pass
// where the fast mixer allows.
void mixerRenderBlockScaled(PlayContext& context, float* buffer, float factor);

// Renders `frames` frames (any number from 0 up) of the current song as
// mixerRenderBlockScaled renders a block, scaled when scale is set. With
// buffer null nothing is mixed: the ticks run and every voice moves on
// exactly as mixing would move it, so that rendering on from there gives the
// frames a render from the start gives. Needs a current song.
void mixerRenderFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor);

// The same into `frames` frames of +0.0, whatever buffer holds before: the
// frames mixerRenderFrames adds to a cleared buffer, without the clearing
// and reading back. Buffer must not be null.
void mixerRenderFreshFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor);

// The same as `blocks` calls of mixerRenderFrames with buffer null and
// `frames` frames each, in less time: a voice with no ramp running or pending
// is left behind (see SkipLag) until the engine changes it or the skip ends,
// instead of moving on chunk by chunk. Needs a current song, whose tick hook
// calls mixerCatchUpVoice before it changes a voice and mixerVoiceIsCurrent
// after it starts one afresh, as the engine's does.
void mixerSkipBlocks(PlayContext& context, int32_t frames, int64_t blocks);

// Before the engine changes a voice's sample, position, step or target
// volumes: during a skip, moves it on through the frames it is behind.
// Outside a skip it does nothing.
inline void mixerCatchUpVoice(MixerState& mixer, Voice& voice);

// Before the engine changes a voice's target volumes: during a skip, the
// voice may stay behind, since its targets do not change how it moves. Caught
// up later, it moves through the frames it missed at the targets it had.
inline void mixerTargetsChanging(MixerState& mixer, Voice& voice);

// After the engine starts a voice afresh (a new note): during a skip, it is
// no longer behind.
inline void mixerVoiceIsCurrent(MixerState& mixer, Voice& voice);

// Where mixerRenderStems puts each channel's frames: for channel c with bit c
// of `channels` set, 2 * frames floats at frames[c], all +0.0 (a null entry is
// skipped).
constexpr int kStemChannels = 32;
struct StemBuffers {
    float* frames[kStemChannels];
    uint32_t channels;
};

// Renders as mixerRenderFrames renders into buffer (which must not be null)
// and, in the same pass, adds each chosen channel's two voices alone into its
// stem, scaled alike: the floats that a render with every other channel muted
// gives. A muted channel's stem gets nothing.
void mixerRenderStems(PlayContext& context, float* buffer, const StemBuffers& stems, int32_t frames, bool scale,
                      float factor);

// Sets the song's bpm and its tick length at the mixer's rate.
void setTempo(const MixerState& mixer, Song* song, int32_t bpm);

// Multiplies `count` floats by factor, each becoming the float nearest its
// product (the render command's volume scaling), several floats at a time
// with the processor's loop set (bestFrameLoops).
void scaleFloats(float* values, int32_t count, float factor);

// ---- Inline definitions ----------------------------------------------------------

void catchUpLaggingVoice(MixerState& mixer, Voice& voice, int number);

// During a skip: the voice's number among those the skip follows, marked as
// changed by the engine since the last tick; -1 outside a skip or for a voice
// it does not follow.
inline int32_t skipMarkChanged(MixerState& mixer, const Voice& voice) {
    if (!mixer.skipLag.active) return -1;
    const int32_t number = voice.index;  // the voice's place in mixer.voices
    if (number < 0 || number >= kMixedVoices) return -1;
    mixer.skipLag.changed |= uint64_t{1} << number;
    return number;
}

inline void mixerCatchUpVoice(MixerState& mixer, Voice& voice) {
    const int32_t number = skipMarkChanged(mixer, voice);
    if (number >= 0 && mixer.skipLag.movedTo[number] < mixer.skipLag.elapsed) {
        catchUpLaggingVoice(mixer, voice, number);
    }
}

inline void mixerTargetsChanging(MixerState& mixer, Voice& voice) { skipMarkChanged(mixer, voice); }

inline void mixerVoiceIsCurrent(MixerState& mixer, Voice& voice) {
    const int32_t number = skipMarkChanged(mixer, voice);
    if (number >= 0) mixer.skipLag.movedTo[number] = mixer.skipLag.elapsed;
}
