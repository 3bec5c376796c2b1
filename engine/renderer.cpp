#include "engine/renderer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/song.h"

namespace {

// What a rendered or skipped block tells of where the song is.
void publishPosition(EngineState& engine) {
    PlayPosition& position = engine.playPosition;
    position.time = static_cast<uint32_t>(engine.sequencer.playTime);
    position.row = static_cast<uint8_t>(engine.sequencer.row);
    position.order = static_cast<uint8_t>(engine.sequencer.order);
}

// Each chunk adds its whole milliseconds to the play time only; the
// fractions are lost.
void addPlayTime(const MixerState& mixer, SequencerState& sequencer, int32_t chunk) {
    const auto ms = static_cast<int64_t>(static_cast<double>(chunk) *
                                         static_cast<double>(mixer.inverseMixRate) * 1000.0);
    sequencer.playTime = static_cast<int32_t>(static_cast<uint32_t>(sequencer.playTime) + static_cast<uint32_t>(ms));
}

// The tick at a boundary, and the frames it lasts (at least one, so that
// rendering always moves on), read after it: a tempo change in this tick
// sets its length.
int32_t runTick(PlayContext& context, const Song* song) {
    EngineState& engine = context.engine;
    if (engine.tickHook != nullptr) engine.tickHook(context, song);
    return engine.sequencer.samplesPerTick < 1 ? 1 : engine.sequencer.samplesPerTick;
}

// One block of `frames` frames: a tick at every boundary, and each run of
// frames between two boundaries handed to chunk(offset, frames).
template <typename Chunk>
void playBlock(PlayContext& context, const Song* song, int32_t frames, Chunk chunk) {
    SequencerState& sequencer = context.engine.sequencer;
    int32_t left = sequencer.tickSamplesLeft;
    const TickObserver observer = context.engine.tickObserver;
    for (int32_t done = 0; done < frames;) {
        if (left <= 0) {
            if (observer.beforeTick != nullptr) {
                observer.beforeTick(observer.user, context, context.engine.framesPlayed + done);
            }
            left = runTick(context, song);
        }
        const int32_t count = left < frames - done ? left : frames - done;
        chunk(done, count);
        addPlayTime(context.mixer, sequencer, count);
        left -= count;
        done += count;
    }
    publishPosition(context.engine);
    sequencer.tickSamplesLeft = left;
    context.engine.framesPlayed += frames;
}

// fresh: the frames go into buffer as into +0.0 floats, whatever it holds.
// The gain is read when the block ends, after its ticks.
void render(PlayContext& context, float* buffer, int32_t frames, const GainRuns& gain, const StemBuffers* stems,
            bool fresh) {
    const Song* song = context.engine.currentSong;
    assert(song != nullptr && "rendering needs a current song");
    MixerState& mixer = context.mixer;
    if (song == nullptr) {
        // The block left as it is, or silent.
        if (fresh && buffer != nullptr && frames > 0) std::fill(buffer, buffer + 2 * static_cast<ptrdiff_t>(frames), 0.0f);
        return;
    }
    const MixerBlock block = mixerBeginBlock(mixer, buffer, frames, fresh, stems);
    playBlock(context, song, frames, [&](int32_t offset, int32_t count) { mixerMixChunk(mixer, block, offset, count); });
    mixerEndBlock(mixer, block, gain);
}

// One run of `factor` over the whole block; none when not scaled.
constexpr int32_t kBlockStart = 0;
GainRuns oneGain(bool scale, const float& factor) { return GainRuns{&kBlockStart, &factor, scale ? 1 : 0}; }

}  // namespace

void renderBlock(PlayContext& context, float* buffer) {
    render(context, buffer, context.mixer.MIXOUT_BlockSize, GainRuns{nullptr, nullptr, 0}, nullptr, false);
}

void renderBlockScaled(PlayContext& context, float* buffer, float factor) {
    render(context, buffer, context.mixer.MIXOUT_BlockSize, oneGain(true, factor), nullptr, false);
}

void renderFrames(PlayContext& context, float* buffer, int32_t frames, bool scale, float factor) {
    render(context, buffer, frames, oneGain(scale, factor), nullptr, false);
}

void renderFreshFrames(PlayContext& context, float* buffer, int32_t frames, const GainRuns& gain) {
    render(context, buffer, frames, gain, nullptr, true);
}

void renderStems(PlayContext& context, float* buffer, const StemBuffers& stems, int32_t frames,
                 const GainRuns& gain) {
    render(context, buffer, frames, gain, &stems, false);
}

void renderSkipBlocks(PlayContext& context, int32_t frames, int64_t blocks) {
    const Song* song = context.engine.currentSong;
    assert(song != nullptr && "rendering needs a current song");
    if (song == nullptr) return;
    MixerState& mixer = context.mixer;
    mixerBeginSkip(mixer);
    for (int64_t block = 0; block < blocks; ++block) {
        playBlock(context, song, frames, [&mixer](int32_t, int32_t count) { mixerSkipChunk(mixer, count); });
    }
    mixerEndSkip(mixer);
}

int32_t renderTickFramesLeft(const PlayContext& context) {
    const int32_t left = context.engine.sequencer.tickSamplesLeft;
    return context.engine.currentSong == nullptr || left < 0 ? 0 : left;
}

void renderRunDueTick(PlayContext& context) {
    const Song* song = context.engine.currentSong;
    SequencerState& sequencer = context.engine.sequencer;
    if (song == nullptr || sequencer.tickSamplesLeft > 0) return;
    sequencer.tickSamplesLeft = runTick(context, song);
}
