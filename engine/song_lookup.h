// Lookups in the song shared by the sequencer, row and tick processing: the
// pattern at an order position, and a channel's instrument and sample. None
// leaves the song's records.
#pragma once

#include <cassert>
#include <cstdint>

#include "engine/channel.h"
#include "engine/context.h"
#include "module/song.h"

namespace engine_internal {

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

// A channel's instrument and sample (ChannelSource, context.h), chosen from its
// instrument index and note.
inline ChannelSource selectSource(const Song* song, const Channel& channel) {
    if (channel.instrument >= song->instrumentCount || song->instruments == nullptr) {
        // Instruments the song lacks play the silent stand-ins.
        return {&emptyInstrument, &emptySample, kStandInSlot};
    }
    const Instrument& instrument = song->instruments[channel.instrument];
    if (channel.note < kNoteCount) {
        const uint8_t slot = instrument.noteSampleMap[channel.note];
        if (slot < kMaxSamplesPerInstrument && instrument.samples[slot] != nullptr &&
            instrument.samples[slot] != &emptySample) {
            return {&instrument, instrument.samples[slot],
                    static_cast<int16_t>(channel.instrument * kMaxSamplesPerInstrument + slot)};
        }
    }
    return {&instrument, &emptySample, kStandInSlot};
}

}  // namespace engine_internal
