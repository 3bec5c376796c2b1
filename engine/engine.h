// The playback engine: sequencer, row and tick processing, modulation, and the
// hand-over from channels to mixer voices. Free functions over the global
// channel records, the song, and the mixer's voices.
#pragma once

#include <cstdint>

#include "engine/channel.h"
#include "module/song.h"

// ---- Sequencer -------------------------------------------------------------

// Starts the song from order 0, row 0 (resetting all voices) and makes it current.
bool enginePlay(Song* song);
// Clears the engine's current song, whichever it is.
bool engineStop(Song* song);
// The published position (0 for a null song).
int32_t engineGetOrder(Song* song);
int32_t engineGetRow(Song* song);
int32_t engineGetTime(Song* song);
// The song's tick hook: one tick of play.
void sequencerTick(Song* song);

// ---- Row processing (a row's first tick) -----------------------------------

void processRow(Song* song);
void resetForInstrument(Channel& channel, const Sample& sample);
void applyVolumeColumn(Channel& channel, uint8_t volumeByte);

// ---- Tick effects (a row's later ticks) ------------------------------------

void processTick(Song* song);

// ---- Modulation and envelopes ----------------------------------------------

void tonePortaStep(Channel& channel);
void vibratoStep(Channel& channel);
void advanceVibratoPhase(Channel& channel);
void tremoloStep(Channel& channel);
void tremorStep(Channel& channel);
void autoVibratoStep(Channel& channel, const Instrument& instrument);

// One envelope's state in a channel, and its definition in an instrument.
struct EnvelopeState {
    int32_t& time;
    int32_t& point;
    int32_t& fixed;
    int32_t& level;
    int32_t& step;
    uint8_t& ended;
};
struct EnvelopeShape {
    const EnvelopePoint* points;  // kEnvelopePointSlots entries
    uint8_t pointCount;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;
};
void envelopeStep(Channel& channel, EnvelopeState state, const EnvelopeShape& shape, uint8_t flagBit);
// The two envelopes of a channel, stepped by one tick.
void volumeEnvelopeStep(Channel& channel, const Instrument& instrument);
void panningEnvelopeStep(Channel& channel, const Instrument& instrument);
// Lowers fadeLevel by the instrument's fade-out (not below 0) and flags the volume.
void fadeOutStep(Channel& channel, const Instrument& instrument);

// ---- Pitch and voice update ------------------------------------------------

// Carries the channel's state over to its voice, as its updateFlags say.
void updateVoice(Channel& channel, Sample& sample, Song* song);
// Amiga-table period of a note index with a finetune (-128..127).
int32_t amigaPeriod(int32_t note, int32_t finetune);
