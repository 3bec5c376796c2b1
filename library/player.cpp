// The player handle and its settings.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <new>

#include "engine/engine.h"
#include "library/player.h"
#include "mixer/mixer.h"
#include "module/song.h"
#include "module/loader.h"

using namespace library_internal;

namespace library_internal {

// Back to the start of the subsong, as if just loaded.
void restart(tramuxm_player& player) {
    enginePlay(player.context, player.song, startOrder(player));
    player.frame = 0;
    player.blockFilled = 0;
    // Used equal to filled makes handOut render a new block at its next call; what was left of the
    // old one is dropped.
    player.blockUsed = 0;
    player.blockStart = 0;
    player.blockHasStems = false;
    // The channels' factors are reset by the play: taken again.
    player.controlsStale = true;
    player.rowPlayed = false;
    player.passesEnded = 0;
    player.nextPassEnd = -1;
    player.lastTickFrame = -1;
}

// The song and the subsong must be set before this, as holdModule and tramuxm_select_subsong do,
// since the restart at the end plays from them.
void startFromScratch(tramuxm_player& player) {
    {
        // A seek asked for before is of the song before.
        std::lock_guard<std::mutex> hold(player.seekRequest.lock);
        player.seekRequest.pending.store(false, std::memory_order_relaxed);
        // fetch_add gives the count before the bump, so 1 is added: from 7, both the queue and the
        // player are at 8, and events still queued under 7 are dropped.
        player.eventEpoch = player.events.epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    player.eventFloor = 0;
    player.eventsQueuedTo = 0;
    player.songEndQueued = -1;
    player.events.handedOut.store(0, std::memory_order_release);
    restart(player);
}

}  // namespace library_internal

extern "C" {

tramuxm_player* tramuxm_create(int rate) {
    if (rate < TRAMUXM_MIN_RATE || rate > TRAMUXM_MAX_RATE) return nullptr;
    tramuxm_player* player = new (std::nothrow) tramuxm_player();
    if (player == nullptr) return nullptr;
    player->rate = rate;
    mixerInit(player->context.mixer, rate, kDefaultBlockFrames);
    // The hook keeps the player's address, so the record must stay where it was made for as long
    // as it renders.
    player->context.engine.tickObserver = TickObserver{beforeTick, player};
    try {
        player->block.assign(2 * static_cast<size_t>(kDefaultBlockFrames), 0.0f);
    } catch (const std::bad_alloc&) {
        delete player;
        return nullptr;
    }
    if (!roomForRuns(*player, kDefaultBlockFrames)) {
        delete player;
        return nullptr;
    }
    return player;
}

void tramuxm_destroy(tramuxm_player* player) {
    if (player == nullptr) return;
    // Comes before the delete: the engine and the voices are stopped while the song still exists,
    // and the hold is given back, which frees the module if it was the last.
    letGoOfModule(*player);
    delete player;
}

const char* tramuxm_version(void) { return TRAMUXM_VERSION; }

const char* tramuxm_error_text(int code) {
    switch (code) {
        case TRAMUXM_OK: return "no error";
        case TRAMUXM_ERROR_ARGUMENT: return "invalid argument";
        case TRAMUXM_ERROR_NO_MODULE: return "no module loaded";
        case TRAMUXM_ERROR_OPEN: return "cannot read the file";
        case TRAMUXM_ERROR_SIGNATURE: return loadStatusText(kLoadBadSignature);
        case TRAMUXM_ERROR_CHANNELS: return loadStatusText(kLoadTooManyChannels);
        case TRAMUXM_ERROR_SAMPLES: return loadStatusText(kLoadTooManySamples);
        case TRAMUXM_ERROR_TRUNCATED: return loadStatusText(kLoadTruncated);
        case TRAMUXM_ERROR_SAMPLE_SIZE: return loadStatusText(kLoadSampleTooLarge);
        case TRAMUXM_ERROR_MEMORY: return loadStatusText(kLoadOutOfMemory);
        case TRAMUXM_ERROR_POSITION: return "position not reached in one pass";
    }
    return "unknown error";
}

int tramuxm_set_block(tramuxm_player* player, int frames) {
    if (player == nullptr || frames < 1 || frames > kLargestBlockFrames) return TRAMUXM_ERROR_ARGUMENT;
    if (frames == player->blockFrames) return TRAMUXM_OK;
    // What is left of the current block is handed out first (the song has
    // played it already); the blocks after it have the new size.
    const size_t floats = 2 * static_cast<size_t>(std::max(frames, player->blockFilled));
    try {
        // The buffer only grows, and resize keeps the floats in it. With 1024 frames filled and
        // 256 asked for, it must still hold 2048 floats.
        if (player->block.size() < floats) player->block.resize(floats, 0.0f);
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    if (!roomForRuns(*player, frames)) return TRAMUXM_ERROR_MEMORY;
    // Set last, so a call that ran out of memory leaves the old block size in force.
    player->blockFrames = frames;
    return TRAMUXM_OK;
}

int tramuxm_set_repeat(tramuxm_player* player, int count) {
    if (player == nullptr || count < -1) return TRAMUXM_ERROR_ARGUMENT;
    // Counts the passes after the first: 2 gives three passes, 0 gives one, and -1 repeats for
    // ever. The passes measured do not depend on the count and stay; only the end and the next
    // pass end are found anew.
    player->repeat = count;
    player->endKnown = false;
    player->nextPassEnd = -1;
    return TRAMUXM_OK;
}

}  // extern "C"
