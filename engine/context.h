// One play context: everything that playing a song changes. The song itself
// is read-only; where it is (order, row, tick, tempo), its global volume,
// E5y's finetunes, the engine's channels and the mixer's voices and settings
// live here, so two contexts play side by side without meeting, the same
// song too: one context is used by one thread at a time, and two threads with
// two contexts need no locks. A value-initialised record (PlayContext{}) is a
// context with no current song and a mixer not yet set up.
#pragma once

#include <cstdint>

#include "engine/channel.h"
#include "mixer/mixer.h"
#include "module/song.h"

struct Song;
struct PlayContext;
struct NoteCell;
struct Instrument;
struct Sample;

// The position published after every rendered block.
struct PlayPosition {
    uint8_t order;
    uint8_t row;
    uint32_t time;  // milliseconds
};

// The sample slots that a channel can name: an instrument index (a byte) and
// a slot of it, one entry each, and one more for the silent stand-in.
constexpr int kSampleSlots = 256 * kMaxSamplesPerInstrument;
constexpr int16_t kStandInSlot = kSampleSlots;

// A channel's instrument and sample, chosen from its instrument index and note,
// and the sample's slot (instrument index * 16 + slot; kStandInSlot for the
// silent stand-in).
struct ChannelSource {
    const Instrument* instrument;
    const Sample* sample;
    int16_t slot;
};

// The cells of the row whose first tick processRow handled: the later ticks
// apply them even after a pattern loop has moved the song's row. Null when that
// row had no cells.
struct PlayingRow {
    const Song* song;
    const NoteCell* cells;
    // Each channel's instrument and sample for the row's later ticks. Only a
    // row's first tick changes a channel's instrument index and note, so they
    // are chosen once per row: by play's first tick, or (sourcesChosen still
    // false, as the timing alone leaves it) by the first later tick played.
    bool sourcesChosen;
    ChannelSource sources[kChannelCount];
};

// Frequencies already worked out, with their voice steps. Every channel
// recomputes its frequency on every tick, mostly for the same few periods: on
// the linear table a power (the costliest step of a tick), on the Amiga table
// a division, and for the step two more. A kept result is the very value the
// computation gives. Each entry also keeps the voice step of its frequency at
// the mix rate it was last worked out for. One memo per table, since the keys
// differ. Zero-filled: no entry is known.
struct FrequencyMemo {
    int32_t key;  // linear table: the exponent in periods; Amiga table: the period
    int32_t frequency;
    bool known;
    int32_t stepRate;  // the mix rate of step and stepFraction; 0: none yet
    uint32_t step;
    uint32_t stepFraction;
};
constexpr uint32_t kFrequencyMemoSize = 1024;  // a power of two

// A row of the order table.
struct RowPosition {
    int32_t order;
    int32_t row;
};

// Where the song is and how fast it goes: what the sequencer and the
// renderer change from tick to tick. enginePlay resets all of it.
struct SequencerState {
    int32_t tick;  // of the row, counted from 0
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t patternDelayTicks;
    int32_t nextRow;    // a row requested for the next row's first tick; -1: none
    int32_t nextOrder;  // an order requested likewise; -1: none
    int32_t globalVolume;
    int32_t samplesPerTick;   // a tick's length in frames at the mixer's rate
    int32_t tickSamplesLeft;  // frames of the current tick not yet rendered
    int32_t playTime;         // milliseconds
};

// What playing a song remembers beyond its sequencer state: the global volume
// slide's memory, and each sample's finetune, which E5y sets for every later
// note of the sample in any channel. enginePlay takes it fresh from the song,
// as loaded; the plug-in, where a song played again goes on from what its
// last play left, then puts that back.
struct SongMemory {
    uint8_t globalVolumeSlide;
    int8_t finetunes[kSampleSlots + 1];  // by ChannelSource::slot
};

// The tick that the renderer runs at each tick boundary: sequencerTick, as
// enginePlay sets it.
using TickHook = void (*)(PlayContext&, const Song*);

// Called by the renderer at every tick boundary before the tick runs, with
// the frame of play (since enginePlay) at which the tick starts.
struct TickObserver {
    void (*beforeTick)(void* user, PlayContext& context, int64_t frame);
    void* user;
};

struct EngineState {
    const Song* currentSong;  // null: nothing plays
    SequencerState sequencer;
    SongMemory memory;
    TickHook tickHook;
    PlayPosition playPosition;
    // The row and the tick of it that the last tick played (row 0 of order 0,
    // tick 0, before the first).
    RowPosition tickRow;
    int32_t tickOfRow;
    Channel channels[kChannelCount];
    PlayingRow playingRow;
    FrequencyMemo linearFrequencyMemo[kFrequencyMemoSize];
    FrequencyMemo amigaFrequencyMemo[kFrequencyMemoSize];
    // What a program sets over the song, kept across plays: every tick lasts
    // 1/tempoFactor as long and every voice steps pitchFactor times as fast
    // (engineSetTempoFactor, engineSetPitchFactor; 1: as the song says).
    double tempoFactor = 1.0;
    double pitchFactor = 1.0;
    // Channels (bit c: channel c) whose voice takes its frequency and volume
    // afresh on their next tick, also on a tick that changes neither (a new
    // pitch factor, a channel's new volume factor).
    uint32_t pendingVoiceUpdates;
    int64_t framesPlayed;  // frames rendered or skipped since enginePlay
    TickObserver tickObserver;  // none: beforeTick null
};

struct PlayContext {
    EngineState engine;
    MixerState mixer;
};
