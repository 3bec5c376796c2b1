// The mixer's state, its set-up, and the mixing of a block chunk by chunk.
// The mixer knows voices, samples and frames, nothing of songs or ticks: the
// renderer (engine/renderer.h) cuts each block at the tick boundaries and has
// the mixer mix the frames between them. A mixer belongs to one play context
// (engine/context.h); nothing here is shared between contexts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mixer/voice.h"
#include "mixer/voice_kernels.h"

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

// While a skip runs (mixerBeginSkip to mixerEndSkip): the voices it leaves behind. A voice with no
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
    uint64_t changed;                 // voices the engine has changed since the last chunk (bit n: voice n)
    uint64_t unsettled;               // voices moved on chunk by chunk: a ramp runs or is pending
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
// its first `channels` channels may get a sample: the voice pair of each
// (voicePair in voice.h).
void mixerLimitVoices(MixerState& mixer, int32_t channels);

// Sets the mixer up for a rate and a block size and resets all voices.
// Refuses (false) a rate below 345 Hz, whose ramp length would be 0.
bool mixerInit(MixerState& mixer, int32_t rate, int32_t blockSize);

// Where a stem render puts each channel's frames: for channel c with bit c
// of `channels` set, 2 * frames floats at frames[c], all +0.0 (a null entry is
// skipped).
constexpr int kStemChannels = 32;
struct StemBuffers {
    float* frames[kStemChannels];
    uint32_t channels;
};

// ---- A block, chunk by chunk ----------------------------------------------------

// One block being mixed, from mixerBeginBlock to mixerEndBlock.
struct MixerBlock {
    float* buffer;             // null: the voices only move on, as mixing would move them
    int32_t frames;
    const StemBuffers* stems;  // null: no stems
    bool wholeBlock;           // the fast mixer holds the block apart until its end
};

// Starts a block of `frames` stereo frames at buffer. The frames are added to
// what buffer holds, or with fresh set go in as into +0.0 floats, whatever it
// holds. With stems (and a buffer), each chosen channel's two voices are also
// mixed alone into its stem: the floats that a render with every other
// channel muted gives. A muted channel's stem gets nothing.
MixerBlock mixerBeginBlock(MixerState& mixer, float* buffer, int32_t frames, bool fresh, const StemBuffers* stems);

// Mixes the block's frames offset .. offset + frames - 1 with the voices as
// they are, and moves them on.
void mixerMixChunk(MixerState& mixer, const MixerBlock& block, int32_t offset, int32_t frames);

// A block's scaling in runs of frames: run i scales the frames from
// starts[i] up to the next run's start (the block's end for the last) by
// factors[i]. starts[0] is 0 and the starts rise; count 0: nothing scaled.
struct GainRuns {
    const int32_t* starts;
    const float* factors;
    int32_t count;
};

// The frame after the last of run `run`, in a block of `frames` frames.
inline int32_t gainRunEnd(const GainRuns& gain, int32_t run, int32_t frames) {
    return run + 1 < gain.count ? gain.starts[run + 1] : frames;
}

// Ends the block: each float of a run (and of its stems) becomes the float
// nearest its product with the run's factor, in one pass where the fast
// mixer allows, as if the block were scaled by that factor alone.
void mixerEndBlock(MixerState& mixer, const MixerBlock& block, const GainRuns& gain);

// ---- Skipping: moving on without mixing ------------------------------------------

// A skip moves the voices on as mixing them chunk by chunk would, in less
// time: a voice with no ramp running or pending is left behind (see
// SkipLag) until the engine changes it or the skip ends. Between
// mixerBeginSkip and mixerEndSkip, the engine calls mixerCatchUpVoice before
// it changes a voice and mixerVoiceIsCurrent after it starts one afresh.
void mixerBeginSkip(MixerState& mixer);
void mixerSkipChunk(MixerState& mixer, int32_t frames);
// Every voice moved on through the frames it missed.
void mixerEndSkip(MixerState& mixer);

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
