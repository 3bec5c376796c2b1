// The sequencer: starts and stops play, and walks the current song through its
// order table, rows and ticks, one tick per call of the song's tick hook.
#include <cstdint>
#include <cstring>

#include "engine/effect_support.h"
#include "engine/engine.h"
#include "mixer/mixer.h"

using namespace effects;

bool enginePlay(Song* song) {
    if (song == nullptr) return false;
    engineStop(song);

    song->globalVolume = song->defaultGlobalVolume;
    song->nextOrder = -1;
    song->nextRow = -1;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->order = 0;
    song->tickSamplesLeft = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->playTime = 0;
    setTempo(song, song->defaultBpm);

    // Every play starts from silence: the mixed voices return to their state
    // after mixer set-up, so two plays of a song render the same frames.
    std::memset(static_cast<void*>(voices), 0, sizeof(Voice) * kMixedVoices);
    for (int i = 0; i < kMixedVoices; ++i) {
        voices[i].index = i;
        voices[i].step = 1;
    }

    const int32_t channelCount = atLeast(atMost(song->channelCount, kChannelCount), 0);
    for (int32_t c = 0; c < channelCount; ++c) {
        channels[c] = Channel{};
        channels[c].voice = &voices[c];
    }
    playingRow = {nullptr, nullptr};

    currentSong = song;
    playPosition = PlayPosition{};
    return true;
}

bool engineStop(Song* song) {
    if (song == nullptr) return false;
    currentSong = nullptr;
    return true;
}

int32_t engineGetOrder(Song* song) { return song == nullptr ? 0 : playPosition.order; }

int32_t engineGetRow(Song* song) { return song == nullptr ? 0 : playPosition.row; }

int32_t engineGetTime(Song* song) { return song == nullptr ? 0 : static_cast<int32_t>(playPosition.time); }

void sequencerTick(Song* song) {
    if (song->tick == 0) {
        // Requests made on the previous row's first tick take effect now.
        if (song->nextOrder >= 0) song->order = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        processRow(song);
        if (song->nextRow == -1) {
            // No jump or break: the next row, or the next order position
            // after the pattern's last row (a pattern loop has left row at
            // one before its start).
            song->nextRow = add32(song->row, 1);
            if (song->nextRow >= rowCountAtOrder(song, song->order)) {
                const int32_t following = song->order + 1;
                song->nextOrder = following < song->songLength ? following : song->restartPosition;
                song->nextRow = 0;
            }
        }
    } else {
        processTick(song);
    }

    song->tick = add32(song->tick, 1);
    if (song->tick >= add32(song->speed, song->patternDelayTicks)) {
        song->tick = 0;
        song->patternDelayTicks = 0;
    }
}
