// Rendering frames out of the block in hand, and seeking.

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/song_lookup.h"
#include "library/player.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "mixer/pcm_conversion.h"
#include "module/song.h"

using namespace library_internal;

namespace library_internal {

// Frames that may still be handed out, at most `wanted`.
int64_t framesLeft(const tramuxm_player& player, int64_t wanted) {
    if (player.endFrame < 0) return wanted;
    const int64_t left = player.endFrame > player.frame ? player.endFrame - player.frame : 0;
    return left < wanted ? left : wanted;
}

// The two floats of each frame, swapped into left-first order.
void copyLeftFirst(const float* from, float* to, int32_t frames) {
    int32_t i = 0;
#if defined(__SSE2__)
    // Two frames at a time: moves only, the same floats.
    for (; i + 2 <= frames; i += 2) {
        const __m128 pair = _mm_loadu_ps(from + 2 * i);
        _mm_storeu_ps(to + 2 * i, _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(2, 3, 0, 1)));
    }
#endif
    for (; i < frames; ++i) {
        to[2 * i] = from[2 * i + 1];
        to[2 * i + 1] = from[2 * i];
    }
}

// Goes to a frame from the start: whole blocks without mixing, then the block
// the frame lies in, mixed (with stems when asked), with the frames before it
// handed out already.
void seekFrame(tramuxm_player& player, int64_t target, bool stems) {
    restart(player);
    const int64_t blocks = target / player.blockFrames;
    renderSkipBlocks(player.context, player.blockFrames, blocks);
    player.frame = blocks * player.blockFrames;
    const int32_t into = static_cast<int32_t>(target - player.frame);
    if (into > 0) {
        renderBlock(player, player.frame, stems);
        player.blockUsed = into;
        player.frame = target;
    }
}

int readyToRender(tramuxm_player& player) {
    takePendingSeek(player);
    followTempoFactor(player);
    return knowEnd(player);
}

void framesToS16(const float* block, int32_t frames, int16_t* samples) {
    // Written as little-endian bytes, which a big-endian machine then reads
    // as its own.
    framesToPcm16(const_cast<float*>(block), static_cast<size_t>(frames), true, false,
                  reinterpret_cast<uint8_t*>(samples));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
    for (int64_t i = 0; i < 2 * int64_t{frames}; ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
#endif
}

}  // namespace library_internal

extern "C" {

int64_t tramuxm_render_float(tramuxm_player* player, float* frames, int64_t count) {
    if (player == nullptr || frames == nullptr || count < 0) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = readyToRender(*player)) return code;
    return handOut(*player, count, [frames](const float* block, int32_t taken, int64_t offset) {
        copyLeftFirst(block, frames + 2 * offset, taken);
    });
}

int64_t tramuxm_render_s16(tramuxm_player* player, int16_t* frames, int64_t count) {
    if (player == nullptr || frames == nullptr || count < 0) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = readyToRender(*player)) return code;
    return handOut(*player, count, [frames](const float* block, int32_t taken, int64_t offset) {
        framesToS16(block, taken, frames + 2 * offset);
    });
}

int tramuxm_get_position(const tramuxm_player* player, tramuxm_position* position) {
    if (player == nullptr || position == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    // Players are made by tramuxm_create, never const: a seek asked for is made.
    if (const int code = readyToRender(const_cast<tramuxm_player&>(*player))) return code;
    const EngineState& engine = player->context.engine;
    const SequencerState& sequencer = engine.sequencer;
    // Where the next frame plays: in the tick that sounds, or in the next one
    // when the last frame ended a tick.
    RowPosition at = engine.tickRow;
    int tick = engine.tickOfRow;
    if (sequencer.tickSamplesLeft <= 0) {
        if (sequencer.tick == 0) {
            at = upcomingRow(sequencer, *player->song);
            tick = 0;
        } else {
            tick = sequencer.tick;
        }
    }
    position->order = at.order;
    position->row = at.row;
    position->tick = tick;
    position->frame = player->frame;
    position->seconds = static_cast<double>(player->frame) / player->rate;
    position->end_frame = player->endFrame;
    position->speed = sequencer.speed;
    position->bpm = sequencer.bpm;
    return TRAMUXM_OK;
}

}  // extern "C"
