// Every effect in one place: the volume column's kinds, the E sub-effects and
// the effects 0-9, A-Z, each with its first-tick and later-tick handler side
// by side under the effect's name, and the tables that row and tick
// processing reach them through (effects.h). An effect that does nothing on a
// tick names the shared "nothing" handler there. An effect whose handler
// writes what the sequencer reads (the song's position, its requests, speed,
// tempo or pattern delay, or a channel's pattern loop) must be one that
// steersSequencer names, or the timing alone goes astray.
#include "engine/effects.h"

#include <cstdint>

#include "engine/arithmetic.h"
#include "engine/engine.h"
#include "mixer/mixer.h"

namespace engine_internal {

namespace {

// ---- Shared by several effects ----------------------------------------------

// A nonzero parameter becomes the effect's memory; the memory is what the
// effect applies, so a zero parameter repeats the last one.
template <typename Memory>
Memory remember(Memory& memory, uint8_t parameter) {
    if (parameter != 0) memory = parameter;
    return memory;
}

// A slide by a memory xy that slides both ways: up by x within `highest`, or,
// when x is 0, down by y to no less than 0. Up wins when both nibbles are set.
int32_t slideByMemory(int32_t value, uint8_t memory, int32_t highest) {
    if (memory >> 4) return atMost(add32(value, memory >> 4), highest);
    if (memory & 15) return atLeast(sub32(value, memory & 15), 0);
    return value;
}

void volumeUp(Channel& channel, int32_t amount) {
    channel.volume = atMost(add32(channel.volume, amount), 64);
    channel.updateFlags |= kUpdateVolume;
}

void volumeDown(Channel& channel, int32_t amount) {
    channel.volume = atLeast(sub32(channel.volume, amount), 0);
    channel.updateFlags |= kUpdateVolume;
}

void clearTrigger(Channel& channel, uint8_t alsoClear = 0) {
    channel.updateFlags &= static_cast<uint8_t>(~(kUpdateTrigger | alsoClear));
}

void nothing(EffectStep&) {}

// ---- Volume column ------------------------------------------------------------

void volumeColumnNothing(Channel&, uint8_t) {}

// Set volume (0x10..0x50; 0x51..0x5F do nothing): first tick only.
void volumeColumnSetVolume(Channel& channel, uint8_t b) {
    if (b > 0x50) return;
    channel.volume = b - 0x10;
    channel.updateFlags |= kUpdateVolume;
}

// Volume slide down and up: on every tick. The fine volume slides use the same
// step on the first tick only.
void volumeColumnSlideDown(Channel& channel, uint8_t b) { volumeDown(channel, b & 15); }
void volumeColumnSlideUp(Channel& channel, uint8_t b) { volumeUp(channel, b & 15); }

// Vibrato speed: first tick only.
void volumeColumnVibratoSpeed(Channel& channel, uint8_t b) { channel.vibratoSpeed = b & 15; }

// Vibrato: the first tick sets the depth, the later ticks vibrate.
void volumeColumnVibratoFirstTick(Channel& channel, uint8_t b) { channel.vibratoDepth = b & 15; }
void volumeColumnVibratoLaterTicks(Channel& channel, uint8_t b) {
    channel.vibratoDepth = b & 15;
    vibratoStep(channel);
    advanceVibratoPhase(channel);
}

// Set panning: first tick only.
void volumeColumnSetPanning(Channel& channel, uint8_t b) {
    channel.pan = (b & 15) * 16;
    channel.updateFlags |= kUpdatePan;
}

// Panning slides left and right, on every tick. They have no limits: the
// panning can leave 0..255 here, and the voice update keeps the panning it
// sends within 0..255.
void volumeColumnPanSlideLeft(Channel& channel, uint8_t b) {
    channel.pan = sub32(channel.pan, b & 15);
    channel.updateFlags |= kUpdatePan;
}
void volumeColumnPanSlideRight(Channel& channel, uint8_t b) {
    channel.pan = add32(channel.pan, b & 15);
    channel.updateFlags |= kUpdatePan;
}

// Tone portamento. Not a porta in the row's sense: a note in the same cell has
// already moved the period, so the pitch changes at once, only without
// restarting the sample. The target is taken whatever the speed nibble says.
void volumeColumnTonePortaFirstTick(Channel& channel, uint8_t b) {
    if ((b & 15) != 0) channel.tonePortaSpeed = static_cast<uint8_t>((b & 15) * 16);
    channel.tonePortaTarget = channel.notePeriod;
    clearTrigger(channel);
}
void volumeColumnTonePortaLaterTicks(Channel& channel, uint8_t) { tonePortaStep(channel); }

// ---- E effects ------------------------------------------------------------------

// E1 fine portamento up, E2 fine portamento down. They apply their memory also
// when y is 0; only the store needs y.
void finePortaUpFirstTick(EffectStep& s) {
    s.channel.period = sub32(s.channel.period, remember(s.channel.finePortaUpMemory, s.y) * 4);
}
void finePortaDownFirstTick(EffectStep& s) {
    s.channel.period = add32(s.channel.period, remember(s.channel.finePortaDownMemory, s.y) * 4);
}

// E4 vibrato control.
void vibratoControlFirstTick(EffectStep& s) {
    s.channel.waveformBits = static_cast<uint8_t>((s.channel.waveformBits & 0xF0) | s.y);
}

// E5 set finetune. Kept for the sample in the song memory: it holds for every
// later note of the sample, in any channel. The silent stand-in keeps 0.
void setFinetuneFirstTick(EffectStep& s) {
    if (s.sampleSlot != kStandInSlot) s.context.engine.memory.finetunes[s.sampleSlot] = static_cast<int8_t>(s.y);
}

// E6 pattern loop (steers the sequencer). The loop jump moves only the
// song's row (to one before the loop start, as the sequencer advances to
// row + 1), so a B or D in the same row wins.
void patternLoopFirstTick(EffectStep& s) {
    Channel& channel = s.channel;
    if (s.y == 0) {
        channel.loopStartRow = s.sequencer.row;
        return;
    }
    if (channel.loopRepeatsLeft == 0) {
        channel.loopRepeatsLeft = s.y;
    } else {
        channel.loopRepeatsLeft -= 1;
    }
    if (channel.loopRepeatsLeft != 0) s.sequencer.row = sub32(channel.loopStartRow, 1);
}

// E7 tremolo control.
void tremoloControlFirstTick(EffectStep& s) {
    s.channel.waveformBits = static_cast<uint8_t>((s.channel.waveformBits & 0x0F) | (s.y << 4));
}

// E8 set panning.
void extendedSetPanningFirstTick(EffectStep& s) {
    s.channel.pan = s.y * 16;
    s.channel.updateFlags |= kUpdatePan;
}

// E9 retrigger note, on every y-th later tick.
void retriggerNoteLaterTicks(EffectStep& s) {
    if (s.y != 0 && s.sequencer.tick % s.y == 0) s.channel.updateFlags |= kUpdateFrequency | kUpdateVolume | kUpdateTrigger;
}

// EA fine volume slide up, EB fine volume slide down; the two share one memory,
// applied also when y is 0.
void fineVolumeSlideUpFirstTick(EffectStep& s) { volumeUp(s.channel, remember(s.channel.fineVolumeSlideMemory, s.y)); }
void fineVolumeSlideDownFirstTick(EffectStep& s) {
    volumeDown(s.channel, remember(s.channel.fineVolumeSlideMemory, s.y));
}

// EC note cut, on tick y. A cut tick beyond the row's ticks never comes.
void noteCutLaterTicks(EffectStep& s) {
    if (s.sequencer.tick != s.y) return;
    s.channel.volume = 0;
    s.channel.updateFlags |= kUpdateVolume;
}

// ED note delay. The note waits for tick y; until then the channel keeps
// sounding what it had. On its tick the delayed note starts with its
// instrument's defaults (whether or not the cell names an instrument) and its
// volume column. Before and after it the voice keeps what it had; only the
// auto-vibrato still moves its pitch.
void noteDelayFirstTick(EffectStep& s) {
    s.channel.volume = s.held.volume;
    s.channel.period = s.held.period;
    s.channel.pan = s.held.pan;
    s.channel.updateFlags &= static_cast<uint8_t>(~(kUpdateFrequency | kUpdateVolume | kUpdatePan | kUpdateTrigger));
}
void noteDelayLaterTicks(EffectStep& s) {
    Channel& channel = s.channel;
    if (s.sequencer.tick != s.y) {
        channel.updateFlags &= static_cast<uint8_t>(~(kUpdateFrequency | kUpdateVolume | kUpdatePan | kUpdateTrigger));
        return;
    }
    resetForInstrument(channel, s.sample);
    channel.period = channel.notePeriod;
    channel.updateFlags |= kUpdateFrequency;
    if (s.cell.volume != 0) applyVolumeColumn(channel, s.cell.volume);
    channel.updateFlags |= kUpdateTrigger;
}

// EE pattern delay (steers the sequencer): the row lasts y rows longer.
void patternDelayFirstTick(EffectStep& s) { s.sequencer.patternDelayTicks = mul32(s.y, s.sequencer.speed); }

// By the high nibble of the parameter.
constexpr Effect kExtendedEffects[16] = {
    {nullptr, nothing, nothing},                                        // E0 (no effect)
    {"fine portamento up", finePortaUpFirstTick, nothing},              // E1
    {"fine portamento down", finePortaDownFirstTick, nothing},          // E2
    {"glissando control", nothing, nothing},                            // E3 (not played)
    {"vibrato control", vibratoControlFirstTick, nothing},              // E4
    {"set finetune", setFinetuneFirstTick, nothing},                    // E5
    {"pattern loop", patternLoopFirstTick, nothing},                    // E6
    {"tremolo control", tremoloControlFirstTick, nothing},              // E7
    {"set panning", extendedSetPanningFirstTick, nothing},              // E8
    {"retrigger note", nothing, retriggerNoteLaterTicks},               // E9
    {"fine volume slide up", fineVolumeSlideUpFirstTick, nothing},      // EA
    {"fine volume slide down", fineVolumeSlideDownFirstTick, nothing},  // EB
    {"note cut", nothing, noteCutLaterTicks},                           // EC
    {"note delay", noteDelayFirstTick, noteDelayLaterTicks},            // ED
    {"pattern delay", patternDelayFirstTick, nothing},                  // EE
    {nullptr, nothing, nothing},                                        // EF (no effect)
};

// ---- Effects 0-9, A-Z -------------------------------------------------------------

// 0 arpeggio. Cycles note, note + x, note + y over the later ticks; remainder
// 0 plays the note itself.
void arpeggioLaterTicks(EffectStep& s) {
    if (s.parameter == 0) return;
    Channel& channel = s.channel;
    const int32_t remainder = s.sequencer.tick % 3;
    const int32_t semitones = remainder == 0 ? 0 : remainder == 1 ? s.x : s.y;
    if (semitones == 0) {
        channel.periodOffset = 0;
    } else if (s.song->flags & kSongLinearFrequencies) {
        channel.periodOffset = semitones * 64;
    } else {
        // The note index is not wrapped to 8 bits here.
        const int8_t finetune = s.finetune();
        channel.periodOffset = sub32(amigaPeriod(channel.transposedNote + semitones, finetune),
                                     amigaPeriod(channel.transposedNote, finetune));
    }
    channel.updateFlags |= kUpdateFrequency;
}

// The period a portamento up or down has slid to, without the tick's offsets.
void setSlidPeriod(Channel& channel, int32_t period) {
    channel.period = period;
    channel.periodOffset = 0;
    channel.updateFlags |= kUpdateFrequency;
}

// 1 portamento up. Stops at period 56.
void portaUpFirstTick(EffectStep& s) { remember(s.channel.portaUpMemory, s.parameter); }
void portaUpLaterTicks(EffectStep& s) {
    setSlidPeriod(s.channel, atLeast(sub32(s.channel.period, s.channel.portaUpMemory * 4), 56));
}

// 2 portamento down. The downward slide has no limit.
void portaDownFirstTick(EffectStep& s) { remember(s.channel.portaDownMemory, s.parameter); }
void portaDownLaterTicks(EffectStep& s) {
    setSlidPeriod(s.channel, add32(s.channel.period, s.channel.portaDownMemory * 4));
}

// 3 tone portamento. The target is taken and the trigger withdrawn whatever
// the parameter, so that 300 with a note glides to it instead of restarting
// the old note.
void tonePortaFirstTick(EffectStep& s) {
    remember(s.channel.tonePortaSpeed, s.parameter);
    s.channel.tonePortaTarget = s.channel.notePeriod;
    clearTrigger(s.channel, kUpdateFrequency);
}
void tonePortaLaterTicks(EffectStep& s) {
    s.channel.periodOffset = 0;
    tonePortaStep(s.channel);
}

// 4 vibrato. The phase stands still on the first tick.
void vibratoFirstTick(EffectStep& s) {
    remember(s.channel.vibratoSpeed, s.x);
    remember(s.channel.vibratoDepth, s.y);
    vibratoStep(s.channel);
}
void vibratoLaterTicks(EffectStep& s) {
    vibratoStep(s.channel);
    advanceVibratoPhase(s.channel);
}

// A volume slide. Effects A, 5 and 6 share one memory and one slide.
void volumeSlideFirstTick(EffectStep& s) { remember(s.channel.volumeSlideMemory, s.parameter); }
void volumeSlideLaterTicks(EffectStep& s) {
    s.channel.volume = slideByMemory(s.channel.volume, s.channel.volumeSlideMemory, 64);
    s.channel.updateFlags |= kUpdateVolume;
}

// 5 tone portamento + volume slide. The portamento speed stays as it was.
void tonePortaVolumeSlideFirstTick(EffectStep& s) {
    s.channel.tonePortaTarget = s.channel.notePeriod;
    volumeSlideFirstTick(s);
    clearTrigger(s.channel, kUpdateFrequency);
}
void tonePortaVolumeSlideLaterTicks(EffectStep& s) {
    tonePortaLaterTicks(s);
    volumeSlideLaterTicks(s);
}

// 6 vibrato + volume slide. The vibrato's speed and depth stay as they were.
void vibratoVolumeSlideFirstTick(EffectStep& s) {
    volumeSlideFirstTick(s);
    vibratoStep(s.channel);
}
void vibratoVolumeSlideLaterTicks(EffectStep& s) {
    vibratoLaterTicks(s);
    volumeSlideLaterTicks(s);
}

// 7 tremolo. The first tick only takes the settings.
void tremoloFirstTick(EffectStep& s) {
    remember(s.channel.tremoloSpeed, s.x);
    remember(s.channel.tremoloDepth, s.y);
}
void tremoloLaterTicks(EffectStep& s) { tremoloStep(s.channel); }

// 8 set panning.
void setPanningFirstTick(EffectStep& s) {
    s.channel.pan = s.parameter;
    s.channel.updateFlags |= kUpdatePan;
}

// 9 sample offset. The offset waits in the voice for the next trigger. An
// offset beyond the sample's played part starts nothing and rewinds the voice
// instead.
void sampleOffsetFirstTick(EffectStep& s) {
    Channel& channel = s.channel;
    const uint32_t offset = static_cast<uint32_t>(remember(channel.offsetMemory, s.parameter)) * 256u;
    if (offset < s.sample.loopStart + s.sample.loopLength) {
        channel.voice->startOffset = offset;
    } else {
        channel.updateFlags &= static_cast<uint8_t>(~kUpdateTrigger);
        channel.updateFlags |= kUpdateRewind;
    }
}

// A volume slide: before 5, which shares it.

// B position jump (steers the sequencer). Past the song's end jumps to
// order 0 (not to the restart position).
void positionJumpFirstTick(EffectStep& s) {
    s.sequencer.nextRow = 0;
    s.sequencer.nextOrder = s.parameter < s.song->songLength ? s.parameter : 0;
    s.positionJump = true;
}

// C set volume.
void setVolumeFirstTick(EffectStep& s) {
    s.channel.volume = atMost(s.parameter, 64);
    s.channel.updateFlags |= kUpdateVolume;
}

// D pattern break (steers the sequencer). The parameter reads as two decimal
// digits. After a B in an earlier channel of the row the break keeps B's
// order and sets only the row.
void patternBreakFirstTick(EffectStep& s) {
    SequencerState& sequencer = s.sequencer;
    const int32_t row = s.x * 10 + s.y;
    sequencer.nextRow = row > 63 ? 0 : row;
    if (!s.positionJump) sequencer.nextOrder = sequencer.order + 1;
    if (sequencer.nextOrder >= s.song->songLength) sequencer.nextOrder = 0;
}

// E extended effects: the sub-effect of the high nibble.
void extendedFirstTick(EffectStep& s) { kExtendedEffects[s.x].firstTick(s); }
void extendedLaterTicks(EffectStep& s) { kExtendedEffects[s.x].laterTicks(s); }

// F set speed (below 32) or tempo (steers the sequencer). Speed 0 is stored
// too (every tick then starts a row).
void setSpeedTempoFirstTick(EffectStep& s) {
    if (s.parameter < 32) {
        s.sequencer.speed = s.parameter;
    } else {
        setTempo(s.context, s.parameter);
    }
}

// G set global volume.
void setGlobalVolumeFirstTick(EffectStep& s) {
    s.sequencer.globalVolume = atMost(s.parameter, 64);
    s.channel.updateFlags |= kUpdateVolume;
}

// H global volume slide. No channel flag: voices take the new global volume up
// when their volume is next recomputed.
void globalVolumeSlideFirstTick(EffectStep& s) { remember(s.context.engine.memory.globalVolumeSlide, s.parameter); }
void globalVolumeSlideLaterTicks(EffectStep& s) {
    s.sequencer.globalVolume = slideByMemory(s.sequencer.globalVolume, s.context.engine.memory.globalVolumeSlide, 64);
}

// K key off. The key-off itself happened with the note column (its parameter
// is unused).
void keyOffFirstTick(EffectStep& s) { s.channel.keyOff = 1; }

// L set envelope position: the volume envelope's, when it is on.
void setEnvelopePositionFirstTick(EffectStep& s) {
    if ((s.instrument.volumeEnvelopeFlags & kEnvelopeOn) == 0) return;
    setVolumeEnvelopePosition(s.channel, s.instrument, s.parameter);
}

// P panning slide.
void panningSlideFirstTick(EffectStep& s) {
    if (s.parameter == 0) return;
    s.channel.panSlideMemory = s.parameter;
    s.channel.updateFlags |= kUpdatePan;
}
void panningSlideLaterTicks(EffectStep& s) {
    s.channel.pan = slideByMemory(s.channel.pan, s.channel.panSlideMemory, 255);
    s.channel.updateFlags |= kUpdatePan;
}

// R multi retrigger: every y-th later tick, with a volume change by x.
void multiRetriggerFirstTick(EffectStep& s) {
    if (s.parameter == 0) return;
    s.channel.retrigInterval = s.y;
    s.channel.retrigVolumeMode = s.x;
}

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

void multiRetriggerLaterTicks(EffectStep& s) {
    Channel& channel = s.channel;
    if (channel.retrigInterval == 0 || s.sequencer.tick % channel.retrigInterval != 0) return;
    if (channel.retrigVolumeMode != 0) {
        channel.volume = atLeast(atMost(retriggeredVolume(channel.volume, channel.retrigVolumeMode), 64), 0);
        channel.updateFlags |= kUpdateVolume;
    }
    channel.updateFlags |= kUpdateTrigger;
}

// T tremor. It counts the first tick too, also with T00.
void tremorFirstTick(EffectStep& s) {
    if (s.parameter != 0) {
        s.channel.tremorOnTicks = static_cast<uint8_t>(s.x + 1);
        s.channel.tremorOffTicks = static_cast<uint8_t>(s.y + 1);
    }
    tremorStep(s.channel);
}
void tremorLaterTicks(EffectStep& s) { tremorStep(s.channel); }

// X1 extra fine portamento up, X2 extra fine portamento down. They apply their
// memory also when y is 0.
void extraFinePortaFirstTick(EffectStep& s) {
    Channel& channel = s.channel;
    if (s.x == 1) {
        channel.period = sub32(channel.period, remember(channel.extraFinePortaUpMemory, s.y));
    } else if (s.x == 2) {
        channel.period = add32(channel.period, remember(channel.extraFinePortaDownMemory, s.y));
    }
}

}  // namespace

const VolumeColumnEffect kVolumeColumnEffects[16] = {
    {nullptr, volumeColumnNothing, volumeColumnNothing},                                   // 0x00..0x0F (no effect)
    {"set volume", volumeColumnSetVolume, volumeColumnNothing},                            // 0x10..0x1F 0..15
    {"set volume", volumeColumnSetVolume, volumeColumnNothing},                            // 0x20..0x2F 16..31
    {"set volume", volumeColumnSetVolume, volumeColumnNothing},                            // 0x30..0x3F 32..47
    {"set volume", volumeColumnSetVolume, volumeColumnNothing},                            // 0x40..0x4F 48..63
    {"set volume", volumeColumnSetVolume, volumeColumnNothing},                            // 0x50 64 (0x51..0x5F nothing)
    {"volume slide down", volumeColumnSlideDown, volumeColumnSlideDown},                   // 0x60..0x6F
    {"volume slide up", volumeColumnSlideUp, volumeColumnSlideUp},                         // 0x70..0x7F
    {"fine volume slide down", volumeColumnSlideDown, volumeColumnNothing},                // 0x80..0x8F
    {"fine volume slide up", volumeColumnSlideUp, volumeColumnNothing},                    // 0x90..0x9F
    {"set vibrato speed", volumeColumnVibratoSpeed, volumeColumnNothing},                  // 0xA0..0xAF
    {"vibrato", volumeColumnVibratoFirstTick, volumeColumnVibratoLaterTicks},              // 0xB0..0xBF
    {"set panning", volumeColumnSetPanning, volumeColumnNothing},                          // 0xC0..0xCF
    {"panning slide left", volumeColumnPanSlideLeft, volumeColumnPanSlideLeft},            // 0xD0..0xDF
    {"panning slide right", volumeColumnPanSlideRight, volumeColumnPanSlideRight},         // 0xE0..0xEF
    {"tone portamento", volumeColumnTonePortaFirstTick, volumeColumnTonePortaLaterTicks},  // 0xF0..0xFF
};

const Effect kEffects[kEffectCount] = {
    {"arpeggio", nothing, arpeggioLaterTicks},                                                          // 0
    {"portamento up", portaUpFirstTick, portaUpLaterTicks},                                             // 1
    {"portamento down", portaDownFirstTick, portaDownLaterTicks},                                       // 2
    {"tone portamento", tonePortaFirstTick, tonePortaLaterTicks},                                       // 3
    {"vibrato", vibratoFirstTick, vibratoLaterTicks},                                                   // 4
    {"tone portamento + volume slide", tonePortaVolumeSlideFirstTick, tonePortaVolumeSlideLaterTicks},  // 5
    {"vibrato + volume slide", vibratoVolumeSlideFirstTick, vibratoVolumeSlideLaterTicks},              // 6
    {"tremolo", tremoloFirstTick, tremoloLaterTicks},                                                   // 7
    {"set panning", setPanningFirstTick, nothing},                                                      // 8
    {"sample offset", sampleOffsetFirstTick, nothing},                                                  // 9
    {"volume slide", volumeSlideFirstTick, volumeSlideLaterTicks},                                      // A
    {"position jump", positionJumpFirstTick, nothing},                                                  // B
    {"set volume", setVolumeFirstTick, nothing},                                                        // C
    {"pattern break", patternBreakFirstTick, nothing},                                                  // D
    {"extended", extendedFirstTick, extendedLaterTicks},                                                // E (kExtendedEffects)
    {"set speed / tempo", setSpeedTempoFirstTick, nothing},                                             // F
    {"set global volume", setGlobalVolumeFirstTick, nothing},                                           // G
    {"global volume slide", globalVolumeSlideFirstTick, globalVolumeSlideLaterTicks},                   // H
    {nullptr, nothing, nothing},                                                                        // I
    {nullptr, nothing, nothing},                                                                        // J
    {"key off", keyOffFirstTick, nothing},                                                              // K
    {"set envelope position", setEnvelopePositionFirstTick, nothing},                                   // L
    {nullptr, nothing, nothing},                                                                        // M
    {nullptr, nothing, nothing},                                                                        // N
    {nullptr, nothing, nothing},                                                                        // O
    {"panning slide", panningSlideFirstTick, panningSlideLaterTicks},                                   // P
    {nullptr, nothing, nothing},                                                                        // Q
    {"multi retrigger", multiRetriggerFirstTick, multiRetriggerLaterTicks},                             // R
    {nullptr, nothing, nothing},                                                                        // S
    {"tremor", tremorFirstTick, tremorLaterTicks},                                                      // T
    {nullptr, nothing, nothing},                                                                        // U
    {nullptr, nothing, nothing},                                                                        // V
    {nullptr, nothing, nothing},                                                                        // W
    {"extra fine portamento", extraFinePortaFirstTick, nothing},                                        // X
    {nullptr, nothing, nothing},                                                                        // Y
    {nullptr, nothing, nothing},                                                                        // Z
};

}  // namespace engine_internal

const char* effectName(uint8_t effect) {
    return effect < engine_internal::kEffectCount ? engine_internal::kEffects[effect].name : nullptr;
}

const char* extendedEffectName(uint8_t x) { return x < 16 ? engine_internal::kExtendedEffects[x].name : nullptr; }

const char* extraFinePortaName(uint8_t x) {
    return x == 1 ? "extra fine portamento up" : x == 2 ? "extra fine portamento down" : nullptr;
}

const char* volumeColumnName(uint8_t volumeByte) {
    // 0x51..0x5F share the row of 0x50 but set nothing.
    if (volumeByte > 0x50 && volumeByte < 0x60) return nullptr;
    return engine_internal::kVolumeColumnEffects[volumeByte >> 4].name;
}
