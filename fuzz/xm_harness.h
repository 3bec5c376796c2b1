// Reads bytes as an XM module and, when they load, plays them for a bounded
// number of small blocks, checking after every block that the engine and the
// mixer stay inside the song. The module is then loaded and played once more
// with the reference (scalar) mixer, which must give the same floats to the
// bit as the fast one. Both plays run in one play context, new for every
// input. Shared by the XM fuzz target and by the regression test that replays
// every input the fuzzers ever found.
//
// How the bytes are read and played is taken from the module name (bytes 17
// to 36), which only describes the module: byte 17 picks the mixing rate,
// byte 18 the block size, and byte 19, when its top bit is set (never in a
// name of plain text), whether the stream hides its size (bit 0) and whether
// the sample data counts as already decoded (bit 1). A fuzzer can vary them
// without changing how the module plays.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/channel.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "mixer/voice_mixer.h"
#include "module/song.h"
#include "module/loader.h"
#include "support/byte_stream.h"

namespace tramuxm_fuzz {

struct PlaySettings {
    int32_t rate = 8000;
    int32_t blockSize = 64;
    int32_t blocks = 64;
    bool reportSize = true;
    bool samplesDecoded = false;
};

// Frames rendered per input, whatever the block size.
constexpr int32_t kFrameBudget = 4096;

inline PlaySettings settingsFor(const uint8_t* data, size_t size) {
    // Mostly low rates: ticks are short there (20 frames at 1000 Hz and 125
    // BPM), so the frame budget reaches many rows.
    static const int32_t kRates[] = {1000, 1000, 2000, 345, 8000, 4000, 1000, 11025, 22050, 44100, 48000, 96000};
    static const int32_t kBlockSizes[] = {64, 1, 7, 128, 333, 1024, 64, 31};
    PlaySettings settings;
    const uint8_t rateByte = size > 17 ? data[17] : 0;
    const uint8_t blockByte = size > 18 ? data[18] : 0;
    const uint8_t flagByte = size > 19 ? data[19] : 0;
    settings.rate = kRates[rateByte % (sizeof(kRates) / sizeof(kRates[0]))];
    settings.blockSize = kBlockSizes[blockByte % (sizeof(kBlockSizes) / sizeof(kBlockSizes[0]))];
    settings.blocks = kFrameBudget / settings.blockSize;
    if (settings.blocks > 400) settings.blocks = 400;
    settings.reportSize = (flagByte & 0x81) != 0x81;
    settings.samplesDecoded = (flagByte & 0x82) == 0x82;
    return settings;
}

[[noreturn]] inline void fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "xm harness: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

// What must hold after every rendered block.
inline void checkState(const PlayContext& context, const Song* song, const float* block, int32_t frames) {
    const Voice* voices = context.mixer.voices;
    if (context.engine.currentSong != song) fail("the engine lost its current song");
    const SequencerState& sequencer = context.engine.sequencer;
    if (sequencer.order < 0 || sequencer.order >= kOrderTableSize) {
        fail("order position outside the order table", sequencer.order);
    }
    if (song->orderTable[sequencer.order] >= song->patternCount) {
        fail("order position names a missing pattern", sequencer.order, song->orderTable[sequencer.order]);
    }
    if (sequencer.tickSamplesLeft < 0) fail("negative frames left in the tick", sequencer.tickSamplesLeft);
    if (sequencer.samplesPerTick < 1) fail("tick shorter than a frame", sequencer.samplesPerTick);
    if (sequencer.globalVolume < 0 || sequencer.globalVolume > 64) {
        fail("global volume out of range", sequencer.globalVolume);
    }
    for (int32_t i = 0; i < 2 * frames; ++i) {
        if (!std::isfinite(block[i])) fail("output is not finite", i);
    }
    for (int v = 0; v < kMixedVoices; ++v) {
        const Voice& voice = voices[v];
        if (voice.sample == nullptr) continue;
        const Sample& sample = *voice.sample;
        const uint64_t end = uint64_t(sample.loopStart) + sample.loopLength;
        if (end > sample.length) fail("loop beyond the sample", v, long(end));
        if (sample.length > 0 && sample.data == nullptr) fail("sample without data", v);
        // Mixing leaves every sounding voice before its boundary.
        if (voice.samplePosition >= end) fail("voice position past its sample's end", v, long(voice.samplePosition));
        if (voice.direction != kForward && voice.direction != kBackward) fail("voice direction", v, voice.direction);
        if (voice.direction == kBackward && sample.loopMode != kLoopPingPong) fail("backward outside a ping-pong loop", v);
    }
    for (int c = 0; c < song->channelCount && c < kChannelCount; ++c) {
        const Voice* voice = context.engine.channels[c].voice;
        if (voice != &voices[c] && voice != &voices[partnerOf(c)]) fail("channel on a foreign voice", c);
    }
}

// Plays a loaded song from its start in the context and returns every float
// it rendered; releases the song.
inline std::vector<float> playAndFree(PlayContext& context, Song* song, const PlaySettings& settings) {
    if (!mixerInit(context.mixer, settings.rate, settings.blockSize)) {
        fail("mixer refused a rate it takes", settings.rate);
    }
    if (!enginePlay(context, song)) fail("enginePlay refused a song");
    const size_t floatsPerBlock = size_t(2 * settings.blockSize);
    std::vector<float> rendered(floatsPerBlock * size_t(settings.blocks), 0.0f);
    for (int32_t b = 0; b < settings.blocks; ++b) {
        float* block = rendered.data() + floatsPerBlock * size_t(b);
        renderBlock(context, block);
        checkState(context, song, block, settings.blockSize);
        if (engineGetOrder(context, song) != uint8_t(context.engine.sequencer.order)) {
            fail("published order", engineGetOrder(context, song));
        }
    }
    songFree(context, song);
    if (context.engine.currentSong != nullptr) fail("songFree left a current song");
    const Voice* voices = context.mixer.voices;
    for (int v = 0; v < kVoiceCount; ++v) {
        if (voices[v].sample != nullptr && voices[v].sample != &emptySample) {
            fail("a voice still plays a sample of the freed song", v);
        }
    }
    return rendered;
}

// Loads the bytes and plays what loads, with both mixers. Returns whether
// they loaded.
inline bool loadAndPlay(const uint8_t* data, size_t size) {
    const PlaySettings settings = settingsFor(data, size);
    const std::vector<uint8_t> bytes(data, data + size);
    LoadOptions options;
    options.samplesDecoded = settings.samplesDecoded;
    tramuxm_test::VectorSource source(bytes, settings.reportSize);
    Song* song = loadModule(source, nullptr, options);
    if (song == nullptr) return false;
    auto context = std::make_unique<PlayContext>();
    context->mixer.path = MixerPath::Fast;
    const std::vector<float> fast = playAndFree(*context, song, settings);

    tramuxm_test::VectorSource again(bytes, settings.reportSize);
    song = loadModule(again, nullptr, options);
    if (song == nullptr) fail("a module that loaded once is refused the second time");
    context->mixer.path = MixerPath::Reference;
    const std::vector<float> reference = playAndFree(*context, song, settings);

    if (std::memcmp(fast.data(), reference.data(), fast.size() * sizeof(float)) != 0) {
        size_t i = 0;
        while (std::memcmp(&fast[i], &reference[i], sizeof(float)) == 0) ++i;
        std::fprintf(stderr, "xm harness: float %zu (frame %zu) is %.9g with the fast mixer, %.9g with the reference one\n",
                     i, i / 2, double(fast[i]), double(reference[i]));
        fail("the fast and the reference mixer differ", long(i));
    }
    return true;
}

}  // namespace tramuxm_fuzz
