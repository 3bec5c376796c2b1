// Row processing: the first tick of a row. Each channel reads its cell, picks
// its instrument and sample, computes the note's period, applies the volume
// column, steps its envelopes and fade-out, runs the first-tick handler of its
// effect (effects.cpp), and hands over to the voice update. For the timing
// alone (sequencerTimingTick) each channel runs only an effect that steers
// the sequencer.
#include <cstdint>

#include "engine/arithmetic.h"
#include "engine/channel_steps.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/song_lookup.h"
#include "mixer/mixer.h"

using namespace engine_internal;

namespace {

bool hasPlayableNote(uint8_t note) { return note != 0 && note != kNoteKeyOff; }

// Returns the channel's instrument and sample, which hold for the row's later
// ticks. `previous`, when not null, is the one chosen for the previous row,
// which stands while the cell changes neither instrument index nor note.
ChannelSource processChannelRow(PlayContext& context, const Song* song, Channel& channel, const NoteCell& cell,
                                bool& positionJump, const ChannelSource* previous) {
    const bool porta = cell.effect == kEffectTonePorta || cell.effect == kEffectTonePortaVolumeSlide;
    const bool playableNote = hasPlayableNote(cell.note);

    // Under porta the cell's note and instrument do not replace the channel's:
    // the note only becomes the portamento's target.
    const bool newInstrument = cell.instrument != 0 && !porta;
    const bool newNote = playableNote && !porta;
    if (newInstrument) channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (newNote) channel.note = static_cast<uint8_t>(cell.note - 1);

    const ChannelSource source =
        previous == nullptr || newInstrument || newNote ? selectSource(song, channel) : *previous;
    const Sample& sample = *source.sample;
    const Instrument& instrument = *source.instrument;

    const HeldSound held{channel.volume, channel.period, channel.pan};

    // The offset of the last tremolo tick stays in the volume once the
    // tremolo ends.
    if (channel.previousEffect == kEffectTremolo && cell.effect != kEffectTremolo) {
        channel.volume = add32(held.volume, channel.volumeOffset);
    }
    channel.previousEffect = cell.effect;
    channel.volumeOffset = 0;
    channel.updateFlags = 0;

    if (playableNote) {
        channel.transposedNote = static_cast<uint8_t>(cell.note - 1 + sample.relativeNote);
        // The sample's finetune as E5y last set it, in any channel.
        const int8_t finetune = context.engine.memory.finetunes[source.slot];
        if (song->flags & kSongLinearFrequencies) {
            channel.notePeriod = 7680 - channel.transposedNote * 64 - finetune / 2;
        } else {
            channel.notePeriod = amigaPeriod(channel.transposedNote, finetune);
        }
        if (!porta) channel.period = channel.notePeriod;
        channel.updateFlags = kUpdateTrigger;
    }
    channel.periodOffset = 0;
    channel.updateFlags |= kUpdateFrequency | kUpdateVolume;

    if (cell.instrument != 0) resetForInstrument(channel, sample);
    if (cell.volume != 0) applyVolumeColumn(channel, cell.volume);
    if (cell.note == kNoteKeyOff || cell.effect == kEffectKeyOff) channel.keyOff = 1;

    if (instrument.volumeEnvelopeFlags & kEnvelopeOn) {
        if (!channel.volumeEnvEnded) stepVolumeEnvelope(channel, instrument);
    } else if (channel.keyOff) {
        channel.volumeEnvLevel = 0;  // a released note without volume envelope is silent
    }
    if ((instrument.panningEnvelopeFlags & kEnvelopeOn) && !channel.panEnvEnded) {
        stepPanningEnvelope(channel, instrument);
    }
    if (channel.keyOff) stepFadeOut(channel, instrument);

    // An arpeggio does nothing on the first tick, so neither does an empty
    // cell's effect.
    if (cell.effect < kEffectCount && cell.effect != 0) {
        EffectStep step(context, song, channel, cell, source, held, positionJump);
        kEffects[cell.effect].firstTick(step);
    }

    stepAutoVibrato(channel, instrument);
    handOverToVoice(context, channel, sample, song, VoiceTargets::kSplitOfFinal);
    return source;
}

// The timing alone: of the cell, only an effect that steers the sequencer
// runs, its first-tick handler as in play. It reads nothing of the
// channel's sound, instrument or sample, which the timing does not keep: the
// step carries the silent stand-ins.
void steerChannelRow(PlayContext& context, const Song* song, Channel& channel, const NoteCell& cell,
                     bool& positionJump) {
    if (!steersSequencer(cell)) return;
    const ChannelSource standIn{&emptyInstrument, &emptySample, kStandInSlot};
    EffectStep step(context, song, channel, cell, standIn, HeldSound{}, positionJump);
    kEffects[cell.effect].firstTick(step);
}

}  // namespace

void resetForInstrument(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.pan = sample.pan;
    channel.volumeEnvLevel = 64;
    channel.volumeEnvTime = 0;
    channel.volumeEnvPoint = 0;
    channel.volumeEnvStep = 0;
    channel.panEnvLevel = 32;
    channel.panEnvTime = 0;
    channel.panEnvPoint = 0;
    channel.panEnvStep = 0;
    channel.keyOff = 0;
    channel.fadeLevel = 65536;
    channel.volumeEnvEnded = 0;
    channel.panEnvEnded = 0;
    channel.autoVibratoSweep = 0;
    channel.autoVibratoPhase = 0;
    // A waveform control nibble of 4 or more keeps the phase running.
    if ((channel.waveformBits & 0x0F) < 4) channel.vibratoPhase = 0;
    if ((channel.waveformBits >> 4) < 4) channel.tremoloPhase = 0;
    channel.updateFlags |= kUpdateVolume | kUpdatePan;
    channel.tremorCounter = 0;
}

void applyVolumeColumn(Channel& channel, uint8_t volumeByte) {
    kVolumeColumnEffects[volumeByte >> 4].firstTick(channel, volumeByte);
}

void processRow(PlayContext& context, const Song* song, ChannelWork work) {
    bool positionJump = false;
    SequencerState& sequencer = context.engine.sequencer;
    sequencer.nextOrder = -1;
    sequencer.nextRow = -1;
    PlayingRow& playingRow = context.engine.playingRow;
    // The sources chosen for the song's previous row still stand for the
    // channels whose cell changes neither instrument index nor note.
    const bool sourcesStand = playingRow.song == song && playingRow.sourcesChosen;
    playingRow.song = song;
    playingRow.cells = nullptr;
    playingRow.sourcesChosen = false;

    const Pattern* pattern = patternAtOrder(song, sequencer.order);
    if (pattern == nullptr || pattern->cells == nullptr || pattern->rowCount <= 0) return;
    // A break or loop into a row that this pattern lacks plays its row 0.
    if (sequencer.row < 0 || sequencer.row >= pattern->rowCount) sequencer.row = 0;

    const int32_t channelCount = atMost(song->channelCount, kChannelCount);
    const NoteCell* cells = pattern->cells + static_cast<int64_t>(sequencer.row) * song->channelCount;
    playingRow.cells = cells;
    Channel* channels = context.engine.channels;
    if (work == ChannelWork::kTimingOnly) {
        for (int32_t c = 0; c < channelCount; ++c) steerChannelRow(context, song, channels[c], cells[c], positionJump);
        return;
    }
    // Every channel takes its frequency and volume afresh on a row's first tick.
    context.engine.pendingVoiceUpdates = 0;
    for (int32_t c = 0; c < channelCount; ++c) {
        ChannelSource& source = playingRow.sources[c];
        source = processChannelRow(context, song, channels[c], cells[c], positionJump, sourcesStand ? &source : nullptr);
    }
    playingRow.sourcesChosen = true;
}
