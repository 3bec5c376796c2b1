// How long a song plays: the frames from its start to the point where it
// begins to repeat, found by running the sequencer's timing tick by tick
// (sequencerTimingTick), without the sound.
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

constexpr int64_t kMaxPassSeconds = 30 * 60;

struct SongLength {
    int64_t frames = 0;               // all passes together
    double exactSeconds = 0;          // the first pass with ticks of exactly 2.5 / BPM seconds
    int64_t rows = 0;                 // rows played in the first pass
    std::vector<int64_t> passFrames;  // each pass
    bool capped = false;              // some pass was cut at kMaxPassSeconds
    std::vector<bool> passesCapped;   // each pass: it was cut there
    bool endlessLoop = false;         // a pass ended on a repeated sequencer state
    int endOrder = 0;                 // where the first pass ends: the position
    int endRow = 0;                   //   that would be played again
    std::vector<bool> ordersPlayed;   // by order: some row of it played in the first pass
    // Each pass's end: a hash of the sequencer's whole state there, which
    // decides every pass after it. Two passes that end in the same state are
    // followed by the same passes, so the passes repeat from there as a cycle.
    std::vector<uint64_t> passEndStates;
};

// The frames of `passes` passes (any count, from 1) of a song of which
// `measured` holds the first passes: where two of them end in the same state
// the passes after them repeat as a cycle, which gives the frames of any
// count at once. -1: the measured passes neither cover the count nor hold a
// cycle.
int64_t framesOfPasses(const SongLength& measured, int64_t passes);

// How a measurement steps the sequencer: by its timing alone
// (sequencerTimingTick), as every caller measures, or by full play
// (sequencerTick), which gives the very same lengths at many times the cost
// and is there for the test that shows so.
enum class MeasureBy { kTiming, kFullPlay };

// Steps the sequencer from the song's start for `passes` passes at `rate`
// Hz, in a context of its own: the song is read-only, so contexts that play
// it meanwhile, in any thread, are not disturbed, and a song that has played
// measures as loaded. A pass from startOrder starts there as a fresh play
// from the song's start does (enginePlay's start order). Ticks last
// 1/tempoFactor as long as the song says (EngineState::tempoFactor).
SongLength measureSongLength(const Song& song, int32_t rate, int passes, int startOrder = 0,
                             MeasureBy by = MeasureBy::kTiming, double tempoFactor = 1.0);

// A song held in one order table with parts that only their own start order
// leads to. The first subsong is what plays from order 0; each order that no
// earlier subsong played, taken in order, starts the next one, which plays
// one pass from there.
struct Subsong {
    int startOrder = 0;
    int64_t frames = 0;   // one pass
    bool capped = false;  // the pass was cut at kMaxPassSeconds
};
// The song's subsongs at `rate` Hz, the first measured as `first` (a pass from
// order 0 already measured) and the others here, as measureSongLength does.
std::vector<Subsong> findSubsongs(const Song& song, int32_t rate, const SongLength& first,
                                  MeasureBy by = MeasureBy::kTiming, double tempoFactor = 1.0);
