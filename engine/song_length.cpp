#include "engine/song_length.h"

#include <array>
#include <memory>
#include <unordered_set>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/song.h"

namespace {

using Position = RowPosition;

// The positions played in a pass: one bit per order and row of the song's
// table, a set for positions outside it.
class PlayedPositions {
public:
    bool contains(Position p) const {
        if (const int32_t bit = indexOf(p); bit >= 0) return (bits_[size_t(bit) / 64] >> (bit % 64)) & 1;
        return others_.count(key(p)) != 0;
    }
    void insert(Position p) {
        if (const int32_t bit = indexOf(p); bit >= 0) {
            bits_[size_t(bit) / 64] |= uint64_t{1} << (bit % 64);
        } else {
            others_.insert(key(p));
        }
    }
    void clear() {
        bits_.fill(0);
        others_.clear();
    }

private:
    static constexpr int32_t kRows = 256;  // rows of the longest pattern
    static int32_t indexOf(Position p) {
        const bool inside = p.order >= 0 && p.order < kOrderTableSize && p.row >= 0 && p.row < kRows;
        return inside ? p.order * kRows + p.row : -1;
    }
    static uint64_t key(Position p) { return (uint64_t(uint32_t(p.order)) << 32) | uint32_t(p.row); }

    std::array<uint64_t, size_t(kOrderTableSize) * kRows / 64> bits_{};
    std::unordered_set<uint64_t> others_;
};

// A hash of everything that decides which rows the sequencer plays from here
// on: the position, speed and tempo, and every channel's pattern loop.
uint64_t sequencerState(const Song& song, const SequencerState& sequencer, const Channel* channels, Position p) {
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    auto mix = [&hash](int32_t first, int32_t second) {
        hash ^= (uint64_t(uint32_t(first)) << 32) | uint32_t(second);
        hash *= 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    mix(p.order, p.row);
    mix(sequencer.speed, sequencer.bpm);
    int count = song.channelCount < kChannelCount ? song.channelCount : kChannelCount;
    for (int c = 0; c < count; ++c) mix(channels[c].loopStartRow, channels[c].loopRepeatsLeft);
    return hash;
}

// The state at a pass's end: what sequencerState hashes, and also the tick,
// the row's pattern delay and the jumps pending, where a pass cut at the
// longest pass ends within a row.
uint64_t passEndState(const Song& song, const SequencerState& sequencer, const Channel* channels) {
    uint64_t hash = sequencerState(song, sequencer, channels, Position{sequencer.order, sequencer.row});
    hash ^= (uint64_t(uint32_t(sequencer.tick)) << 32) | uint32_t(sequencer.patternDelayTicks);
    hash *= 0x94D049BB133111EBull;
    hash ^= (uint64_t(uint32_t(sequencer.nextOrder)) << 32) | uint32_t(sequencer.nextRow);
    hash *= 0xBF58476D1CE4E5B9ull;
    return hash ^ (hash >> 29);
}

// Rows replayed by pattern loops: after a loop jumps back from row `lastRow`
// to row `nextRow` of `order`, the rows from there up to the furthest row a
// loop jumped back from are played again in sequence.
struct LoopReplay {
    bool active = false;
    int32_t order = 0;
    int32_t nextRow = 0;
    int32_t lastRow = 0;

    bool covers(Position p) const { return active && p.order == order && p.row == nextRow && p.row <= lastRow; }
};

}  // namespace

SongLength measureSongLength(const Song& played, int32_t rate, int passes, int startOrder, MeasureBy by,
                             double tempoFactor) {
    SongLength result;
    if (passes < 1) return result;
    result.ordersPlayed.assign(kOrderTableSize, false);
    auto context = std::make_unique<PlayContext>();
    if (!mixerInit(context->mixer, rate, 1)) return result;
    context->engine.tempoFactor = tempoFactor;
    const TickHook step = by == MeasureBy::kFullPlay ? sequencerTick : sequencerTimingTick;
    const Song* song = &played;
    enginePlay(*context, song, startOrder);
    const SequencerState& sequencer = context->engine.sequencer;
    const Channel* channels = context->engine.channels;

    const int64_t cap = kMaxPassSeconds * rate;
    PlayedPositions visited;              // (order, row) played in this pass
    std::unordered_set<uint64_t> states;   // sequencer states at the rows played in this pass
    LoopReplay replay;
    int64_t passStart = 0;
    int64_t frames = 0;
    double exactSeconds = 0;

    auto endPass = [&](int64_t endFrame, bool cut) {
        if (result.passFrames.empty()) result.exactSeconds = exactSeconds;
        result.passFrames.push_back(endFrame - passStart);
        result.passesCapped.push_back(cut);
        result.passEndStates.push_back(passEndState(*song, sequencer, channels));
        passStart = endFrame;
        visited.clear();
        states.clear();
        replay.active = false;
    };

    while (int(result.passFrames.size()) < passes) {
        if (sequencer.tick == 0) {
            Position p = upcomingRow(sequencer, *song);
            uint64_t state = sequencerState(*song, sequencer, channels, p);
            bool passEnds = false;
            if (replay.covers(p)) {
                // Replayed by a pattern loop: it ends the pass only when the
                // loops have come back to a state already seen.
                passEnds = states.count(state) != 0;
                if (passEnds) result.endlessLoop = true;
                ++replay.nextRow;
            } else {
                replay.active = false;
                passEnds = visited.contains(p);
            }
            if (passEnds) {
                if (result.passFrames.empty()) {
                    result.endOrder = p.order;
                    result.endRow = p.row;
                }
                endPass(frames, false);
                if (int(result.passFrames.size()) == passes) break;
            }
            visited.insert(p);
            states.insert(state);
            if (result.passFrames.empty()) {
                ++result.rows;
                if (p.order >= 0 && p.order < kOrderTableSize) result.ordersPlayed[size_t(p.order)] = true;
            }

            step(*context, song);

            // A pattern loop that jumped back moved the row that was just
            // processed; the rows it leads back to are replays.
            Position next{sequencer.nextOrder >= 0 ? sequencer.nextOrder : sequencer.order, sequencer.nextRow};
            if (sequencer.row != p.row && next.order == p.order && next.row <= p.row) {
                if (!replay.active) {
                    replay.active = true;
                    replay.order = p.order;
                    replay.lastRow = p.row;
                } else if (p.row > replay.lastRow) {
                    replay.lastRow = p.row;
                }
                replay.nextRow = next.row;
            }
        } else {
            step(*context, song);
        }
        frames += sequencer.samplesPerTick > 0 ? sequencer.samplesPerTick : 1;
        exactSeconds += 2.5 / (sequencer.bpm > 0 ? sequencer.bpm : 1);

        if (frames - passStart >= cap) {
            result.capped = true;
            endPass(passStart + cap, true);
            frames = passStart;
            // Later passes start where the cut one ended, mid-tick; they are
            // measured the same way, from the tick that follows.
        }
    }
    for (int64_t f : result.passFrames) result.frames += f;
    engineStop(*context, song);
    return result;
}

int64_t framesOfPasses(const SongLength& measured, int64_t passes) {
    const std::vector<int64_t>& frames = measured.passFrames;
    const int64_t known = int64_t(frames.size());
    if (passes <= 0) return 0;
    int64_t total = 0;
    for (int64_t i = 0; i < known && i < passes; ++i) total += frames[size_t(i)];
    if (passes <= known) return total;
    // The latest pass whose end state an earlier pass ended in too: the
    // passes after the earlier one repeat from there on.
    for (int64_t last = known - 1; last > 0; --last) {
        for (int64_t first = last - 1; first >= 0; --first) {
            if (measured.passEndStates[size_t(first)] != measured.passEndStates[size_t(last)]) continue;
            // Passes first+1 .. last form the cycle, and pass last+1 is first+1 again.
            const int64_t length = last - first;
            int64_t cycleFrames = 0;
            for (int64_t i = first + 1; i <= last; ++i) cycleFrames += frames[size_t(i)];
            // Pass k (after `first`) is the one at place (k - first - 1) % length of the cycle.
            const int64_t more = passes - known;
            total += more / length * cycleFrames;
            for (int64_t i = 0; i < more % length; ++i) {
                total += frames[size_t(first + 1 + (known + i - first - 1) % length)];
            }
            return total;
        }
    }
    return -1;
}

std::vector<Subsong> findSubsongs(const Song& song, int32_t rate, const SongLength& first, MeasureBy by,
                                  double tempoFactor) {
    std::vector<Subsong> subsongs;
    subsongs.push_back(Subsong{0, first.passFrames.empty() ? 0 : first.passFrames[0], first.capped});
    std::vector<bool> played = first.ordersPlayed;
    played.resize(kOrderTableSize, false);
    for (int order = 1; order < song.songLength && order < kOrderTableSize; ++order) {
        if (played[size_t(order)]) continue;
        const SongLength pass = measureSongLength(song, rate, 1, order, by, tempoFactor);
        subsongs.push_back(Subsong{order, pass.frames, pass.capped});
        for (size_t i = 0; i < played.size() && i < pass.ordersPlayed.size(); ++i) {
            if (pass.ordersPlayed[i]) played[i] = true;
        }
        played[size_t(order)] = true;
    }
    return subsongs;
}
