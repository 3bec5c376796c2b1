// Output shaping: the stereo width and the fade-out on each rendered block,
// and the stems, each channel's frames of the block.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "library/fade_coefficients.h"
#include "library/player.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "module/song.h"

using namespace library_internal;

namespace {

// The stereo width of each run and the fade-out on `frames` frames in the
// mixer's channel order, the first of them frame number `first`.
void shapeFrames(const tramuxm_player& player, float* floats, int32_t frames, int64_t first) {
    const GainRuns& runs = player.runs;
    for (int32_t run = 0; run < runs.count; ++run) {
        const int stereo = player.runStereo[run];
        if (stereo == 100) continue;
        const double width = stereo / 100.0;
        const int32_t end = gainRunEnd(runs, run, frames);
        for (int32_t i = runs.starts[run]; i < end; ++i) {
            const double toward255 = floats[2 * i];
            const double toward0 = floats[2 * i + 1];
            const double mid = (toward255 + toward0) * 0.5;
            const double side = (toward255 - toward0) * 0.5 * width;
            floats[2 * i] = static_cast<float>(mid + side);
            floats[2 * i + 1] = static_cast<float>(mid - side);
        }
    }
    if (player.fadeFrames > 0 && player.passesEnd >= 0 && first + frames > player.passesEnd) {
        for (int32_t i = 0; i < frames; ++i) {
            const int64_t into = first + i - player.passesEnd;
            if (into < 0) continue;
            const double gain = fadeGain(into, player.fadeFrames);
            floats[2 * i] = static_cast<float>(floats[2 * i] * gain);
            floats[2 * i + 1] = static_cast<float>(floats[2 * i + 1] * gain);
        }
    }
}

// Puts the run from frame `start` of the block (the last run's own start:
// that run again) with what sounds.
void addRun(tramuxm_player& player, int32_t start) {
    int32_t run = player.runs.count;
    if (run > 0 && player.runStarts[run - 1] == start) {
        --run;
    } else {
        ++player.runs.count;
    }
    player.runStarts[run] = start;
    player.runFactors[run] = player.soundingVolume * kOutputScale;
    player.runStereo[run] = player.soundingStereo;
}

// The stem of channel c in the stem block.
float* stemOf(tramuxm_player& player, int channel) {
    return player.stemBlock.data() + 2 * static_cast<size_t>(player.stemStride) * static_cast<size_t>(channel);
}

}  // namespace

namespace library_internal {

double fadeGain(int64_t into, int64_t frames) {
    if (into >= frames) return 0.0;
    // 0.5 * (1 + cos(pi * into / frames)) = 0.5 - 0.5 * sin(pi * u), with
    // u = into / frames - 1/2 from one division of exact integers.
    const double u = static_cast<double>(2 * into - frames) / static_cast<double>(2 * frames);
    const double u2 = u * u;
    constexpr int kTerms = sizeof kFadeSineCoefficients / sizeof kFadeSineCoefficients[0];
    double sum = kFadeSineCoefficients[kTerms - 1];
    for (int k = kTerms - 2; k >= 0; --k) sum = sum * u2 + kFadeSineCoefficients[k];
    return 0.5 - 0.5 * (u * sum);
}

bool roomForRuns(tramuxm_player& player, int32_t frames) {
    const size_t runs = static_cast<size_t>(frames);
    try {
        if (player.runStarts.size() < runs) player.runStarts.resize(runs);
        if (player.runFactors.size() < runs) player.runFactors.resize(runs);
        if (player.runStereo.size() < runs) player.runStereo.resize(runs);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void soundControlsTaken(tramuxm_player& player, int64_t frame) {
    if (player.volume == player.soundingVolume && player.stereo == player.soundingStereo) return;
    player.soundingVolume = player.volume;
    player.soundingStereo = player.stereo;
    if (player.runsOpen) addRun(player, static_cast<int32_t>(frame - player.runsOrigin));
}

// Renders the next block, frame number `first` on, into the player's block
// (and with stems set, each channel's frames into the stem block), scaled by
// the gain and shaped, in the mixer's channel order. The controls taken at
// its start sound from its first tick on, as the mutes do.
void renderBlock(tramuxm_player& player, int64_t first, bool stems) {
    takeControls(player);
    const int32_t frames = player.blockFrames;
    float* floats = player.block.data();
    player.runs = GainRuns{player.runStarts.data(), player.runFactors.data(), 0};
    addRun(player, 0);
    player.runsOrigin = player.context.engine.framesPlayed;
    player.runsOpen = true;
    if (stems) {
        std::memset(floats, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        const int channels = player.song->channelCount;
        player.stemStride = frames;
        std::fill(player.stemBlock.begin(),
                  player.stemBlock.begin() + 2 * static_cast<ptrdiff_t>(frames) * channels, 0.0f);
        StemBuffers buffers{};
        for (int c = 0; c < channels && c < kStemChannels; ++c) {
            buffers.frames[c] = stemOf(player, c);
            buffers.channels |= uint32_t{1} << c;
        }
        renderStems(player.context, floats, buffers, frames, player.runs);
        player.runsOpen = false;
        for (int c = 0; c < channels && c < kStemChannels; ++c) shapeFrames(player, stemOf(player, c), frames, first);
    } else {
        renderFreshFrames(player.context, floats, frames, player.runs);
        player.runsOpen = false;
    }
    shapeFrames(player, floats, frames, first);
    player.blockStart = first;
    player.blockFilled = frames;
    player.blockHasStems = stems;
}

}  // namespace library_internal

extern "C" {

int tramuxm_set_fade(tramuxm_player* player, double seconds) {
    if (player == nullptr || !(seconds >= 0.0) || seconds > kLongestFadeSeconds) return TRAMUXM_ERROR_ARGUMENT;
    player->fadeFrames = static_cast<int64_t>(std::round(seconds * player->rate));
    if (player->endKnown && player->passesEnd >= 0) player->endFrame = player->passesEnd + player->fadeFrames;
    return TRAMUXM_OK;
}

int64_t tramuxm_render_stems(tramuxm_player* player, float* mix, float* const* stems, int channels, int64_t count) {
    if (player == nullptr || count < 0 || channels < 0 || channels > kStemChannels) return TRAMUXM_ERROR_ARGUMENT;
    if (channels > 0 && stems == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    // A seek asked for is made first, as for a plain render.
    if (const int code = readyToRender(*player)) return code;
    // Room for the blocks to come; the block in hand keeps its stems.
    const size_t wanted = 2 * static_cast<size_t>(player->blockFrames) * static_cast<size_t>(player->song->channelCount);
    if (player->stemBlock.size() < wanted) {
        try {
            player->stemBlock.resize(wanted, 0.0f);
        } catch (const std::bad_alloc&) {
            return TRAMUXM_ERROR_MEMORY;
        }
    }
    // A block handed out in part without stems is mixed again with them.
    if (player->blockUsed < player->blockFilled && !player->blockHasStems) {
        player->eventsQueuedTo = player->blockStart + player->blockFilled;
        seekFrame(*player, player->frame, true);
    }
    const int songChannels = player->song->channelCount;
    return handOut(
        *player, count,
        [player, mix, stems, channels, songChannels](const float* block, int32_t taken, int64_t offset) {
            if (mix != nullptr) copyLeftFirst(block, mix + 2 * offset, taken);
            for (int c = 0; c < channels; ++c) {
                if (stems[c] == nullptr) continue;
                float* to = stems[c] + 2 * offset;
                if (c < songChannels) {
                    copyLeftFirst(stemOf(*player, c) + 2 * static_cast<size_t>(player->blockUsed), to, taken);
                } else {
                    std::fill(to, to + 2 * static_cast<size_t>(taken), 0.0f);
                }
            }
        },
        true);
}

}  // extern "C"
