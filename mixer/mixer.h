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

// Sets the song's bpm and its tick length at the current mixing rate.
void setTempo(Song* song, int32_t bpm);
