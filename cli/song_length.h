// How long a song plays: the frames from its start to the point where it
// begins to repeat, found by running the sequencer tick by tick without
// mixing.
//
// A pass ends where the sequencer would first play an (order, row) that it
// already played in that pass. Rows played again because a pattern loop
// (E6y) jumped back are not repeats. A song that never leaves a pattern
// because the loops of two channels keep restarting each other ends where the
// sequencer's whole state (position, speed, tempo and every channel's loop
// row and count) first repeats. No pass is longer than kMaxPassSeconds.
#pragma once

#include <cstdint>
#include <vector>

struct Song;

namespace tramuxm_cli {

constexpr int64_t kMaxPassSeconds = 30 * 60;

struct SongLength {
    int64_t frames = 0;               // all passes together
    double exactSeconds = 0;          // the first pass with ticks of exactly 2.5 / BPM seconds
    int64_t rows = 0;                 // rows played in the first pass
    std::vector<int64_t> passFrames;  // each pass
    bool capped = false;              // some pass was cut at kMaxPassSeconds
    bool endlessLoop = false;         // a pass ended on a repeated sequencer state
    int endOrder = 0;                 // where the first pass ends: the position
    int endRow = 0;                   //   that would be played again
};

// Plays the song through the core engine for `passes` passes at `rate` Hz.
// Sets the core mixer up for that rate and leaves the engine stopped. The song
// is changed by playing it (effects such as E5y write into its samples); read
// what else is needed from it first.
SongLength measureSongLength(Song* song, int32_t rate, int passes);

}  // namespace tramuxm_cli
