// Mixer globals, set-up and block rendering. One mixer for the whole library.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

struct Song;

struct PlayPosition {
    uint8_t order;
    uint8_t row;
    uint32_t time;  // milliseconds
};

extern int32_t mixRate;
extern int32_t MIXOUT_BlockSize;
extern float inverseMixRate;
extern int32_t rampLength;
extern float inverseRampLength;
extern Voice voices[kVoiceCount];

// Engine state shared by the block renderer and the sequencer.
extern Song* currentSong;
extern PlayPosition playPosition;

// Sets the mixer up for a rate and a block size and resets all voices.
// Refuses (false) a rate below 345 Hz, whose ramp length would be 0.
bool mixerInit(int32_t rate, int32_t blockSize);

// Adds one block of MIXOUT_BlockSize stereo frames of currentSong into buffer,
// running the ticks that fall inside it, and publishes the play position.
// Needs a current song.
void mixerRenderBlock(float* buffer);

// The same, then each float of the block becomes the float nearest its
// product with factor (the render command's volume scaling), in one pass
// where the fast mixer allows.
void mixerRenderBlockScaled(float* buffer, float factor);

// Sets the song's bpm and its tick length at the current mixing rate.
void setTempo(Song* song, int32_t bpm);

// Multiplies `count` floats by factor, each becoming the float nearest its
// product (the render command's volume scaling), several floats at a time.
void scaleFloats(float* values, int32_t count, float factor);
