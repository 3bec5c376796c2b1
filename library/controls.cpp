// The controls a program may set while another thread renders: mutes,
// channel volumes, volume, stereo width, tempo and pitch factors, and seeks.
// A setter stores its value in an atomic and counts a change; the rendering
// thread takes every control when it sees a new count, before each block and
// at every tick it renders (takeControls), so nothing it reads is written
// meanwhile and it never waits. A seek is only asked for here; the rendering
// thread makes it at its next render call (takePendingSeek).

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>

#include "engine/context.h"
#include "engine/engine.h"
#include "library/player.h"
#include "module/song.h"

using namespace library_internal;

namespace {

void countChange(tramuxm_player& player) { player.controls.changes.fetch_add(1, std::memory_order_release); }

bool validFactor(double factor) { return factor >= kSlowestFactor && factor <= kFastestFactor; }

// Asks for a seek to `frame` (clamped to the end when it is made) and drops
// the events queued so far.
void askForSeek(tramuxm_player& player, int64_t frame) {
    std::lock_guard<std::mutex> hold(player.seekRequest.lock);
    player.seekRequest.frame = frame;
    player.seekRequest.epoch = player.events.epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    player.seekRequest.pending.store(true, std::memory_order_release);
}

}  // namespace

namespace library_internal {

void takeControls(tramuxm_player& player) {
    Controls& controls = player.controls;
    const uint32_t changes = controls.changes.load(std::memory_order_acquire);
    if (changes == player.controlsTaken && !player.controlsStale) return;
    player.controlsTaken = changes;
    player.controlsStale = false;

    // A channel at volume 0 is muted (its voices add nothing); its factor
    // stays what it was, so that a volume above 0 again goes on seamlessly.
    EngineState& engine = player.context.engine;
    uint64_t muted = 0;
    const uint32_t mutedChannels = controls.mutedChannels.load(std::memory_order_relaxed);
    for (int c = 0; c < kChannelCount; ++c) {
        const float volume = controls.channelVolumes[c].load(std::memory_order_relaxed);
        // Everything a channel plays is on its voice pair.
        if (((mutedChannels >> c) & 1) != 0 || volume == 0.0f) muted |= voicePair(c);
        Channel& channel = engine.channels[c];
        if (volume > 0.0f && channel.volumeFactor != volume) {
            channel.volumeFactor = volume;
            engine.pendingVoiceUpdates |= uint32_t{1} << c;
        }
    }
    player.context.mixer.mutedVoices = muted;
    player.volume = controls.volume.load(std::memory_order_relaxed);
    player.stereo = controls.stereo.load(std::memory_order_relaxed);
    const double tempo = controls.tempoFactor.load(std::memory_order_relaxed);
    if (tempo != engine.tempoFactor) engineSetTempoFactor(player.context, tempo);
    engineSetPitchFactor(player.context, controls.pitchFactor.load(std::memory_order_relaxed));
}

void forgetMeasurementsOfOtherTempo(tramuxm_player& player) {
    const double tempo = player.context.engine.tempoFactor;
    if (tempo == player.tempoFactor) return;
    player.tempoFactor = tempo;
    // The subsong's start stays; its pass is measured again.
    forgetMeasurements(player);
}

void followTempoFactor(const tramuxm_player& constPlayer) {
    tramuxm_player& player = const_cast<tramuxm_player&>(constPlayer);
    takeControls(player);
    forgetMeasurementsOfOtherTempo(player);
}

void takePendingSeek(tramuxm_player& player) {
    SeekRequest& request = player.seekRequest;
    if (!request.pending.load(std::memory_order_acquire)) return;
    // Asked for meanwhile: made at the next call.
    std::unique_lock<std::mutex> hold(request.lock, std::try_to_lock);
    if (!hold.owns_lock()) return;
    int64_t target = request.frame;
    const uint32_t epoch = request.epoch;
    request.pending.store(false, std::memory_order_relaxed);
    hold.unlock();

    followTempoFactor(player);
    if (knowEnd(player) != TRAMUXM_OK) return;
    if (player.endFrame < 0) {
        const int64_t longest = static_cast<int64_t>(kLongestEndlessSeekSeconds) * player.rate;
        if (target > longest) target = longest;
    } else if (target > player.endFrame) {
        target = player.endFrame;
    }
    player.eventEpoch = epoch;
    player.eventFloor = target;
    player.eventsQueuedTo = 0;
    player.songEndQueued = -1;
    player.events.handedOut.store(target, std::memory_order_release);
    seekFrame(player, target);
    publishHandedOut(player);
}

}  // namespace library_internal

extern "C" {

int tramuxm_set_volume(tramuxm_player* player, float volume) {
    if (player == nullptr || !(volume >= 0.0f) || std::isinf(volume)) return TRAMUXM_ERROR_ARGUMENT;
    player->controls.volume.store(volume, std::memory_order_relaxed);
    countChange(*player);
    return TRAMUXM_OK;
}

int tramuxm_set_stereo(tramuxm_player* player, int percent) {
    if (player == nullptr || percent < 0 || percent > kWidestStereo) return TRAMUXM_ERROR_ARGUMENT;
    player->controls.stereo.store(percent, std::memory_order_relaxed);
    countChange(*player);
    return TRAMUXM_OK;
}

int tramuxm_mute_channel(tramuxm_player* player, int channel, int muted) {
    if (player == nullptr || channel < 0 || channel >= kChannelCount) return TRAMUXM_ERROR_ARGUMENT;
    const uint32_t bit = uint32_t{1} << channel;
    if (muted) {
        player->controls.mutedChannels.fetch_or(bit, std::memory_order_relaxed);
    } else {
        player->controls.mutedChannels.fetch_and(~bit, std::memory_order_relaxed);
    }
    countChange(*player);
    return TRAMUXM_OK;
}

int tramuxm_set_channel_volume(tramuxm_player* player, int channel, float volume) {
    if (player == nullptr || channel < 0 || channel >= kChannelCount || !(volume >= 0.0f && volume <= 1.0f)) {
        return TRAMUXM_ERROR_ARGUMENT;
    }
    player->controls.channelVolumes[channel].store(volume, std::memory_order_relaxed);
    countChange(*player);
    return TRAMUXM_OK;
}

int tramuxm_set_tempo_factor(tramuxm_player* player, double factor) {
    if (player == nullptr || !validFactor(factor)) return TRAMUXM_ERROR_ARGUMENT;
    player->controls.tempoFactor.store(factor, std::memory_order_relaxed);
    countChange(*player);
    return TRAMUXM_OK;
}

int tramuxm_set_pitch_factor(tramuxm_player* player, double factor) {
    if (player == nullptr || !validFactor(factor)) return TRAMUXM_ERROR_ARGUMENT;
    player->controls.pitchFactor.store(factor, std::memory_order_relaxed);
    countChange(*player);
    return TRAMUXM_OK;
}

int tramuxm_seek_seconds(tramuxm_player* player, double seconds) {
    if (player == nullptr || !(seconds >= 0.0)) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    // round(): halfway frames away from zero, as the tool rounds --seconds.
    // Beyond the end: clamped when the seek is made.
    const double exact = std::round(seconds * player->rate);
    askForSeek(*player, exact >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(exact));
    return TRAMUXM_OK;
}

int tramuxm_seek_position(tramuxm_player* player, int order, int row) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Pattern* pattern = patternOf(*player->song, order);
    if (pattern == nullptr || row < 0 || row >= pattern->rowCount) return TRAMUXM_ERROR_ARGUMENT;
    // Found in this thread, on the song as loaded, at the tempo factor set.
    int64_t target;
    try {
        target = frameOfRow(*player, order, row, player->controls.tempoFactor.load(std::memory_order_relaxed));
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    if (target < 0) return TRAMUXM_ERROR_POSITION;
    askForSeek(*player, target);
    return TRAMUXM_OK;
}

}  // extern "C"
