// Measuring the song as loaded: one pass, the subsongs, the end with the
// repeats, and the frame of a row.

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/song_length.h"
#include "engine/song_lookup.h"
#include "library/player.h"
#include "mixer/mixer.h"
#include "module/song.h"

using namespace library_internal;

static_assert(TRAMUXM_MAX_PASS_SECONDS == kMaxPassSeconds, "the header's longest pass is the measurement's");

namespace library_internal {

// Where the subsong that plays starts (the subsongs are known for any but the first).
int startOrder(const tramuxm_player& player) {
    return player.subsong == 0 ? 0 : player.subsongs[static_cast<size_t>(player.subsong)].startOrder;
}

// Frames of `passes` passes from fromOrder, measured in a context of its own
// without disturbing the player's, at the tempo factor taken.
SongLength measureFromStart(const tramuxm_player& player, int passes, int fromOrder) {
    return measureSongLength(*player.song, player.rate, passes, fromOrder, MeasureBy::kTiming, player.tempoFactor);
}

// The frames of `passes` passes from the start of the subsong: a few passes
// measured show where they repeat as a cycle, which gives any count at once.
// A song whose passes do not settle into a cycle within kMostPassesMeasured
// passes is taken to repeat its last one measured.
int64_t framesOfRepeats(const tramuxm_player& player, int64_t passes) {
    if (passes == 1 && player.passKnown) return player.passFrames;
    for (const int measured : {kFewPassesMeasured, kMostPassesMeasured}) {
        const int wanted = static_cast<int>(std::min<int64_t>(passes, measured));
        if (player.repeatPasses.passFrames.size() < static_cast<size_t>(wanted)) {
            player.repeatPasses = measureFromStart(player, wanted, startOrder(player));
        }
        const int64_t frames = framesOfPasses(player.repeatPasses, passes);
        if (frames >= 0) return frames;
    }
    const std::vector<int64_t>& known = player.repeatPasses.passFrames;
    const int64_t more = passes - static_cast<int64_t>(known.size());
    return framesOfPasses(player.repeatPasses, static_cast<int64_t>(known.size())) + more * known.back();
}

void forgetMeasurements(tramuxm_player& player) {
    player.subsongsKnown = false;
    player.passKnown = false;
    player.repeatPasses = SongLength{};
    player.endKnown = false;
    player.nextPassEnd = -1;
}

// Finds the subsongs, if not known yet. 0, or TRAMUXM_ERROR_MEMORY.
int knowSubsongs(const tramuxm_player& player) {
    if (player.subsongsKnown) return TRAMUXM_OK;
    try {
        SongLength first;
        if (player.passKnown && player.subsong == 0) {
            first.passFrames.push_back(player.passFrames);
            first.capped = player.passCut;
            first.ordersPlayed = player.firstPassOrders;
        } else {
            first = measureFromStart(player, 1, 0);
        }
        player.subsongs = findSubsongs(*player.song, player.rate, first, MeasureBy::kTiming, player.tempoFactor);
        player.subsongsKnown = true;
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_OK;
}

// Measures what is not known yet of the pass and the end. 0, or
// TRAMUXM_ERROR_MEMORY.
int measure(const tramuxm_player& player, bool needEnd) {
    try {
        if (!player.passKnown) {
            const SongLength pass = measureFromStart(player, 1, startOrder(player));
            player.passFrames = pass.frames;
            player.passCut = pass.capped;
            player.passKnown = true;
            if (player.subsong == 0) player.firstPassOrders = pass.ordersPlayed;
        }
        if (needEnd && !player.endKnown) {
            // Not for ever-repeating songs: knowEnd takes those.
            player.passesEnd = framesOfRepeats(player, int64_t{player.repeat} + 1);
            player.endFrame = player.passesEnd + player.fadeFrames;
            player.endKnown = true;
        }
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_OK;
}

// The end, when it has to be known: not for ever-repeating songs.
int knowEnd(const tramuxm_player& player) {
    if (player.repeat < 0) {
        player.passesEnd = -1;
        player.endFrame = -1;
        player.endKnown = true;
        return TRAMUXM_OK;
    }
    return measure(player, true);
}

// The sequencer's timing alone, tick by tick, in contexts of its own: one
// pass measured, then walked.
int64_t frameOfRow(const tramuxm_player& player, int order, int row, double tempoFactor) {
    const int from = startOrder(player);
    const Song* song = player.song;
    const int64_t passFrames = measureSongLength(*song, player.rate, 1, from, MeasureBy::kTiming, tempoFactor).frames;
    auto context = std::make_unique<PlayContext>();
    mixerInit(context->mixer, player.rate, 1);
    context->engine.tempoFactor = tempoFactor;
    enginePlay(*context, song, from);
    const SequencerState& sequencer = context->engine.sequencer;
    int64_t found = -1;
    for (int64_t frame = 0; frame < passFrames;) {
        if (sequencer.tick == 0) {
            const RowPosition next = upcomingRow(sequencer, *song);
            if (next.order == order && next.row == row) {
                found = frame;
                break;
            }
        }
        sequencerTimingTick(*context, song);
        frame += sequencer.samplesPerTick > 0 ? sequencer.samplesPerTick : 1;
    }
    return found;
}


}  // namespace library_internal

extern "C" {

int tramuxm_count_subsongs(const tramuxm_player* player) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    followTempoFactor(*player);
    if (const int code = knowSubsongs(*player)) return code;
    return static_cast<int>(player->subsongs.size());
}

int tramuxm_passes_cut(const tramuxm_player* player, int passes) {
    if (player == nullptr || passes < 1) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    followTempoFactor(*player);
    if (const int code = measure(*player, false)) return code;
    if (passes == 1) return player->passCut ? 1 : 0;
    try {
        framesOfRepeats(*player, passes);
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    // Each pass beyond those measured plays one of them again (of the cycle,
    // or the last as framesOfRepeats takes it), so the measured ones tell.
    const std::vector<bool>& capped = player->repeatPasses.passesCapped;
    for (size_t pass = 0; pass < capped.size() && pass < static_cast<size_t>(passes); ++pass) {
        if (capped[pass]) return 1;
    }
    return 0;
}

int tramuxm_get_subsong(const tramuxm_player* player, int subsong, tramuxm_subsong* out) {
    if (player == nullptr || out == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    followTempoFactor(*player);
    if (const int code = knowSubsongs(*player)) return code;
    if (subsong < 0 || subsong >= static_cast<int>(player->subsongs.size())) return TRAMUXM_ERROR_ARGUMENT;
    const Subsong& found = player->subsongs[static_cast<size_t>(subsong)];
    out->start_order = found.startOrder;
    out->pass_frames = found.frames;
    out->pass_seconds = static_cast<double>(found.frames) / player->rate;
    out->pass_cut = found.capped ? 1 : 0;
    return TRAMUXM_OK;
}

int tramuxm_select_subsong(tramuxm_player* player, int subsong) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    followTempoFactor(*player);
    if (const int code = knowSubsongs(*player)) return code;
    if (subsong < 0 || subsong >= static_cast<int>(player->subsongs.size())) return TRAMUXM_ERROR_ARGUMENT;
    player->subsong = subsong;
    // Its pass is measured already; the end with repeats when needed.
    const Subsong& chosen = player->subsongs[static_cast<size_t>(subsong)];
    player->passFrames = chosen.frames;
    player->passCut = chosen.capped;
    player->passKnown = true;
    player->repeatPasses = SongLength{};
    player->endKnown = false;
    startFromScratch(*player);
    return TRAMUXM_OK;
}

}  // extern "C"
