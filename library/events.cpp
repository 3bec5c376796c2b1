// The event queue: what the rendering thread saw at each tick (a row and an
// order that start, a pass that ends) and the song's end, each at its frame
// of the output, for tramuxm_poll_event to hand out from any thread once the
// frames before it are handed out.
//
// The queue is a ring that only the rendering thread writes. Each slot's
// sequence number tells a reader whether the event it wants is (still) in
// it: odd while the slot is written, 2n + 2 once event n is there. A reader
// copies the fields and checks the sequence again; every field is atomic, so
// a slot written meanwhile is seen as such and never read torn.

#include <atomic>
#include <cstdint>
#include <new>

#include "engine/context.h"
#include "engine/engine.h"
#include "library/player.h"
#include "module/song.h"

using namespace library_internal;

namespace {

// Events at a boundary (a pass's end, the song's) concern the frames before
// it: they are handed out with the frame before them. A row's or an order's
// with its own first frame.
bool atBoundary(int kind) { return kind == TRAMUXM_EVENT_PASS_END || kind == TRAMUXM_EVENT_SONG_END; }

}  // namespace

namespace library_internal {

void queueEvent(tramuxm_player& player, int kind, int order, int row, int64_t frame) {
    // None before a seek's target, and none past the end (a block renders on
    // beyond it) but the end's own.
    if (atBoundary(kind) ? frame <= player.eventFloor : frame < player.eventFloor) return;
    if (kind != TRAMUXM_EVENT_SONG_END && frame < player.eventsQueuedTo) return;
    if (kind != TRAMUXM_EVENT_SONG_END && player.endFrame >= 0 && player.endKnown &&
        (atBoundary(kind) ? frame > player.endFrame : frame >= player.endFrame)) {
        return;
    }
    EventQueue& queue = player.events;
    const uint64_t number = queue.written.load(std::memory_order_relaxed);
    EventSlot& slot = queue.slots[number % kEventCapacity];
    slot.sequence.store(2 * number + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.frame.store(frame, std::memory_order_relaxed);
    slot.kind.store(kind, std::memory_order_relaxed);
    slot.order.store(order, std::memory_order_relaxed);
    slot.row.store(row, std::memory_order_relaxed);
    slot.epoch.store(player.eventEpoch, std::memory_order_relaxed);
    slot.sequence.store(2 * number + 2, std::memory_order_release);
    queue.written.store(number + 1, std::memory_order_release);
}

void queueTickEvents(tramuxm_player& player, const Song& song, int64_t frame) {
    const SequencerState& sequencer = player.context.engine.sequencer;
    const bool rowStarts = sequencer.tick == 0;
    const RowPosition next = upcomingRow(sequencer, song);
    // Where the passes asked for end (any count, for a song repeating for ever).
    for (;;) {
        if (player.nextPassEnd < 0) {
            const int64_t passes = player.passesEnded + 1;
            player.nextPassEnd = INT64_MAX;  // none more, or no memory to measure them
            if (player.repeat < 0 || passes <= int64_t{player.repeat} + 1) {
                try {
                    player.nextPassEnd = framesOfRepeats(player, passes);
                } catch (const std::bad_alloc&) {
                }
            }
        }
        if (frame < player.nextPassEnd) break;
        // A pass cut at the longest pass ends within a tick: its event comes
        // with the next tick, at its own frame. One that a new tempo factor
        // puts before the ticks already played has gone by.
        if (player.nextPassEnd > player.lastTickFrame) {
            queueEvent(player, TRAMUXM_EVENT_PASS_END, next.order, next.row, player.nextPassEnd);
        }
        ++player.passesEnded;
        player.nextPassEnd = -1;
    }
    player.lastTickFrame = frame;
    if (!rowStarts) return;
    // An order starts at play's first row and wherever the sequencer moves to
    // an order (the next one, a jump, a break), not where a pattern loop
    // goes back within one.
    if (!player.rowPlayed || sequencer.nextOrder >= 0) queueEvent(player, TRAMUXM_EVENT_ORDER, next.order, next.row, frame);
    player.rowPlayed = true;
    if (player.endFrame < 0 || !player.endKnown || frame < player.endFrame) player.lastRowBeforeEnd = next;
    queueEvent(player, TRAMUXM_EVENT_ROW, next.order, next.row, frame);
}

void publishHandedOut(tramuxm_player& player) {
    player.events.handedOut.store(player.frame, std::memory_order_release);
    // Once for each end (a repeat or fade set after the end moves it).
    if (player.endFrame >= 0 && player.endKnown && player.frame >= player.endFrame &&
        player.songEndQueued != player.endFrame) {
        player.songEndQueued = player.endFrame;
        const RowPosition at = player.lastRowBeforeEnd;
        queueEvent(player, TRAMUXM_EVENT_SONG_END, at.order, at.row, player.endFrame);
    }
}

void beforeTick(void* user, PlayContext& context, int64_t frame) {
    tramuxm_player& player = *static_cast<tramuxm_player*>(user);
    takeControls(player);
    soundControlsTaken(player, frame);
    if (const Song* song = context.engine.currentSong) queueTickEvents(player, *song, frame);
}

}  // namespace library_internal

extern "C" {

int tramuxm_poll_event(tramuxm_player* player, tramuxm_event* event) {
    if (player == nullptr || event == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    EventQueue& queue = player->events;
    uint64_t expected = queue.taken.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t written = queue.written.load(std::memory_order_acquire);
        uint64_t next = expected;
        // The oldest still in the ring.
        if (written > kEventCapacity && next < written - kEventCapacity) next = written - kEventCapacity;
        if (next >= written) return 0;
        EventSlot& slot = queue.slots[next % kEventCapacity];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        tramuxm_event found{};
        found.frame = slot.frame.load(std::memory_order_relaxed);
        found.kind = slot.kind.load(std::memory_order_relaxed);
        found.order = slot.order.load(std::memory_order_relaxed);
        found.row = slot.row.load(std::memory_order_relaxed);
        const uint32_t epoch = slot.epoch.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Overwritten (or being written) by a later event, or of an epoch
        // before a seek: gone.
        const bool usable = sequence == 2 * next + 2 && slot.sequence.load(std::memory_order_relaxed) == sequence &&
                            epoch == queue.epoch.load(std::memory_order_acquire);
        if (usable) {
            const int64_t handedOut = queue.handedOut.load(std::memory_order_acquire);
            if (atBoundary(found.kind) ? found.frame > handedOut : found.frame >= handedOut) return 0;
        }
        // Another poll took it meanwhile: on from where that one left off.
        if (!queue.taken.compare_exchange_weak(expected, next + 1, std::memory_order_acq_rel)) continue;
        if (usable) {
            *event = found;
            return 1;
        }
        expected = next + 1;
    }
}

}  // extern "C"
