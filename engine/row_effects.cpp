// Row processing: the first tick of a row. Each channel reads its cell, picks
// its instrument and sample, computes the note's period, applies the volume
// column and the first-tick part of its effect, steps its envelopes and
// fade-out, and hands over to the voice update.
//
// Every effect is a small function named after it, reached through a table
// indexed by effect number (and one for the E effects, one for the volume
// column), so finding an effect is a text search for its name.
#include <cstdint>

#include "engine/effect_support.h"
#include "engine/engine.h"
#include "mixer/mixer.h"

using namespace effects;

namespace {

constexpr uint8_t kEffectTonePorta = 3;
constexpr uint8_t kEffectTonePortaVolumeSlide = 5;
constexpr uint8_t kEffectTremolo = 7;
constexpr uint8_t kEffectKeyOff = 20;  // K
constexpr int kEffectCount = 36;       // 0-9 and A-Z

// What one channel's first tick works with.
struct RowStep {
    PlayContext& context;
    Song* song;
    Channel& channel;
    const NoteCell& cell;
    const Instrument& instrument;
    Sample& sample;
    uint8_t x;  // high nibble of the parameter
    uint8_t y;  // low nibble
    // The channel's volume, period and panning before the cell acted; note
    // delay puts them back so the row keeps sounding the old note.
    int32_t heldVolume;
    int32_t heldPeriod;
    int32_t heldPan;
    bool& positionJump;  // a B in this row (an earlier channel included)
};

bool hasPlayableNote(uint8_t note) { return note != 0 && note != kNoteKeyOff; }

// ---- Volume column, first tick ----------------------------------------------

using VolumeColumnAction = void (*)(Channel&, uint8_t);

void volumeColumnNothing(Channel&, uint8_t) {}

void volumeColumnSetVolume(Channel& channel, uint8_t b) {
    if (b > 0x50) return;  // 0x51..0x5F do nothing
    channel.volume = b - 0x10;
    channel.updateFlags |= kUpdateVolume;
}

void volumeColumnSlideDown(Channel& channel, uint8_t b) {
    channel.volume = atLeast(sub32(channel.volume, b & 15), 0);
    channel.updateFlags |= kUpdateVolume;
}

void volumeColumnSlideUp(Channel& channel, uint8_t b) {
    channel.volume = atMost(add32(channel.volume, b & 15), 64);
    channel.updateFlags |= kUpdateVolume;
}

void volumeColumnVibratoSpeed(Channel& channel, uint8_t b) { channel.vibratoSpeed = b & 15; }

// The vibrato itself runs on the later ticks.
void volumeColumnVibrato(Channel& channel, uint8_t b) { channel.vibratoDepth = b & 15; }

void volumeColumnSetPanning(Channel& channel, uint8_t b) {
    channel.pan = (b & 15) * 16;
    channel.updateFlags |= kUpdatePan;
}

// Panning slides in the volume column have no limits; the voice update keeps
// the panning it sends within 0..255.
void volumeColumnPanSlideLeft(Channel& channel, uint8_t b) {
    channel.pan = sub32(channel.pan, b & 15);
    channel.updateFlags |= kUpdatePan;
}

void volumeColumnPanSlideRight(Channel& channel, uint8_t b) {
    channel.pan = add32(channel.pan, b & 15);
    channel.updateFlags |= kUpdatePan;
}

// Not a porta in the row's sense: a note in the same cell has already moved
// the period, so the pitch changes at once, only without restarting the sample.
// The target is taken whatever the speed nibble says.
void volumeColumnTonePorta(Channel& channel, uint8_t b) {
    if ((b & 15) != 0) channel.tonePortaSpeed = static_cast<uint8_t>((b & 15) * 16);
    channel.tonePortaTarget = channel.notePeriod;
    channel.updateFlags &= static_cast<uint8_t>(~kUpdateTrigger);
}

// Indexed by the high nibble of the volume byte.
constexpr VolumeColumnAction kVolumeColumnFirstTick[16] = {
    volumeColumnNothing,        // 0x00..0x0F
    volumeColumnSetVolume,      // 0x10..0x1F
    volumeColumnSetVolume,      // 0x20..0x2F
    volumeColumnSetVolume,      // 0x30..0x3F
    volumeColumnSetVolume,      // 0x40..0x4F
    volumeColumnSetVolume,      // 0x50 (0x51..0x5F nothing)
    volumeColumnSlideDown,      // 0x60..0x6F
    volumeColumnSlideUp,        // 0x70..0x7F
    volumeColumnSlideDown,      // 0x80..0x8F fine volume slide down
    volumeColumnSlideUp,        // 0x90..0x9F fine volume slide up
    volumeColumnVibratoSpeed,   // 0xA0..0xAF
    volumeColumnVibrato,        // 0xB0..0xBF
    volumeColumnSetPanning,     // 0xC0..0xCF
    volumeColumnPanSlideLeft,   // 0xD0..0xDF
    volumeColumnPanSlideRight,  // 0xE0..0xEF
    volumeColumnTonePorta,      // 0xF0..0xFF
};

// ---- Set envelope position (Lxx) --------------------------------------------

// Indices at or beyond the 20 points held read as the point (0, 0).
EnvelopePoint volumePointAt(const Instrument& instrument, int32_t index) {
    if (index < 0 || index >= kEnvelopePointSlots) return EnvelopePoint{0, 0};
    return instrument.volumePoints[index];
}

void setVolumeEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position) {
    const int32_t count = instrument.volumePointCount;
    int32_t segment = -1;
    for (int32_t j = 0; j <= count - 2; ++j) {
        if (position <= volumePointAt(instrument, j + 1).position) {
            segment = j;
            break;
        }
    }
    if (segment < 0) {
        // Beyond the last point: the envelope stands there and stops.
        channel.volumeEnvLevel = volumePointAt(instrument, count - 1).value;
        channel.volumeEnvEnded = 1;
        return;
    }
    const EnvelopePoint from = volumePointAt(instrument, segment);
    const EnvelopePoint to = volumePointAt(instrument, segment + 1);
    const int32_t span = to.position - from.position;
    channel.volumeEnvEnded = 0;
    channel.volumeEnvTime = position;
    channel.volumeEnvStep = span == 0 ? 0 : div32(sub32(mul32(to.value, 65536), mul32(from.value, 65536)), span);
    channel.volumeEnvPoint = segment + 1;
    channel.volumeEnvFixed =
        add32(mul32(from.value, 65536), mul32(position - from.position, channel.volumeEnvStep));
    channel.volumeEnvLevel = channel.volumeEnvFixed >> 16;
}

// ---- E effects, first tick --------------------------------------------------

using RowEffect = void (*)(RowStep&);

void effectNothing(RowStep&) {}

// Fine slides apply their memory also when y is 0; only the store needs y.
void extendedFinePortaUp(RowStep& s) {
    if (s.y != 0) s.channel.finePortaUpMemory = s.y;
    s.channel.period = sub32(s.channel.period, s.channel.finePortaUpMemory * 4);
}

void extendedFinePortaDown(RowStep& s) {
    if (s.y != 0) s.channel.finePortaDownMemory = s.y;
    s.channel.period = add32(s.channel.period, s.channel.finePortaDownMemory * 4);
}

void extendedVibratoControl(RowStep& s) {
    s.channel.waveformBits = static_cast<uint8_t>((s.channel.waveformBits & 0xF0) | s.y);
}

// Stored in the sample itself: it holds for every later note of the sample.
// The shared empty sample stays as it is.
void extendedSetFinetune(RowStep& s) {
    if (&s.sample != &emptySample) s.sample.finetune = static_cast<int8_t>(s.y);
}

// The loop jump moves only the song's row (to one before the loop start, as
// the sequencer advances to row + 1), so a B or D in the same row wins.
void extendedPatternLoop(RowStep& s) {
    Channel& channel = s.channel;
    if (s.y == 0) {
        channel.loopStartRow = s.song->row;
        return;
    }
    if (channel.loopRepeatsLeft == 0) {
        channel.loopRepeatsLeft = s.y;
    } else {
        channel.loopRepeatsLeft -= 1;
    }
    if (channel.loopRepeatsLeft != 0) s.song->row = sub32(channel.loopStartRow, 1);
}

void extendedTremoloControl(RowStep& s) {
    s.channel.waveformBits = static_cast<uint8_t>((s.channel.waveformBits & 0x0F) | (s.y << 4));
}

void extendedSetPanning(RowStep& s) {
    s.channel.pan = s.y * 16;
    s.channel.updateFlags |= kUpdatePan;
}

void extendedFineVolumeSlideUp(RowStep& s) {
    if (s.y != 0) s.channel.fineVolumeSlideMemory = s.y;
    s.channel.volume = atMost(add32(s.channel.volume, s.channel.fineVolumeSlideMemory), 64);
    s.channel.updateFlags |= kUpdateVolume;
}

void extendedFineVolumeSlideDown(RowStep& s) {
    if (s.y != 0) s.channel.fineVolumeSlideMemory = s.y;
    s.channel.volume = atLeast(sub32(s.channel.volume, s.channel.fineVolumeSlideMemory), 0);
    s.channel.updateFlags |= kUpdateVolume;
}

// The note waits for tick y (tick effects start it); until then the channel
// keeps sounding what it had.
void extendedNoteDelay(RowStep& s) {
    s.channel.volume = s.heldVolume;
    s.channel.period = s.heldPeriod;
    s.channel.pan = s.heldPan;
    s.channel.updateFlags &= static_cast<uint8_t>(~(kUpdateFrequency | kUpdateVolume | kUpdatePan | kUpdateTrigger));
}

void extendedPatternDelay(RowStep& s) { s.song->patternDelayTicks = mul32(s.y, s.song->speed); }

// Indexed by the high nibble of the parameter. E0, E3, EF do nothing; E9 and
// EC act on the later ticks only.
constexpr RowEffect kExtendedFirstTick[16] = {
    effectNothing,                // E0
    extendedFinePortaUp,          // E1
    extendedFinePortaDown,        // E2
    effectNothing,                // E3
    extendedVibratoControl,       // E4
    extendedSetFinetune,          // E5
    extendedPatternLoop,          // E6
    extendedTremoloControl,       // E7
    extendedSetPanning,           // E8
    effectNothing,                // E9 retrigger note
    extendedFineVolumeSlideUp,    // EA
    extendedFineVolumeSlideDown,  // EB
    effectNothing,                // EC note cut
    extendedNoteDelay,            // ED
    extendedPatternDelay,         // EE
    effectNothing,                // EF
};

// ---- Effects, first tick ------------------------------------------------------

uint8_t parameterOf(const RowStep& s) { return s.cell.parameter; }

void clearTrigger(Channel& channel, uint8_t alsoClear = 0) {
    channel.updateFlags &= static_cast<uint8_t>(~(kUpdateTrigger | alsoClear));
}

void effectPortaUp(RowStep& s) {
    if (parameterOf(s) != 0) s.channel.portaUpMemory = parameterOf(s);
}

void effectPortaDown(RowStep& s) {
    if (parameterOf(s) != 0) s.channel.portaDownMemory = parameterOf(s);
}

// The target is taken and the trigger withdrawn whatever the parameter, so
// that 300 with a note glides to it instead of restarting the old note.
void effectTonePorta(RowStep& s) {
    if (parameterOf(s) != 0) s.channel.tonePortaSpeed = parameterOf(s);
    s.channel.tonePortaTarget = s.channel.notePeriod;
    clearTrigger(s.channel, kUpdateFrequency);
}

// The phase stands still on the first tick.
void effectVibrato(RowStep& s) {
    if (s.x != 0) s.channel.vibratoSpeed = s.x;
    if (s.y != 0) s.channel.vibratoDepth = s.y;
    vibratoStep(s.channel);
}

// The portamento speed stays as it was.
void effectTonePortaVolumeSlide(RowStep& s) {
    s.channel.tonePortaTarget = s.channel.notePeriod;
    if (parameterOf(s) != 0) s.channel.volumeSlideMemory = parameterOf(s);
    clearTrigger(s.channel, kUpdateFrequency);
}

void effectVibratoVolumeSlide(RowStep& s) {
    if (parameterOf(s) != 0) s.channel.volumeSlideMemory = parameterOf(s);
    vibratoStep(s.channel);
}

// Only the settings: the tremolo runs on the later ticks.
void effectTremolo(RowStep& s) {
    if (s.x != 0) s.channel.tremoloSpeed = s.x;
    if (s.y != 0) s.channel.tremoloDepth = s.y;
}

void effectSetPanning(RowStep& s) {
    s.channel.pan = parameterOf(s);
    s.channel.updateFlags |= kUpdatePan;
}

// The offset waits in the voice for the next trigger. An offset beyond the
// sample's played part starts nothing and rewinds the voice instead.
void effectSampleOffset(RowStep& s) {
    Channel& channel = s.channel;
    if (parameterOf(s) != 0) channel.offsetMemory = parameterOf(s);
    const uint32_t offset = static_cast<uint32_t>(channel.offsetMemory) * 256u;
    if (offset < s.sample.loopStart + s.sample.loopLength) {
        channel.voice->startOffset = offset;
    } else {
        channel.updateFlags &= static_cast<uint8_t>(~kUpdateTrigger);
        channel.updateFlags |= kUpdateRewind;
    }
}

void effectVolumeSlide(RowStep& s) {
    if (parameterOf(s) != 0) s.channel.volumeSlideMemory = parameterOf(s);
}

// Past the song's end jumps to order 0 (not to the restart position).
void effectPositionJump(RowStep& s) {
    Song* song = s.song;
    song->nextRow = 0;
    song->nextOrder = parameterOf(s) < song->songLength ? parameterOf(s) : 0;
    s.positionJump = true;
}

void effectSetVolume(RowStep& s) {
    s.channel.volume = atMost(parameterOf(s), 64);
    s.channel.updateFlags |= kUpdateVolume;
}

// The parameter reads as two decimal digits. After a B in an earlier channel
// of the row the break keeps B's order and sets only the row.
void effectPatternBreak(RowStep& s) {
    Song* song = s.song;
    const int32_t row = s.x * 10 + s.y;
    song->nextRow = row > 63 ? 0 : row;
    if (!s.positionJump) song->nextOrder = song->order + 1;
    if (song->nextOrder >= song->songLength) song->nextOrder = 0;
}

void effectExtended(RowStep& s) { kExtendedFirstTick[s.x](s); }

// Speed 0 is stored too (every tick then starts a row).
void effectSetSpeedTempo(RowStep& s) {
    if (parameterOf(s) < 32) {
        s.song->speed = parameterOf(s);
    } else {
        setTempo(s.context.mixer, s.song, parameterOf(s));
    }
}

void effectSetGlobalVolume(RowStep& s) {
    s.song->globalVolume = atMost(parameterOf(s), 64);
    s.channel.updateFlags |= kUpdateVolume;
}

void effectGlobalVolumeSlide(RowStep& s) {
    if (parameterOf(s) != 0) s.song->globalVolumeSlide = parameterOf(s);
}

// The key-off itself happened with the note column (its parameter is unused).
void effectKeyOff(RowStep& s) { s.channel.keyOff = 1; }

void effectSetEnvelopePosition(RowStep& s) {
    if ((s.instrument.volumeEnvelopeFlags & kEnvelopeOn) == 0) return;
    setVolumeEnvelopePosition(s.channel, s.instrument, parameterOf(s));
}

void effectPanningSlide(RowStep& s) {
    if (parameterOf(s) == 0) return;
    s.channel.panSlideMemory = parameterOf(s);
    s.channel.updateFlags |= kUpdatePan;
}

void effectMultiRetrigger(RowStep& s) {
    if (parameterOf(s) == 0) return;
    s.channel.retrigInterval = s.y;
    s.channel.retrigVolumeMode = s.x;
}

// The tremor counts the first tick too, also with T00.
void effectTremor(RowStep& s) {
    if (parameterOf(s) != 0) {
        s.channel.tremorOnTicks = static_cast<uint8_t>(s.x + 1);
        s.channel.tremorOffTicks = static_cast<uint8_t>(s.y + 1);
    }
    tremorStep(s.channel);
}

// Extra fine portamento applies its memory also when y is 0.
void effectExtraFinePorta(RowStep& s) {
    Channel& channel = s.channel;
    if (s.x == 1) {
        if (s.y != 0) channel.extraFinePortaUpMemory = s.y;
        channel.period = sub32(channel.period, channel.extraFinePortaUpMemory);
    } else if (s.x == 2) {
        if (s.y != 0) channel.extraFinePortaDownMemory = s.y;
        channel.period = add32(channel.period, channel.extraFinePortaDownMemory);
    }
}

// Indexed by effect number; arpeggio and the effects without a first-tick
// action do nothing here.
constexpr RowEffect kEffectFirstTick[kEffectCount] = {
    effectNothing,               // 0 arpeggio
    effectPortaUp,               // 1
    effectPortaDown,             // 2
    effectTonePorta,             // 3
    effectVibrato,               // 4
    effectTonePortaVolumeSlide,  // 5
    effectVibratoVolumeSlide,    // 6
    effectTremolo,               // 7
    effectSetPanning,            // 8
    effectSampleOffset,          // 9
    effectVolumeSlide,           // A
    effectPositionJump,          // B
    effectSetVolume,             // C
    effectPatternBreak,          // D
    effectExtended,              // E
    effectSetSpeedTempo,         // F
    effectSetGlobalVolume,       // G
    effectGlobalVolumeSlide,     // H
    effectNothing,               // I
    effectNothing,               // J
    effectKeyOff,                // K
    effectSetEnvelopePosition,   // L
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
    effectExtraFinePorta,        // X
    effectNothing,               // Y
    effectNothing,               // Z
};

// ---- One channel's first tick ---------------------------------------------------

void processChannelRow(PlayContext& context, Song* song, Channel& channel, const NoteCell& cell, bool& positionJump) {
    const bool porta = cell.effect == kEffectTonePorta || cell.effect == kEffectTonePortaVolumeSlide;
    const bool playableNote = hasPlayableNote(cell.note);

    // Under porta the cell's note and instrument do not replace the channel's:
    // the note only becomes the portamento's target.
    if (cell.instrument != 0 && !porta) channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (playableNote && !porta) channel.note = static_cast<uint8_t>(cell.note - 1);

    const ChannelSource source = selectSource(song, channel);
    Sample& sample = *source.sample;
    const Instrument& instrument = *source.instrument;

    const int32_t heldVolume = channel.volume;
    const int32_t heldPeriod = channel.period;
    const int32_t heldPan = channel.pan;

    // The offset of the last tremolo tick stays in the volume once the
    // tremolo ends.
    if (channel.previousEffect == kEffectTremolo && cell.effect != kEffectTremolo) {
        channel.volume = add32(heldVolume, channel.volumeOffset);
    }
    channel.previousEffect = cell.effect;
    channel.volumeOffset = 0;
    channel.updateFlags = 0;

    if (playableNote) {
        channel.transposedNote = static_cast<uint8_t>(cell.note - 1 + sample.relativeNote);
        if (song->flags & kSongLinearFrequencies) {
            channel.notePeriod = 7680 - channel.transposedNote * 64 - sample.finetune / 2;
        } else {
            channel.notePeriod = amigaPeriod(channel.transposedNote, sample.finetune);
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
        if (!channel.volumeEnvEnded) volumeEnvelopeStep(channel, instrument);
    } else if (channel.keyOff) {
        channel.volumeEnvLevel = 0;  // a released note without volume envelope is silent
    }
    if ((instrument.panningEnvelopeFlags & kEnvelopeOn) && !channel.panEnvEnded) {
        panningEnvelopeStep(channel, instrument);
    }
    if (channel.keyOff) fadeOutStep(channel, instrument);

    if (cell.effect < kEffectCount) {
        RowStep step{context,
                     song,
                     channel,
                     cell,
                     instrument,
                     sample,
                     static_cast<uint8_t>(cell.parameter >> 4),
                     static_cast<uint8_t>(cell.parameter & 15),
                     heldVolume,
                     heldPeriod,
                     heldPan,
                     positionJump};
        kEffectFirstTick[cell.effect](step);
    }

    autoVibratoStep(channel, instrument);
    updateVoice(context, channel, sample, song);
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
    kVolumeColumnFirstTick[volumeByte >> 4](channel, volumeByte);
}

void processRow(PlayContext& context, Song* song) {
    bool positionJump = false;
    song->nextOrder = -1;
    song->nextRow = -1;
    PlayingRow& playingRow = context.engine.playingRow;
    playingRow = {song, nullptr};

    const Pattern* pattern = patternAtOrder(song, song->order);
    if (pattern == nullptr || pattern->cells == nullptr || pattern->rowCount <= 0) return;
    // A break or loop into a row that this pattern lacks plays its row 0.
    if (song->row < 0 || song->row >= pattern->rowCount) song->row = 0;

    const int32_t channelCount = atMost(song->channelCount, kChannelCount);
    const NoteCell* cells = pattern->cells + static_cast<int64_t>(song->row) * song->channelCount;
    playingRow.cells = cells;
    for (int32_t c = 0; c < channelCount; ++c) {
        processChannelRow(context, song, context.engine.channels[c], cells[c], positionJump);
    }
}
