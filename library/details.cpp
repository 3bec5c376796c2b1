// What the tool's info tells beyond the facts: the module's code page, the
// effects its patterns use, its format version and how one pass plays.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include "engine/engine.h"
#include "engine/song_length.h"
#include "library/player.h"
#include "module/song.h"

using namespace library_internal;

namespace {

constexpr int kVolumeColumnCodes = 0x1000;

// The effect codes of the patterns that the order table plays, in order.
std::vector<int> effectCodes(const Song& song) {
    std::set<int> patterns;
    for (int i = 0; i < song.songLength && i < kOrderTableSize; ++i) {
        if (song.orderTable[i] < song.patternCount) patterns.insert(song.orderTable[i]);
    }
    std::set<int> codes;
    for (int p : patterns) {
        const Pattern& pattern = song.patterns[p];
        if (pattern.cells == nullptr) continue;
        const int64_t cells = int64_t(pattern.rowCount) * song.channelCount;
        for (int64_t c = 0; c < cells; ++c) {
            const NoteCell& cell = pattern.cells[c];
            const int effect = cell.effect;
            if (effect != 0 || cell.parameter != 0) {
                const bool sub = effect == kEffectExtended || effect == kEffectExtraFinePorta;
                codes.insert(effect * 16 + (sub ? cell.parameter >> 4 : 0));
            }
            // Set volume is one kind, whatever its value.
            if (volumeColumnName(cell.volume) != nullptr) {
                codes.insert(kVolumeColumnCodes + ((cell.volume >> 4) < 6 ? 1 : (cell.volume >> 4)));
            }
        }
    }
    return std::vector<int>(codes.begin(), codes.end());
}

// Adds the clipped samples of a block of floats converted to 16 bits. Every
// clipped float gives a sample at a rail (32767 or -32768): a block without
// one is passed over at the cost of that look, made in runs of a fixed
// length that the compiler turns into vector code.
void addClipping(const float* floats, const int16_t* converted, size_t samples, tramuxm_clipping& clipping) {
    constexpr int16_t kTop = INT16_MAX, kBottom = INT16_MIN;
    constexpr size_t kRun = 64;
    uint16_t rails = 0;
    size_t i = 0;
    for (; i + kRun <= samples; i += kRun) {
        uint16_t found = 0;
        for (size_t j = 0; j < kRun; ++j) {
            found |= uint16_t(converted[i + j] == kTop) | uint16_t(converted[i + j] == kBottom);
        }
        rails |= found;
    }
    for (; i < samples; ++i) rails |= uint16_t(converted[i] == kTop) | uint16_t(converted[i] == kBottom);
    if (rails == 0) return;
    for (i = 0; i < samples; ++i) {
        const float value = floats[i];
        if (!(value < 1.0f && value >= -1.0f)) {  // NaN too: it gives the lowest sample
            ++clipping.samples;
            const float magnitude = std::isnan(value) ? INFINITY : std::fabs(value);
            if (magnitude > clipping.peak) clipping.peak = magnitude;
        }
    }
}

}  // namespace

extern "C" {

int64_t tramuxm_render_s16_clipping(tramuxm_player* player, int16_t* frames, int64_t count,
                                    tramuxm_clipping* clipping) {
    if (player == nullptr || frames == nullptr || count < 0 || clipping == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = readyToRender(*player)) return code;
    return handOut(*player, count, [frames, clipping](const float* block, int32_t taken, int64_t offset) {
        int16_t* samples = frames + 2 * offset;
        framesToS16(block, taken, samples);
        addClipping(block, samples, 2 * static_cast<size_t>(taken), *clipping);
    });
}


int tramuxm_get_code_page(const tramuxm_player* player) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    return codePageOfTracker(player->song->trackerName, kTrackerNameBytes);
}

int tramuxm_get_effects(const tramuxm_player* player, int* codes, int size) {
    if (player == nullptr || size < 0 || (codes == nullptr && size > 0)) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const std::vector<int> found = effectCodes(*player->song);
    for (size_t i = 0; i < found.size() && i < size_t(size); ++i) codes[i] = found[i];
    return int(found.size());
}

const char* tramuxm_effect_name(int code) {
    if (code >= kVolumeColumnCodes) {
        const int kind = code - kVolumeColumnCodes;
        if (kind < 1 || kind > 15 || (kind > 1 && kind < 6)) return nullptr;
        return volumeColumnName(uint8_t(kind == 1 ? 0x10 : kind << 4));
    }
    if (code < 0 || code >= 256 * 16) return nullptr;
    const int effect = code / 16;
    if (effect == kEffectExtended) return extendedEffectName(uint8_t(code % 16));
    if (effect == kEffectExtraFinePorta) return extraFinePortaName(uint8_t(code % 16));
    return effect < 36 && code % 16 == 0 ? effectName(uint8_t(effect)) : nullptr;
}

int tramuxm_get_details(const tramuxm_player* player, tramuxm_details* details) {
    if (player == nullptr || details == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    const SongLength length = measureSongLength(song, player->rate, 1, startOrder(*player));
    *details = tramuxm_details{};
    details->version = song.version;
    details->pass_rows = length.rows;
    details->exact_tempo_seconds = length.exactSeconds;
    details->end_order = length.endOrder;
    details->end_row = length.endRow;
    details->endless_loop = length.endlessLoop ? 1 : 0;
    return TRAMUXM_OK;
}

}  // extern "C"
