// Tick effects: the ticks of a row after the first. Each channel steps its
// envelopes and fade-out, applies the continuous part of its volume column and
// effect (slides, portamento, vibrato, tremolo, arpeggio, retrigger, note cut,
// note delay, tremor), and hands over to the voice update.
//
// Every effect is a small function named after it, reached through a table
// indexed by effect number (and one for the E effects, one for the volume
// column), so finding an effect is a text search for its name.
#include <cstdint>

#include "engine/effect_support.h"
#include "engine/engine.h"

using namespace effects;

namespace {

constexpr int kEffectCount = 36;  // 0-9 and A-Z

// What one channel's later tick works with.
struct TickStep {
    Song* song;
    Channel& channel;
    const NoteCell& cell;
    Sample& sample;
    uint8_t x;  // high nibble of the parameter
    uint8_t y;  // low nibble
};

// ---- Shared slides ------------------------------------------------------------

// Effects A, 5 and 6 share one memory. Up wins when both nibbles are set.
void volumeSlide(Channel& channel) {
    const uint8_t memory = channel.volumeSlideMemory;
    if (memory >> 4) {
        channel.volume = atMost(add32(channel.volume, memory >> 4), 64);
    } else if (memory & 15) {
        channel.volume = atLeast(sub32(channel.volume, memory & 15), 0);
    }
    channel.updateFlags |= kUpdateVolume;
}

// ---- Volume column, later ticks ---------------------------------------------------

using VolumeColumnAction = void (*)(Channel&, uint8_t);

// Set volume, fine volume slides, vibrato speed and set panning act only on
// the first tick.
void volumeColumnNothing(Channel&, uint8_t) {}

void volumeColumnSlideDown(Channel& channel, uint8_t b) {
    channel.volume = atLeast(sub32(channel.volume, b & 15), 0);
    channel.updateFlags |= kUpdateVolume;
}

void volumeColumnSlideUp(Channel& channel, uint8_t b) {
    channel.volume = atMost(add32(channel.volume, b & 15), 64);
    channel.updateFlags |= kUpdateVolume;
}

void volumeColumnVibrato(Channel& channel, uint8_t b) {
    channel.vibratoDepth = b & 15;
    vibratoStep(channel);
    advanceVibratoPhase(channel);
}

// No limits: the panning can leave 0..255 here; the voice update limits what
// it sends to the voice.
void volumeColumnPanSlideLeft(Channel& channel, uint8_t b) {
    channel.pan = sub32(channel.pan, b & 15);
    channel.updateFlags |= kUpdatePan;
}

void volumeColumnPanSlideRight(Channel& channel, uint8_t b) {
    channel.pan = add32(channel.pan, b & 15);
    channel.updateFlags |= kUpdatePan;
}

void volumeColumnTonePorta(Channel& channel, uint8_t) { tonePortaStep(channel); }

// Indexed by the high nibble of the volume byte.
constexpr VolumeColumnAction kVolumeColumnLaterTick[16] = {
    volumeColumnNothing,        // 0x00..0x0F
    volumeColumnNothing,        // 0x10..0x1F set volume
    volumeColumnNothing,        // 0x20..0x2F
    volumeColumnNothing,        // 0x30..0x3F
    volumeColumnNothing,        // 0x40..0x4F
    volumeColumnNothing,        // 0x50..0x5F
    volumeColumnSlideDown,      // 0x60..0x6F
    volumeColumnSlideUp,        // 0x70..0x7F
    volumeColumnNothing,        // 0x80..0x8F fine volume slide down
    volumeColumnNothing,        // 0x90..0x9F fine volume slide up
    volumeColumnNothing,        // 0xA0..0xAF vibrato speed
    volumeColumnVibrato,        // 0xB0..0xBF
    volumeColumnNothing,        // 0xC0..0xCF set panning
    volumeColumnPanSlideLeft,   // 0xD0..0xDF
    volumeColumnPanSlideRight,  // 0xE0..0xEF
    volumeColumnTonePorta,      // 0xF0..0xFF
};

// ---- E effects, later ticks -----------------------------------------------------

using TickEffect = void (*)(TickStep&);

void effectNothing(TickStep&) {}

void extendedRetriggerNote(TickStep& s) {
    if (s.y != 0 && s.song->tick % s.y == 0) s.channel.updateFlags |= kUpdateFrequency | kUpdateVolume | kUpdateTrigger;
}

// A cut tick beyond the row's ticks never comes.
void extendedNoteCut(TickStep& s) {
    if (s.song->tick != s.y) return;
    s.channel.volume = 0;
    s.channel.updateFlags |= kUpdateVolume;
}

// On its tick the delayed note starts with its instrument's defaults (whether
// or not the cell names an instrument) and its volume column. Before and after
// it the voice keeps what it had; only the auto-vibrato still moves its pitch.
void extendedNoteDelay(TickStep& s) {
    Channel& channel = s.channel;
    if (s.song->tick != s.y) {
        channel.updateFlags &= static_cast<uint8_t>(~(kUpdateFrequency | kUpdateVolume | kUpdatePan | kUpdateTrigger));
        return;
    }
    resetForInstrument(channel, s.sample);
    channel.period = channel.notePeriod;
    channel.updateFlags |= kUpdateFrequency;
    if (s.cell.volume != 0) applyVolumeColumn(channel, s.cell.volume);
    channel.updateFlags |= kUpdateTrigger;
}

// Indexed by the high nibble of the parameter; the other E effects act on the
// first tick only.
constexpr TickEffect kExtendedLaterTick[16] = {
    effectNothing,          // E0
    effectNothing,          // E1 fine portamento up
    effectNothing,          // E2 fine portamento down
    effectNothing,          // E3
    effectNothing,          // E4 vibrato control
    effectNothing,          // E5 set finetune
    effectNothing,          // E6 pattern loop
    effectNothing,          // E7 tremolo control
    effectNothing,          // E8 set panning
    extendedRetriggerNote,  // E9
    effectNothing,          // EA fine volume slide up
    effectNothing,          // EB fine volume slide down
    extendedNoteCut,        // EC
    extendedNoteDelay,      // ED
    effectNothing,          // EE pattern delay
    effectNothing,          // EF
};

// ---- Effects, later ticks -------------------------------------------------------

// Cycles note, note + x, note + y. Remainder 0 plays the note itself.
void effectArpeggio(TickStep& s) {
    if (s.cell.parameter == 0) return;
    Channel& channel = s.channel;
    const int32_t remainder = s.song->tick % 3;
    const int32_t semitones = remainder == 0 ? 0 : remainder == 1 ? s.x : s.y;
    if (semitones == 0) {
        channel.periodOffset = 0;
    } else if (s.song->flags & kSongLinearFrequencies) {
        channel.periodOffset = semitones * 64;
    } else {
        // The note index is not wrapped to 8 bits here.
        channel.periodOffset = sub32(amigaPeriod(channel.transposedNote + semitones, s.sample.finetune),
                                     amigaPeriod(channel.transposedNote, s.sample.finetune));
    }
    channel.updateFlags |= kUpdateFrequency;
}

// Stops at period 56; the downward slide has no limit.
void effectPortaUp(TickStep& s) {
    Channel& channel = s.channel;
    channel.period = sub32(channel.period, channel.portaUpMemory * 4);
    channel.periodOffset = 0;
    if (channel.period < 56) channel.period = 56;
    channel.updateFlags |= kUpdateFrequency;
}

void effectPortaDown(TickStep& s) {
    Channel& channel = s.channel;
    channel.period = add32(channel.period, channel.portaDownMemory * 4);
    channel.periodOffset = 0;
    channel.updateFlags |= kUpdateFrequency;
}

void effectTonePorta(TickStep& s) {
    s.channel.periodOffset = 0;
    tonePortaStep(s.channel);
}

void effectVibrato(TickStep& s) {
    vibratoStep(s.channel);
    advanceVibratoPhase(s.channel);
}

void effectTonePortaVolumeSlide(TickStep& s) {
    s.channel.periodOffset = 0;
    tonePortaStep(s.channel);
    volumeSlide(s.channel);
}

void effectVibratoVolumeSlide(TickStep& s) {
    vibratoStep(s.channel);
    advanceVibratoPhase(s.channel);
    volumeSlide(s.channel);
}

void effectTremolo(TickStep& s) { tremoloStep(s.channel); }

void effectVolumeSlide(TickStep& s) { volumeSlide(s.channel); }

void effectExtended(TickStep& s) { kExtendedLaterTick[s.x](s); }

// No channel flag: voices take the new global volume up when their volume is
// next recomputed.
void effectGlobalVolumeSlide(TickStep& s) {
    Song* song = s.song;
    const uint8_t memory = song->globalVolumeSlide;
    if (memory >> 4) {
        song->globalVolume = atMost(add32(song->globalVolume, memory >> 4), 64);
    } else if (memory & 15) {
        song->globalVolume = atLeast(sub32(song->globalVolume, memory & 15), 0);
    }
}

void effectPanningSlide(TickStep& s) {
    Channel& channel = s.channel;
    const uint8_t memory = channel.panSlideMemory;
    if (memory >> 4) {
        channel.pan = atMost(add32(channel.pan, memory >> 4), 255);
    } else if (memory & 15) {
        channel.pan = atLeast(sub32(channel.pan, memory & 15), 0);
    }
    channel.updateFlags |= kUpdatePan;
}

// The volume change of a multi retrigger, by the x of Rxy.
int32_t retriggeredVolume(int32_t volume, uint8_t mode) {
    switch (mode) {
        case 1: return sub32(volume, 1);
        case 2: return sub32(volume, 2);
        case 3: return sub32(volume, 4);
        case 4: return sub32(volume, 8);
        case 5: return sub32(volume, 16);
        case 6: return div32(mul32(volume, 2), 3);
        case 7: return volume >> 1;
        case 9: return add32(volume, 1);
        case 10: return add32(volume, 2);
        case 11: return add32(volume, 4);
        case 12: return add32(volume, 8);
        case 13: return add32(volume, 16);
        case 14: return div32(mul32(volume, 3), 2);
        case 15: return mul32(volume, 2);
        default: return volume;  // 0 and 8
    }
}

void effectMultiRetrigger(TickStep& s) {
    Channel& channel = s.channel;
    if (channel.retrigInterval == 0 || s.song->tick % channel.retrigInterval != 0) return;
    if (channel.retrigVolumeMode != 0) {
        channel.volume = atLeast(atMost(retriggeredVolume(channel.volume, channel.retrigVolumeMode), 64), 0);
        channel.updateFlags |= kUpdateVolume;
    }
    channel.updateFlags |= kUpdateTrigger;
}

void effectTremor(TickStep& s) { tremorStep(s.channel); }

// Indexed by effect number.
constexpr TickEffect kEffectLaterTick[kEffectCount] = {
    effectArpeggio,              // 0
    effectPortaUp,               // 1
    effectPortaDown,             // 2
    effectTonePorta,             // 3
    effectVibrato,               // 4
    effectTonePortaVolumeSlide,  // 5
    effectVibratoVolumeSlide,    // 6
    effectTremolo,               // 7
    effectNothing,               // 8 set panning
    effectNothing,               // 9 sample offset
    effectVolumeSlide,           // A
    effectNothing,               // B position jump
    effectNothing,               // C set volume
    effectNothing,               // D pattern break
    effectExtended,              // E
    effectNothing,               // F set speed / tempo
    effectNothing,               // G set global volume
    effectGlobalVolumeSlide,     // H
    effectNothing,               // I
    effectNothing,               // J
    effectNothing,               // K key off
    effectNothing,               // L set envelope position
    effectNothing,               // M
    effectNothing,               // N
    effectNothing,               // O
    effectPanningSlide,          // P
    effectNothing,               // Q
    effectMultiRetrigger,        // R
    effectNothing,               // S
    effectTremor,                // T
    effectNothing,               // U
    effectNothing,               // V
    effectNothing,               // W
    effectNothing,               // X extra fine portamento
    effectNothing,               // Y
    effectNothing,               // Z
};

// ---- One channel's later tick -----------------------------------------------------

void processChannelTick(PlayContext& context, Song* song, Channel& channel, const NoteCell& cell) {
    const ChannelSource source = selectSource(song, channel);
    Sample& sample = *source.sample;
    const Instrument& instrument = *source.instrument;

    channel.volumeOffset = 0;
    channel.periodOffset = 0;
    channel.updateFlags = 0;

    // Unlike the first tick, a released note without volume envelope is left
    // as it is.
    if ((instrument.volumeEnvelopeFlags & kEnvelopeOn) && !channel.volumeEnvEnded) {
        volumeEnvelopeStep(channel, instrument);
    }
    if ((instrument.panningEnvelopeFlags & kEnvelopeOn) && !channel.panEnvEnded) {
        panningEnvelopeStep(channel, instrument);
    }
    if (channel.keyOff) fadeOutStep(channel, instrument);

    kVolumeColumnLaterTick[cell.volume >> 4](channel, cell.volume);

    if (cell.effect < kEffectCount) {
        TickStep step{song,
                      channel,
                      cell,
                      sample,
                      static_cast<uint8_t>(cell.parameter >> 4),
                      static_cast<uint8_t>(cell.parameter & 15)};
        kEffectLaterTick[cell.effect](step);
    }

    autoVibratoStep(channel, instrument);
    updateVoice(context, channel, sample, song);
}

}  // namespace

void processTick(PlayContext& context, Song* song) {
    // The cells of the row whose first tick was processed, even when a pattern
    // loop has since moved the song's row.
    const PlayingRow& playingRow = context.engine.playingRow;
    if (playingRow.song != song || playingRow.cells == nullptr) return;
    const int32_t channelCount = atMost(song->channelCount, kChannelCount);
    for (int32_t c = 0; c < channelCount; ++c) {
        processChannelTick(context, song, context.engine.channels[c], playingRow.cells[c]);
    }
}
