/*
 * Defines the shared blank records and frees a song from its leaves up, even one only partly
 * loaded.
 */
#include "module/song.h"

#include <cstdlib>

Sample emptySample;
Instrument emptyInstrument;
NoteCell blankCells[size_t(UINT16_MAX) * kMaxChannels];

void songRelease(Song* song) {
    if (song == nullptr) return;
    if (song->instruments != nullptr) {
        for (int i = 0; i < song->instrumentCount; ++i) {
            Instrument& instrument = song->instruments[i];
            // Slots from sampleCount on may point to emptySample, which is not heap memory.
            for (int j = 0; j < instrument.sampleCount; ++j) {
                Sample* sample = instrument.samples[j];
                // Null where loading stopped before this sample.
                if (sample == nullptr) continue;
                std::free(sample->data);
                std::free(sample);
            }
        }
        std::free(song->instruments);
    }
    if (song->patterns != nullptr) {
        for (int i = 0; i < song->patternCount; ++i) {
            // Patterns not yet read hold null, which free ignores.
            if (song->patterns[i].cells != blankCells) std::free(song->patterns[i].cells);
        }
        std::free(song->patterns);
    }
    std::free(song);
}
