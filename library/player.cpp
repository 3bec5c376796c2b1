// The C API: a player is one play context, its song, and what the caller set
// (gain, repeats, muted channels, block size, subsong, stereo width, fade).
// It renders the song in blocks of a fixed size, as the plug-in does, with
// the same gain factor, so it gives the same floats; the frames of a block
// are handed out in whatever counts the caller asks for, with each frame
// turned to left first.
//
// The block grid matters: a volume ramp's running gain is rounded to a ramp
// volume wherever a block (or a tick) ends, so a render in blocks of 1024
// frames and one in blocks of 4096 differ by a hair. A seek therefore moves
// on block by block from the start and mixes only the block it lands in.
//
// What follows the mixer works frame by frame on the scaled block: the stereo
// width, then the fade-out. Each depends only on a frame's two floats and its
// number, so a channel's stem, shaped the same way, is still exactly what a
// render of that channel alone gives.

#include "tramuxm/tramuxm.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/song_length.h"
#include "engine/song_lookup.h"
#include "library/streams.h"
#include "mixer/mixer.h"
#include "module/byte_source.h"
#include "mixer/pcm_conversion.h"
#include "module/song.h"
#include "module/loader.h"

namespace {

// The float nearest 1/32767: the mixer's 16-bit sample units to +-1.0, as the
// plug-in scales them.
constexpr float kOutputScale = 1.0f / 32767.0f;
// Frames per block, as `tramuxm render` renders by default.
constexpr int32_t kDefaultBlockFrames = 1024;
constexpr int32_t kLargestBlockFrames = 1 << 20;
// A seek in a song that repeats for ever goes at most this far.
constexpr double kLongestEndlessSeekSeconds = 24.0 * 60 * 60;
constexpr double kLongestFadeSeconds = 24.0 * 60 * 60;
constexpr int kWidestStereo = 200;

}  // namespace

struct tramuxm_player {
    PlayContext context;
    int32_t rate = 0;
    Song* song = nullptr;
    // The song as loaded: its play state before any play, and the finetunes
    // of its samples, which E5y changes as it plays. A seek starts from these.
    Song loaded{};
    std::vector<int8_t> loadedFinetunes;
    float volume = 1.0f;
    int repeat = 0;
    // Measured when first needed (a render for a given length needs neither):
    // the subsongs, one pass of the one that plays, and the frames of
    // playback in all with the repeats and the fade.
    mutable bool subsongsKnown = false;
    mutable std::vector<Subsong> subsongs;  // the first: what plays from order 0
    mutable std::vector<bool> firstPassOrders;  // the orders a pass from order 0 plays, once measured
    int subsong = 0;               // the one that plays; passes and frame numbers are its own
    mutable bool passKnown = false;
    mutable int64_t passFrames = 0;
    mutable bool passCut = false;  // the pass was cut at the longest pass
    mutable bool endKnown = false;
    mutable int64_t passesEnd = 0;  // the frames of the passes asked for, where a fade starts; -1: no end
    mutable int64_t endFrame = 0;   // -1: no end
    int64_t fadeFrames = 0;
    int stereo = 100;  // percent of the width as mixed
    int64_t frame = 0;       // frames rendered or skipped since the start
    int32_t blockFrames = kDefaultBlockFrames;
    // The block being handed out, in the mixer's channel order (the share
    // toward pan 255 first), and how much of it is handed out already.
    std::vector<float> block;
    int32_t blockFilled = 0;
    int32_t blockUsed = 0;
    int64_t blockStart = 0;  // the number of the block's first frame
    // Each channel's frames of the block (2 * stemStride floats a channel,
    // stemStride the frames of the block they were rendered with), held while
    // stems are rendered; blockHasStems: the block has them.
    std::vector<float> stemBlock;
    int32_t stemStride = 0;
    bool blockHasStems = false;
};

namespace {

int loadStatusCode(LoadStatus status) {
    switch (status) {
        case kLoadOk: return TRAMUXM_OK;
        case kLoadBadSignature: return TRAMUXM_ERROR_SIGNATURE;
        case kLoadTooManyChannels: return TRAMUXM_ERROR_CHANNELS;
        case kLoadTooManySamples: return TRAMUXM_ERROR_SAMPLES;
        case kLoadTruncated: return TRAMUXM_ERROR_TRUNCATED;
        case kLoadSampleTooLarge: return TRAMUXM_ERROR_SAMPLE_SIZE;
        case kLoadOutOfMemory: return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_ERROR_TRUNCATED;
}

// Where the subsong that plays starts (the subsongs are known for any but the first).
int startOrder(const tramuxm_player& player) {
    return player.subsong == 0 ? 0 : player.subsongs[static_cast<size_t>(player.subsong)].startOrder;
}

// Frames of `passes` passes from fromOrder, measured on the song as loaded
// without disturbing the song as it plays. The measurement steps the timing
// alone, which reads no finetune that E5y has changed in the samples.
SongLength measureFromStart(const tramuxm_player& player, int passes, int fromOrder) {
    Song start = player.loaded;
    return measureSongLength(start, player.rate, passes, fromOrder);
}

// Finds the subsongs, if not known yet. 0, or TRAMUXM_ERROR_MEMORY.
int knowSubsongs(const tramuxm_player& player) {
    if (player.subsongsKnown) return TRAMUXM_OK;
    try {
        SongLength first;
        if (player.passKnown && player.subsong == 0) {
            first.passFrames.push_back(player.passFrames);
            first.capped = player.passCut;
            first.ordersPlayed = player.firstPassOrders;
        } else {
            first = measureFromStart(player, 1, 0);
        }
        Song start = player.loaded;
        player.subsongs = findSubsongs(start, player.rate, first);
        player.subsongsKnown = true;
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_OK;
}

// Measures what is not known yet of the pass and the end. 0, or
// TRAMUXM_ERROR_MEMORY.
int measure(const tramuxm_player& player, bool needEnd) {
    try {
        if (!player.passKnown) {
            const SongLength pass = measureFromStart(player, 1, startOrder(player));
            player.passFrames = pass.frames;
            player.passCut = pass.capped;
            player.passKnown = true;
            if (player.subsong == 0) player.firstPassOrders = pass.ordersPlayed;
        }
        if (needEnd && !player.endKnown) {
            if (player.repeat < 0) {
                player.passesEnd = -1;
            } else if (player.repeat == 0) {
                player.passesEnd = player.passFrames;
            } else {
                player.passesEnd = measureFromStart(player, player.repeat + 1, startOrder(player)).frames;
            }
            player.endFrame = player.passesEnd < 0 ? -1 : player.passesEnd + player.fadeFrames;
            player.endKnown = true;
        }
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_OK;
}

// The end, when it has to be known: not for ever-repeating songs.
int knowEnd(const tramuxm_player& player) {
    if (player.repeat < 0) {
        player.passesEnd = -1;
        player.endFrame = -1;
        player.endKnown = true;
        return TRAMUXM_OK;
    }
    return measure(player, true);
}

// Back to the start of the subsong, as if just loaded.
void restart(tramuxm_player& player) {
    *player.song = player.loaded;
    setSampleFinetunes(*player.song, player.loadedFinetunes);
    enginePlay(player.context, player.song, startOrder(player));
    player.frame = 0;
    player.blockFilled = 0;
    player.blockUsed = 0;
    player.blockStart = 0;
    player.blockHasStems = false;
}

// The stereo width and the fade-out on `frames` frames in the mixer's
// channel order, the first of them frame number `first`.
void shapeFrames(const tramuxm_player& player, float* floats, int32_t frames, int64_t first) {
    if (player.stereo != 100) {
        const double width = player.stereo / 100.0;
        for (int32_t i = 0; i < frames; ++i) {
            const double toward255 = floats[2 * i];
            const double toward0 = floats[2 * i + 1];
            const double mid = (toward255 + toward0) * 0.5;
            const double side = (toward255 - toward0) * 0.5 * width;
            floats[2 * i] = static_cast<float>(mid + side);
            floats[2 * i + 1] = static_cast<float>(mid - side);
        }
    }
    if (player.fadeFrames > 0 && player.passesEnd >= 0 && first + frames > player.passesEnd) {
        const double pi = 3.14159265358979323846;
        for (int32_t i = 0; i < frames; ++i) {
            const int64_t into = first + i - player.passesEnd;
            if (into < 0) continue;
            // A raised cosine from 1 at the fade's first frame toward 0 after its last.
            const double gain = into >= player.fadeFrames
                                    ? 0.0
                                    : 0.5 * (1.0 + std::cos(pi * static_cast<double>(into) /
                                                            static_cast<double>(player.fadeFrames)));
            floats[2 * i] = static_cast<float>(floats[2 * i] * gain);
            floats[2 * i + 1] = static_cast<float>(floats[2 * i + 1] * gain);
        }
    }
}

// The stem of channel c in the stem block.
float* stemOf(tramuxm_player& player, int channel) {
    return player.stemBlock.data() + 2 * static_cast<size_t>(player.stemStride) * static_cast<size_t>(channel);
}

// Renders the next block, frame number `first` on, into the player's block
// (and with stems set, each channel's frames into the stem block), scaled by
// the gain and shaped, in the mixer's channel order.
void renderBlock(tramuxm_player& player, int64_t first, bool stems) {
    const int32_t frames = player.blockFrames;
    float* floats = player.block.data();
    const float factor = player.volume * kOutputScale;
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
        mixerRenderStems(player.context, floats, buffers, frames, true, factor);
        for (int c = 0; c < channels && c < kStemChannels; ++c) shapeFrames(player, stemOf(player, c), frames, first);
    } else {
        mixerRenderFreshFrames(player.context, floats, frames, true, factor);
    }
    shapeFrames(player, floats, frames, first);
    player.blockStart = first;
    player.blockFilled = frames;
    player.blockHasStems = stems;
}

// Frames that may still be handed out, at most `wanted`.
int64_t framesLeft(const tramuxm_player& player, long wanted) {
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

// Hands out up to `count` frames through `take(floats, frames, offset)`:
// first what is left of the current block, then new blocks (with stems when
// asked). `take` finds frame blockUsed of the block at floats.
template <typename Take>
long handOut(tramuxm_player& player, long count, Take take, bool stems = false) {
    const int64_t total = framesLeft(player, count);
    int64_t done = 0;
    while (done < total) {
        if (player.blockUsed == player.blockFilled) {
            renderBlock(player, player.frame, stems);
            player.blockUsed = 0;
        }
        int64_t frames = player.blockFilled - player.blockUsed;
        if (frames > total - done) frames = total - done;
        take(player.block.data() + 2 * static_cast<size_t>(player.blockUsed), static_cast<int32_t>(frames), done);
        player.blockUsed += static_cast<int32_t>(frames);
        player.frame += frames;
        done += frames;
    }
    return static_cast<long>(total);
}

// Goes to a frame from the start: whole blocks without mixing, then the block
// the frame lies in, mixed (with stems when asked), with the frames before it
// handed out already.
void seekFrame(tramuxm_player& player, int64_t target, bool stems = false) {
    restart(player);
    const int64_t blocks = target / player.blockFrames;
    mixerSkipBlocks(player.context, player.blockFrames, blocks);
    player.frame = blocks * player.blockFrames;
    const int32_t into = static_cast<int32_t>(target - player.frame);
    if (into > 0) {
        renderBlock(player, player.frame, stems);
        player.blockUsed = into;
        player.frame = target;
    }
}

// The frame at which one pass of the song first plays a row, or -1: the
// sequencer's timing alone, tick by tick, on a copy of the song as loaded.
int64_t frameOfRow(tramuxm_player& player, int order, int row) {
    auto context = std::make_unique<PlayContext>();
    mixerInit(context->mixer, player.rate, 1);
    Song song = player.loaded;
    enginePlay(*context, &song, startOrder(player));
    int64_t found = -1;
    for (int64_t frame = 0; frame < player.passFrames;) {
        if (song.tick == 0) {
            const RowPosition next = upcomingRow(song);
            if (next.order == order && next.row == row) {
                found = frame;
                break;
            }
        }
        sequencerTimingTick(*context, &song);
        frame += song.samplesPerTick > 0 ? song.samplesPerTick : 1;
    }
    return found;
}

void copyText(char* to, const char* from, size_t size) {
    size_t length = 0;
    while (length < size && from[length] != '\0') ++length;
    while (length > 0 && from[length - 1] == ' ') --length;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

bool isSample(const Instrument& instrument, int slot) {
    return slot < instrument.sampleCount && instrument.samples[slot] != nullptr &&
           instrument.samples[slot] != &emptySample;
}

// The number of a sample among all the song's samples, in the order of
// sampleFinetunes.
int sampleIndex(const Song& song, int instrument, int slot) {
    int index = 0;
    for (int i = 0; i <= instrument && i < song.instrumentCount; ++i) {
        const int end = i == instrument ? slot : kMaxSamplesPerInstrument;
        for (int j = 0; j < end; ++j) index += isSample(song.instruments[i], j) ? 1 : 0;
    }
    return index;
}

int countSamples(const Song& song) { return song.instrumentCount > 0 ? sampleIndex(song, song.instrumentCount, 0) : 0; }

// The pattern that an order of the song plays, or null for an order outside it.
const Pattern* patternOf(const Song& song, int order) {
    if (order < 0 || order >= song.songLength) return nullptr;
    return engine_internal::patternAtOrder(&song, order);
}

}  // namespace

extern "C" {

tramuxm_player* tramuxm_create(int rate) {
    if (rate < TRAMUXM_MIN_RATE || rate > TRAMUXM_MAX_RATE) return nullptr;
    tramuxm_player* player = new (std::nothrow) tramuxm_player();
    if (player == nullptr) return nullptr;
    player->rate = rate;
    mixerInit(player->context.mixer, rate, kDefaultBlockFrames);
    try {
        player->block.assign(2 * static_cast<size_t>(kDefaultBlockFrames), 0.0f);
    } catch (const std::bad_alloc&) {
        delete player;
        return nullptr;
    }
    return player;
}

void tramuxm_destroy(tramuxm_player* player) {
    if (player == nullptr) return;
    songFree(player->context, player->song);
    delete player;
}

namespace {

// Reads a module from the source and makes it the player's song, in place of
// the one before; the old song stays when the new one cannot be read (also
// when the file under a file source failed to read).
int loadFrom(tramuxm_player& player, ByteSource& source, const ModuleFile* file = nullptr) {
    LoadStatus status = kLoadOk;
    Song* song = loadModule(source, &status);
    if (file != nullptr && file->readError() != 0) {
        if (song != nullptr) songRelease(song);
        errno = file->readError();
        return TRAMUXM_ERROR_OPEN;
    }
    if (song == nullptr) return loadStatusCode(status);

    // The finetunes may not hold: the old song's vector is replaced below.
    std::vector<int8_t> finetunes;
    try {
        finetunes = sampleFinetunes(*song);
    } catch (const std::bad_alloc&) {
        songRelease(song);
        return TRAMUXM_ERROR_MEMORY;
    }
    songFree(player.context, player.song);
    player.song = song;
    player.loaded = *song;
    player.loadedFinetunes = std::move(finetunes);
    player.subsong = 0;
    player.subsongsKnown = false;
    player.passKnown = false;
    player.endKnown = false;
    restart(player);
    return TRAMUXM_OK;
}

}  // namespace

int tramuxm_load_memory(tramuxm_player* player, const void* data, size_t size) {
    if (player == nullptr || data == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (size > std::numeric_limits<uint32_t>::max()) return TRAMUXM_ERROR_ARGUMENT;
    MemoryByteSource source(static_cast<const uint8_t*>(data), size);
    return loadFrom(*player, source);
}

int tramuxm_load_file(tramuxm_player* player, const char* path) {
    if (player == nullptr || path == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    ModuleFile file;
    if (const int code = file.open(path)) return code;
    return loadFrom(*player, file, &file);
}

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

long tramuxm_render_float(tramuxm_player* player, float* frames, long count) {
    if (player == nullptr || frames == nullptr || count < 0) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowEnd(*player)) return code;
    return handOut(*player, count, [frames](const float* block, int32_t taken, int64_t offset) {
        copyLeftFirst(block, frames + 2 * offset, taken);
    });
}

long tramuxm_render_s16(tramuxm_player* player, int16_t* frames, long count) {
    if (player == nullptr || frames == nullptr || count < 0) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowEnd(*player)) return code;
    return handOut(*player, count, [frames](const float* block, int32_t taken, int64_t offset) {
        // Little-endian 16-bit samples, left first, rounded and clipped.
        framesToPcm16(const_cast<float*>(block), static_cast<size_t>(taken), true, false,
                      reinterpret_cast<uint8_t*>(frames + 2 * offset));
    });
}

int tramuxm_set_block(tramuxm_player* player, int frames) {
    if (player == nullptr || frames < 1 || frames > kLargestBlockFrames) return TRAMUXM_ERROR_ARGUMENT;
    if (frames == player->blockFrames) return TRAMUXM_OK;
    // What is left of the current block is handed out first (the song has
    // played it already); the blocks after it have the new size.
    const size_t floats = 2 * static_cast<size_t>(std::max(frames, player->blockFilled));
    try {
        if (player->block.size() < floats) player->block.resize(floats, 0.0f);
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    player->blockFrames = frames;
    return TRAMUXM_OK;
}

int tramuxm_set_repeat(tramuxm_player* player, int count) {
    if (player == nullptr || count < -1) return TRAMUXM_ERROR_ARGUMENT;
    player->repeat = count;
    player->endKnown = false;
    return TRAMUXM_OK;
}

int tramuxm_set_volume(tramuxm_player* player, float volume) {
    if (player == nullptr || !(volume >= 0.0f) || std::isinf(volume)) return TRAMUXM_ERROR_ARGUMENT;
    player->volume = volume;
    return TRAMUXM_OK;
}

int tramuxm_mute_channel(tramuxm_player* player, int channel, int muted) {
    if (player == nullptr || channel < 0 || channel >= kChannelCount) return TRAMUXM_ERROR_ARGUMENT;
    // A channel plays on its own voice and, while an old note fades out, on
    // its partner 32 voices on.
    const uint64_t bits = (uint64_t{1} << channel) | (uint64_t{1} << (channel + kChannelCount));
    uint64_t& mutedVoices = player->context.mixer.mutedVoices;
    mutedVoices = muted ? (mutedVoices | bits) : (mutedVoices & ~bits);
    return TRAMUXM_OK;
}

int tramuxm_set_stereo(tramuxm_player* player, int percent) {
    if (player == nullptr || percent < 0 || percent > kWidestStereo) return TRAMUXM_ERROR_ARGUMENT;
    player->stereo = percent;
    return TRAMUXM_OK;
}

int tramuxm_set_fade(tramuxm_player* player, double seconds) {
    if (player == nullptr || !(seconds >= 0.0) || seconds > kLongestFadeSeconds) return TRAMUXM_ERROR_ARGUMENT;
    player->fadeFrames = static_cast<int64_t>(std::round(seconds * player->rate));
    if (player->endKnown && player->passesEnd >= 0) player->endFrame = player->passesEnd + player->fadeFrames;
    return TRAMUXM_OK;
}

int tramuxm_count_subsongs(const tramuxm_player* player) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowSubsongs(*player)) return code;
    return static_cast<int>(player->subsongs.size());
}

int tramuxm_get_subsong(const tramuxm_player* player, int subsong, tramuxm_subsong* out) {
    if (player == nullptr || out == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowSubsongs(*player)) return code;
    if (subsong < 0 || subsong >= static_cast<int>(player->subsongs.size())) return TRAMUXM_ERROR_ARGUMENT;
    const Subsong& found = player->subsongs[static_cast<size_t>(subsong)];
    out->start_order = found.startOrder;
    out->pass_frames = static_cast<long>(found.frames);
    out->pass_seconds = static_cast<double>(found.frames) / player->rate;
    out->pass_cut = found.capped ? 1 : 0;
    return TRAMUXM_OK;
}

int tramuxm_select_subsong(tramuxm_player* player, int subsong) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowSubsongs(*player)) return code;
    if (subsong < 0 || subsong >= static_cast<int>(player->subsongs.size())) return TRAMUXM_ERROR_ARGUMENT;
    player->subsong = subsong;
    // Its pass is measured already; the end with repeats when needed.
    const Subsong& chosen = player->subsongs[static_cast<size_t>(subsong)];
    player->passFrames = chosen.frames;
    player->passCut = chosen.capped;
    player->passKnown = true;
    player->endKnown = false;
    restart(*player);
    return TRAMUXM_OK;
}

long tramuxm_render_stems(tramuxm_player* player, float* mix, float* const* stems, int channels, long count) {
    if (player == nullptr || count < 0 || channels < 0 || channels > kStemChannels) return TRAMUXM_ERROR_ARGUMENT;
    if (channels > 0 && stems == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowEnd(*player)) return code;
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
    if (player->blockUsed < player->blockFilled && !player->blockHasStems) seekFrame(*player, player->frame, true);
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

int tramuxm_seek_seconds(tramuxm_player* player, double seconds) {
    if (player == nullptr || !(seconds >= 0.0)) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowEnd(*player)) return code;
    if (player->endFrame < 0 && seconds > kLongestEndlessSeekSeconds) seconds = kLongestEndlessSeekSeconds;
    // round(): halfway frames away from zero, as the tool rounds --seconds.
    const double exact = std::round(seconds * player->rate);
    int64_t target = exact >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(exact);
    if (player->endFrame >= 0 && target > player->endFrame) target = player->endFrame;
    seekFrame(*player, target);
    return TRAMUXM_OK;
}

int tramuxm_seek_position(tramuxm_player* player, int order, int row) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Pattern* pattern = patternOf(*player->song, order);
    if (pattern == nullptr || row < 0 || row >= pattern->rowCount) return TRAMUXM_ERROR_ARGUMENT;
    // The block it lands in is faded where the fade falls: the end must be known then.
    if (const int code = measure(*player, player->fadeFrames > 0 && player->repeat >= 0)) return code;
    int64_t target;
    try {
        target = frameOfRow(*player, order, row);
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    if (target < 0) return TRAMUXM_ERROR_POSITION;
    seekFrame(*player, target);
    return TRAMUXM_OK;
}

int tramuxm_get_position(const tramuxm_player* player, tramuxm_position* position) {
    if (player == nullptr || position == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = knowEnd(*player)) return code;
    const Song& song = *player->song;
    const EngineState& engine = player->context.engine;
    // Where the next frame plays: in the tick that sounds, or in the next one
    // when the last frame ended a tick.
    RowPosition at = engine.tickRow;
    int tick = engine.tickOfRow;
    if (song.tickSamplesLeft <= 0) {
        if (song.tick == 0) {
            at = upcomingRow(song);
            tick = 0;
        } else {
            tick = song.tick;
        }
    }
    position->order = at.order;
    position->row = at.row;
    position->tick = tick;
    position->frame = static_cast<long>(player->frame);
    position->seconds = static_cast<double>(player->frame) / player->rate;
    position->end_frame = static_cast<long>(player->endFrame);
    position->speed = song.speed;
    position->bpm = song.bpm;
    return TRAMUXM_OK;
}

int tramuxm_get_info(const tramuxm_player* player, tramuxm_info* info) {
    if (player == nullptr || info == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    if (const int code = measure(*player, false)) return code;
    const Song& song = player->loaded;
    *info = tramuxm_info{};
    copyText(info->name, song.name, kModuleNameBytes);
    copyText(info->tracker, song.trackerName, kTrackerNameBytes);
    info->channels = song.channelCount;
    info->orders = song.songLength;
    info->restart = song.restartPosition;
    info->patterns = song.patternCount;
    info->instruments = song.instrumentCount > 0 ? song.instrumentCount : 0;
    info->samples = countSamples(song);
    info->linear = (song.flags & kSongLinearFrequencies) != 0;
    info->speed = song.defaultSpeed;
    info->bpm = song.defaultBpm;
    info->pass_frames = static_cast<long>(player->passFrames);
    info->pass_seconds = static_cast<double>(player->passFrames) / player->rate;
    info->pass_cut = player->passCut ? 1 : 0;
    return TRAMUXM_OK;
}

int tramuxm_get_instrument(const tramuxm_player* player, int instrument, char name[23]) {
    if (player == nullptr || name == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    if (instrument < 0 || instrument >= song.instrumentCount) return TRAMUXM_ERROR_ARGUMENT;
    const Instrument& record = song.instruments[instrument];
    copyText(name, record.name, kInstrumentNameBytes);
    return record.sampleCount;
}

int tramuxm_get_sample(const tramuxm_player* player, int instrument, int sample, tramuxm_sample* out) {
    if (player == nullptr || out == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    if (instrument < 0 || instrument >= song.instrumentCount) return TRAMUXM_ERROR_ARGUMENT;
    const Instrument& record = song.instruments[instrument];
    if (sample < 0 || !isSample(record, sample)) return TRAMUXM_ERROR_ARGUMENT;
    const Sample& s = *record.samples[sample];
    *out = tramuxm_sample{};
    copyText(out->name, s.name, kSampleNameBytes);
    const bool loops = (s.loopMode & (kLoopForward | kLoopPingPong)) != 0;
    out->length = static_cast<long>(s.length);
    out->loop_start = loops ? static_cast<long>(s.loopStart) : 0;
    out->loop_length = loops ? static_cast<long>(s.loopLength) : 0;
    out->loop_mode = (s.loopMode & kLoopForward) ? 1 : (s.loopMode & kLoopPingPong) ? 2 : 0;
    out->bits = s.fileBits;
    out->volume = s.volume;
    // As loaded: E5y changes a sample's finetune while the song plays.
    const int index = sampleIndex(song, instrument, sample);
    out->finetune = index < static_cast<int>(player->loadedFinetunes.size()) ? player->loadedFinetunes[index] : s.finetune;
    out->panning = s.pan;
    out->relative_note = s.relativeNote;
    return TRAMUXM_OK;
}



int tramuxm_get_pattern_rows(const tramuxm_player* player, int order) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Pattern* pattern = patternOf(*player->song, order);
    return pattern == nullptr ? TRAMUXM_ERROR_ARGUMENT : pattern->rowCount;
}

int tramuxm_get_cell(const tramuxm_player* player, int order, int row, int channel, tramuxm_cell* cell) {
    if (player == nullptr || cell == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    const Pattern* pattern = patternOf(song, order);
    if (pattern == nullptr || pattern->cells == nullptr || row < 0 || row >= pattern->rowCount || channel < 0 ||
        channel >= song.channelCount) {
        return TRAMUXM_ERROR_ARGUMENT;
    }
    const NoteCell& at = pattern->cells[static_cast<size_t>(row) * song.channelCount + channel];
    cell->note = at.note == kNoteKeyOff ? 97 : at.note;
    cell->instrument = at.instrument;
    cell->volume = at.volume;
    cell->effect = at.effect;
    cell->parameter = at.parameter;
    return TRAMUXM_OK;
}

int tramuxm_get_channel_level(const tramuxm_player* player, int channel, float* level) {
    if (player == nullptr || level == nullptr || channel < 0 || channel >= kChannelCount) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    double sum = 0;
    for (const int number : {channel, channel + kChannelCount}) {
        const Voice& voice = player->context.mixer.voices[number];
        if (voice.sample == nullptr || voice.sample->data == nullptr) continue;
        const int32_t point = voice.samplePosition < voice.sample->length ? voice.sample->data[voice.samplePosition] : 0;
        // Effects without limits can drive a voice's volumes out of 0..255,
        // below 0 too: a level is never below 0 nor above 1.
        const double volume =
            (std::max(0.0, double(voice.targetVolume0)) + std::max(0.0, double(voice.targetVolume1))) / 255.0;
        sum += std::fabs(point / 32768.0) * volume;
    }
    *level = static_cast<float>(std::min(sum, 1.0));
    return TRAMUXM_OK;
}

}  // extern "C"
