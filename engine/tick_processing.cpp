// Tick processing: the ticks of a row after the first. Each channel steps its
// envelopes and fade-out, runs the later-tick handlers of its volume column
// and effect (effects.cpp: slides, portamento, vibrato, tremolo, arpeggio,
// retrigger, note cut, note delay, tremor), and hands over to the voice update.
#include <cstdint>

#include "engine/arithmetic.h"
#include "engine/channel_steps.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/song_lookup.h"

using namespace engine_internal;

namespace {

void processChannelTick(PlayContext& context, const Song* song, Channel& channel, const NoteCell& cell,
                        ChannelSource source, uint8_t forcedFlags) {
    const Sample& sample = *source.sample;
    const Instrument& instrument = *source.instrument;

    channel.volumeOffset = 0;
    channel.periodOffset = 0;
    channel.updateFlags = forcedFlags;

    // Unlike the first tick, a released note without volume envelope is left
    // as it is.
    if ((instrument.volumeEnvelopeFlags & kEnvelopeOn) && !channel.volumeEnvEnded) {
        stepVolumeEnvelope(channel, instrument);
    }
    if ((instrument.panningEnvelopeFlags & kEnvelopeOn) && !channel.panEnvEnded) {
        stepPanningEnvelope(channel, instrument);
    }
    if (channel.keyOff) stepFadeOut(channel, instrument);

    // Bytes below 0x60 (nothing, set volume) do nothing after the first tick,
    // and neither does an arpeggio without parameter (an empty cell's effect).
    if (cell.volume >= 0x60) kVolumeColumnEffects[cell.volume >> 4].laterTicks(channel, cell.volume);

    if (cell.effect < kEffectCount && (cell.effect != 0 || cell.parameter != 0)) {
        bool positionJump = false;  // only the first tick jumps
        const HeldSound held{channel.volume, channel.period, channel.pan};
        EffectStep step(context, song, channel, cell, source, held, positionJump);
        kEffects[cell.effect].laterTicks(step);
    }

    stepAutoVibrato(channel, instrument);
    handOverToVoice(context, channel, sample, song, VoiceTargets::kSplitOfFinal);
}

}  // namespace

void processTick(PlayContext& context, const Song* song) {
    // The cells of the row whose first tick was processed, even when a pattern
    // loop has since moved the song's row.
    PlayingRow& playingRow = context.engine.playingRow;
    if (playingRow.song != song || playingRow.cells == nullptr) return;
    const int32_t channelCount = atMost(song->channelCount, kChannelCount);
    Channel* channels = context.engine.channels;
    if (!playingRow.sourcesChosen) {
        for (int32_t c = 0; c < channelCount; ++c) playingRow.sources[c] = selectSource(song, channels[c]);
        playingRow.sourcesChosen = true;
    }
    // A voice the program changed takes its frequency and volume afresh.
    const uint32_t pending = context.engine.pendingVoiceUpdates;
    context.engine.pendingVoiceUpdates = 0;
    for (int32_t c = 0; c < channelCount; ++c) {
        const uint8_t forced = (pending >> c) & 1 ? uint8_t{kUpdateFrequency | kUpdateVolume} : uint8_t{0};
        processChannelTick(context, song, channels[c], playingRow.cells[c], playingRow.sources[c], forced);
    }
}
