// The playback engine: sequencer, row and tick processing, modulation, and the
// hand-over from channels to mixer voices. Free functions over a play
// context's state, channel records and voices, and the read-only song.
#pragma once

#include <cstdint>

#include "engine/channel.h"
#include "engine/context.h"
#include "module/song.h"

// ---- Sequencer -------------------------------------------------------------

// Starts the song from row 0 of an order (0: the song's start; an order beyond
// the song is taken as 0), resetting the sequencer, the song's memory
// (resetSongMemory), the channels and all voices, and makes it current.
bool enginePlay(PlayContext& context, const Song* song, int32_t startOrder = 0);
// Clears the context's current song, whichever it is.
bool engineStop(PlayContext& context, const Song* song);
// The published position (0 for a null song).
int32_t engineGetOrder(const PlayContext& context, const Song* song);
int32_t engineGetRow(const PlayContext& context, const Song* song);
int32_t engineGetTime(const PlayContext& context, const Song* song);
// The memory of a song not played yet: no global volume slide remembered,
// and each sample's finetune as loaded.
void resetSongMemory(SongMemory& memory, const Song& song);
// Sets the bpm and the tick length at the mixer's rate and the tempo factor.
void setTempo(PlayContext& context, int32_t bpm);
// Sets the tempo factor (ticks last 1/factor as long), from the next tick on.
void engineSetTempoFactor(PlayContext& context, double factor);
// Sets the pitch factor (voices step factor times as fast), from each
// channel's next tick on.
void engineSetPitchFactor(PlayContext& context, double factor);
// One tick of play: what the renderer runs at each tick boundary.
void sequencerTick(PlayContext& context, const Song* song);
// One tick of the sequencer's timing alone, for measuring and seeking: the
// rows, ticks and tempo that sequencerTick plays, without the sound. On a
// row's first tick only the effects that steer the sequencer run
// (steersSequencer in effects.h: F, B, D, E6, EE), in channel order and with
// the same song, channel, cell and earlier B of the row as in play; the later
// ticks only count. The sequencer state and the channels' state that decide
// the rows (position, speed, tempo, pattern delay, every channel's pattern
// loop) then stay the same as in play, tick by tick; the channels' sound, the
// voices and the song memory (E5y) are left alone.
void sequencerTimingTick(PlayContext& context, const Song* song);
// The row that the sequencer's next tick will process, when that tick is a
// row's first: pending requests applied, and a row beyond its pattern taken
// as row 0, as row processing does.
RowPosition upcomingRow(const SequencerState& sequencer, const Song& song);

// Silences (sample null) every voice that plays one of the song's samples.
void silenceVoicesOf(PlayContext& context, const Song* song);
// Releases a song that the context no longer plays (a replaced or refused
// one): its voices are silenced, the engine is not stopped. Null is ignored.
void songDiscard(PlayContext& context, Song* song);
// Stops the engine, silences every voice that plays one of the song's samples
// and releases everything the song owns. False for a null song.
bool songFree(PlayContext& context, Song* song);

// ---- Row processing (a row's first tick) -----------------------------------
// The effects' own first-tick and later-tick code is in effects.cpp.

// What a row's first tick runs for each channel: everything that playing
// does, or only the effects that steer the sequencer (sequencerTimingTick).
enum class ChannelWork : uint8_t { kPlay, kTimingOnly };
void processRow(PlayContext& context, const Song* song, ChannelWork work);
void resetForInstrument(Channel& channel, const Sample& sample);
void applyVolumeColumn(Channel& channel, uint8_t volumeByte);

// ---- Tick processing (a row's later ticks) ---------------------------------

void processTick(PlayContext& context, const Song* song);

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
// Moves the volume envelope to a tick position (effect Lxx); beyond the last
// point the envelope stands there and ends.
void setVolumeEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position);

// ---- Pitch and voice update ------------------------------------------------

// Carries the channel's state over to its voice, as its updateFlags say.
void updateVoice(PlayContext& context, Channel& channel, const Sample& sample, const Song* song);
// Amiga-table period of a note index with a finetune (-128..127).
int32_t amigaPeriod(int32_t note, int32_t finetune);

// ---- Effect names ------------------------------------------------------------

// Names as a tracker gives them ("tone portamento"), for describing a module:
// of effect 0..35, of E sub-effect x, of X sub-effect x, and of a volume-column
// byte. Null where the number does nothing. Effects E and X name their
// sub-effects by the parameter's high nibble.
constexpr uint8_t kEffectExtended = 0xE;         // E
constexpr uint8_t kEffectExtraFinePorta = 0x21;  // X
const char* effectName(uint8_t effect);
const char* extendedEffectName(uint8_t x);
const char* extraFinePortaName(uint8_t x);
const char* volumeColumnName(uint8_t volumeByte);
