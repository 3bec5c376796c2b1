// The player's state for one pattern channel.
#pragma once

#include <cstdint>

#include "module/song.h"

struct Voice;

// What the voice update applies at the end of a channel's tick.
enum UpdateFlag : uint8_t {
    kUpdateFrequency = 0x01,
    kUpdateVolume = 0x02,
    kUpdatePan = 0x04,
    kUpdateTrigger = 0x08,
    kUpdateRewind = 0x20,
};

struct Channel {
    uint8_t note;         // 0..95, the cell's note minus 1
    uint8_t updateFlags;  // UpdateFlag bits, cleared at the start of every tick
    Voice* voice;
    int32_t period;
    int32_t volume;        // 0..64
    int32_t pan;           // 0..255
    int32_t volumeOffset;  // this tick: tremolo, tremor
    int32_t periodOffset;  // this tick: vibrato, arpeggio, auto-vibrato
    int32_t volumeEnvTime;
    int32_t volumeEnvPoint;
    int32_t volumeEnvFixed;  // 16.16
    int32_t volumeEnvLevel;  // 0..64
    int32_t volumeEnvStep;   // 16.16 per tick
    uint8_t volumeEnvEnded;
    int32_t panEnvTime;
    int32_t panEnvPoint;
    int32_t panEnvFixed;
    int32_t panEnvLevel;  // 0..64, 32 = no shift
    int32_t panEnvStep;
    uint8_t panEnvEnded;
    int32_t fadeLevel;  // 0..65536
    int32_t autoVibratoPhase;
    int32_t autoVibratoSweep;
    uint8_t keyOff;
    uint8_t instrument;      // 0-based
    uint8_t transposedNote;  // note + relativeNote, 8-bit wrap
    int32_t notePeriod;
    uint8_t previousEffect;
    int32_t offsetMemory;
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFinePortaDownMemory;
    uint8_t extraFinePortaUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panSlideMemory;
    uint8_t retrigVolumeMode;
    uint8_t retrigInterval;
    int32_t tonePortaTarget;
    uint8_t tonePortaSpeed;
    int8_t vibratoPhase;  // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPhase;  // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    int32_t loopStartRow;
    int32_t loopRepeatsLeft;
    uint8_t waveformBits;  // low nibble vibrato control, high nibble tremolo control
    uint8_t fineVolumeSlideMemory;
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;
    // A factor on the channel's final volume that a program sets (1: as the
    // song says, no bit changed).
    float volumeFactor = 1.0f;
};

constexpr int kChannelCount = kMaxChannels;
