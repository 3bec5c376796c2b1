// Helpers shared by row processing, tick effects and the sequencer: pattern and
// sample lookups that never leave the song's records, 32-bit arithmetic that
// wraps instead of overflowing, and the row whose first tick was processed.
#pragma once

#include <cassert>
#include <cstdint>

#include "engine/channel.h"
#include "module/song.h"

namespace effects {

// Periods, volumes and panning can be driven outside their usual ranges by
// effects without limits (portamento down, panning slides); such arithmetic
// wraps like 32-bit two's complement instead of being undefined.
inline int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t div32(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? a : a / b; }

inline int32_t atMost(int32_t value, int32_t limit) { return value > limit ? limit : value; }
inline int32_t atLeast(int32_t value, int32_t limit) { return value < limit ? limit : value; }

// The pattern played at an order position, or null when the order table names
// a pattern the song does not hold. The reader creates every pattern that the
// first songLength orders name, so null only guards against foreign data.
inline const Pattern* patternAtOrder(const Song* song, int32_t order) {
    assert(order >= 0 && order < kOrderTableSize && order < song->songLength);
    if (order < 0 || order >= kOrderTableSize || song->patterns == nullptr) return nullptr;
    const int32_t index = song->orderTable[order];
    assert(index < song->patternCount);
    if (index >= song->patternCount) return nullptr;
    return &song->patterns[index];
}

// Rows of the pattern at an order position; a missing pattern has none.
inline int32_t rowCountAtOrder(const Song* song, int32_t order) {
    const Pattern* pattern = patternAtOrder(song, order);
    return pattern == nullptr ? 0 : pattern->rowCount;
}

// A channel's instrument and sample, chosen from its instrument index and note.
struct ChannelSource {
    const Instrument* instrument;
    Sample* sample;
};

inline ChannelSource selectSource(const Song* song, const Channel& channel) {
    if (channel.instrument >= song->instrumentCount || song->instruments == nullptr) {
        // Instruments the song lacks play the silent stand-ins.
        return {&emptyInstrument, &emptySample};
    }
    const Instrument& instrument = song->instruments[channel.instrument];
    Sample* sample = &emptySample;
    if (channel.note < kNoteCount) {
        const uint8_t slot = instrument.noteSampleMap[channel.note];
        if (slot < kMaxSamplesPerInstrument && instrument.samples[slot] != nullptr) sample = instrument.samples[slot];
    }
    return {&instrument, sample};
}

}  // namespace effects
