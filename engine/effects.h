// The effect tables: every effect of the effect column (0-9, A-Z), every E
// sub-effect (E0..EF) and every kind of volume-column byte is one row that
// names what it does on a row's first tick and what on each of the row's later
// ticks. Row processing runs the first-tick handlers, tick processing the
// later-tick ones; the handlers live in effects.cpp, each effect's two side by
// side under the effect's name.
#pragma once

#include <cstdint>

#include "engine/channel.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "module/song.h"

namespace engine_internal {

// Effect numbers that row processing itself looks at.
enum EffectNumber : uint8_t {
    kEffectTonePorta = 0x3,
    kEffectTonePortaVolumeSlide = 0x5,
    kEffectTremolo = 0x7,
    kEffectKeyOff = 0x14,  // K
};
constexpr int kEffectCount = 36;  // 0-9 and A-Z

// The channel's volume, period and panning at some moment of its tick.
struct HeldSound {
    int32_t volume;
    int32_t period;
    int32_t pan;
};

// What one channel's effect works with on one tick.
struct EffectStep {
    EffectStep(PlayContext& context, const Song* song, Channel& channel, const NoteCell& cell,
               const ChannelSource& source, HeldSound held, bool& positionJump)
        : context(context),
          sequencer(context.engine.sequencer),
          song(song),
          channel(channel),
          cell(cell),
          instrument(*source.instrument),
          sample(*source.sample),
          sampleSlot(source.slot),
          parameter(cell.parameter),
          x(static_cast<uint8_t>(cell.parameter >> 4)),
          y(static_cast<uint8_t>(cell.parameter & 15)),
          held(held),
          positionJump(positionJump) {}

    PlayContext& context;
    SequencerState& sequencer;
    const Song* song;
    Channel& channel;
    const NoteCell& cell;
    const Instrument& instrument;
    const Sample& sample;
    int16_t sampleSlot;  // the sample's slot in the song memory's finetunes
    uint8_t parameter;
    uint8_t x;  // high nibble of the parameter
    uint8_t y;  // low nibble
    // On the first tick: the channel's sound before the cell acted; note delay
    // puts it back so the row keeps sounding the old note. On the later ticks:
    // the sound at the tick's start.
    HeldSound held;
    // A B in this row (an earlier channel included). Set and read on the
    // first tick only.
    bool& positionJump;

    // The sample's finetune as E5y last set it.
    int8_t finetune() const { return context.engine.memory.finetunes[sampleSlot]; }
};

using EffectHandler = void (*)(EffectStep&);

struct Effect {
    const char* name;          // as a tracker names it; null for numbers that do nothing
    EffectHandler firstTick;   // the row's first tick
    EffectHandler laterTicks;  // each of the row's other ticks
};

// By effect number. Effect E's handlers run the E sub-effect of the
// parameter's high nibble, from a table of its own.
extern const Effect kEffects[kEffectCount];

// Whether the cell's effect steers the sequencer: its first-tick handler
// changes what decides which rows play and how long a tick lasts (F speed
// and tempo, B position jump, D pattern break, E6 pattern loop, EE pattern
// delay). No other handler writes any of it, on any tick: these five are
// all that the timing alone runs (sequencerTimingTick), and they read
// nothing of the channel's sound, instrument or sample.
inline bool steersSequencer(const NoteCell& cell) {
    switch (cell.effect) {
        case 0xB:  // position jump
        case 0xD:  // pattern break
        case 0xF:  // set speed / tempo
            return true;
        case kEffectExtended: {
            const uint8_t x = static_cast<uint8_t>(cell.parameter >> 4);
            return x == 0x6 || x == 0xE;  // pattern loop, pattern delay
        }
        default: return false;
    }
}

using VolumeColumnHandler = void (*)(Channel&, uint8_t volumeByte);

struct VolumeColumnEffect {
    const char* name;  // null for bytes that do nothing
    VolumeColumnHandler firstTick;
    VolumeColumnHandler laterTicks;
};

// By the high nibble of the volume byte.
extern const VolumeColumnEffect kVolumeColumnEffects[16];

}  // namespace engine_internal
