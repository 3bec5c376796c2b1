// Tracing: playing on tick by tick and reading what each channel does.
//
// A step mixes nothing (the voices move on exactly as mixing would move them)
// and cuts the frames where a render in the player's blocks cuts them, at
// block ends and at ticks, so every voice, ramp and play time stands where
// that render would have it.

#include <cstdint>

#include "engine/context.h"
#include "engine/renderer.h"
#include "library/player.h"
#include "mixer/voice.h"
#include "module/song.h"

using namespace library_internal;

namespace {

// Where a sample that sounds belongs: its instrument (from 0) and its number
// in it, or -1 and -1. The channel's own instrument is looked at first.
void findSample(const Song& song, const Sample* sample, int likely, int& instrument, int& number) {
    instrument = -1;
    number = -1;
    auto holds = [&](int i) {
        const Instrument& candidate = song.instruments[i];
        for (int s = 0; s < candidate.sampleCount; ++s) {
            if (candidate.samples[s] == sample) {
                instrument = i;
                number = s;
                return true;
            }
        }
        return false;
    };
    if (song.instruments == nullptr || sample == nullptr) return;
    if (likely >= 0 && likely < song.instrumentCount && holds(likely)) return;
    for (int i = 0; i < song.instrumentCount; ++i) {
        if (holds(i)) return;
    }
}

}  // namespace

extern "C" {

int tramuxm_step_tick(tramuxm_player* player) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    // A seek asked for is made, and the controls set are taken, first.
    if (const int code = readyToRender(*player)) return code;
    // The engine stands where the block in hand ends: what is left of it is dropped.
    player->frame += player->blockFilled - player->blockUsed;
    player->blockUsed = player->blockFilled;
    PlayContext& context = player->context;
    for (int32_t left = renderTickFramesLeft(context); left > 0; left = renderTickFramesLeft(context)) {
        int64_t piece = player->blockFrames - player->frame % player->blockFrames;
        if (piece > left) piece = left;
        if (player->endFrame >= 0) {
            if (player->frame >= player->endFrame) return 0;
            if (piece > player->endFrame - player->frame) piece = player->endFrame - player->frame;
        }
        renderFrames(context, nullptr, static_cast<int32_t>(piece), false, 1.0f);
        player->frame += piece;
    }
    if (player->endFrame >= 0 && player->frame >= player->endFrame) return 0;
    renderRunDueTick(context);
    return 1;
}

int tramuxm_get_channel_state(const tramuxm_player* player, int channel, tramuxm_channel_state* state) {
    if (player == nullptr || state == nullptr || channel < 0 || channel >= kChannelCount) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Channel& c = player->context.engine.channels[channel];
    *state = tramuxm_channel_state{};
    state->note = c.note + 1;
    state->key_off = c.keyOff != 0;
    state->period = c.period;
    state->period_offset = c.periodOffset;
    state->volume = c.volume;
    state->volume_offset = c.volumeOffset;
    state->panning = c.pan;
    state->volume_envelope_tick = c.volumeEnvTime;
    state->volume_envelope = c.volumeEnvLevel;
    state->panning_envelope_tick = c.panEnvTime;
    state->panning_envelope = c.panEnvLevel;
    state->fadeout = c.fadeLevel;
    state->instrument = 0;
    state->sample = -1;
    state->direction = 1;
    state->global_volume = player->context.engine.sequencer.globalVolume;
    const Voice* voice = c.voice;
    if (voice == nullptr) return TRAMUXM_OK;
    state->sounding = voice->sample != nullptr && voice->sample->length > 0;
    state->frequency = voice->frequency;
    state->final_volume = voice->finalVolume;
    state->final_panning = voice->finalPan;
    // The mixer's first float grows toward pan 255, the right.
    state->gain_left = voice->targetVolume1;
    state->gain_right = voice->targetVolume0;
    state->sample_point = voice->samplePosition;
    state->sample_fraction = voice->samplePositionFraction;
    state->direction = voice->direction == kBackward ? -1 : 1;
    if (state->sounding) {
        int instrument = -1;
        findSample(*player->song, voice->sample, c.instrument, instrument, state->sample);
        state->instrument = instrument + 1;
    }
    return TRAMUXM_OK;
}

}  // extern "C"
