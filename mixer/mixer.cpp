// Mixer globals, set-up and block rendering. A block is cut at every tick
// boundary: the song's tick hook runs there and the frames up to the next
// boundary are mixed with the voice settings it left, so ticks fall on the
// same frames whatever the block size.

#include "mixer/mixer.h"

#include <cassert>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "mixer/voice_kernels.h"
#include "mixer/voice_mixer.h"
#include "module/song.h"

int32_t mixRate;
int32_t MIXOUT_BlockSize;
float inverseMixRate;
int32_t rampLength;
float inverseRampLength;
Voice voices[kVoiceCount];

Song* currentSong;
PlayPosition playPosition;

namespace {

// Below this rate the ramp length (rate * 128 / 44100 frames) would be 0.
constexpr int32_t kLowestMixRate = 345;

}  // namespace

bool mixerInit(int32_t rate, int32_t blockSize) {
    if (rate < kLowestMixRate) return false;

    mixRate = rate;
    MIXOUT_BlockSize = blockSize;
    inverseMixRate = static_cast<float>(1.0 / rate);
    // A 32-bit product, as the ramp length has always been computed.
    rampLength = static_cast<int32_t>(static_cast<uint32_t>(rate) * 128u) / 44100;
    inverseRampLength = static_cast<float>(1.0 / static_cast<double>(static_cast<uint32_t>(rampLength)));

    for (int i = 0; i < kVoiceCount; ++i) {
        voices[i] = Voice{};
        voices[i].index = i;
        voices[i].step = 1;
    }
    return true;
}

void setTempo(Song* song, int32_t bpm) {
    if (song == nullptr) return;
    song->bpm = bpm;
    // A tick lasts 2.5 / BPM seconds. A BPM below 1 is taken as 1, and a tick
    // lasts at least one frame, so that rendering always moves on.
    const int64_t beats = bpm < 1 ? 1 : bpm;
    int64_t frames = 5 * int64_t{mixRate} / (2 * beats);
    if (frames < 1) frames = 1;
    if (frames > INT32_MAX) frames = INT32_MAX;
    song->samplesPerTick = static_cast<int32_t>(frames);
}

namespace {

// Renders one block; with scale set, each float of the block then becomes
// the float nearest its product with factor.
void renderBlock(float* buffer, bool scale, float factor) {
    Song* song = currentSong;
    assert(song != nullptr && "mixerRenderBlock needs a current song");
    if (song == nullptr) return;  // leave the block as it is

    const int32_t blockSize = MIXOUT_BlockSize;
    // The fast mixer may take the whole block apart once for all its chunks.
    const bool wholeBlock = blockSize > 0 && mixerPath() == MixerPath::Fast && beginFastBlock(buffer, blockSize);
    int32_t left = song->tickSamplesLeft;
    int32_t framesDone = 0;
    while (framesDone < blockSize) {
        if (left <= 0) {
            if (song->tickHook != nullptr) song->tickHook(song);
            // Read after the hook: a tempo change in this tick sets its length.
            left = song->samplesPerTick;
            if (left < 1) left = 1;
        }
        int32_t chunk = left;
        if (chunk > blockSize - framesDone) chunk = blockSize - framesDone;

        if (wholeBlock) {
            mixVoicesIntoFastBlock(framesDone, chunk);
        } else {
            mixVoices(buffer + 2 * static_cast<ptrdiff_t>(framesDone), chunk);
        }

        // Each chunk adds its whole milliseconds only; the fractions are lost.
        const auto ms = static_cast<int64_t>(static_cast<double>(chunk) *
                                             static_cast<double>(inverseMixRate) * 1000.0);
        song->playTime = static_cast<int32_t>(static_cast<uint32_t>(song->playTime) +
                                              static_cast<uint32_t>(ms));
        left -= chunk;
        framesDone += chunk;
    }
    if (wholeBlock) {
        endFastBlock(buffer, blockSize, scale, factor);
    } else if (scale && blockSize > 0) {
        scaleFloats(buffer, 2 * blockSize, factor);
    }

    playPosition.time = static_cast<uint32_t>(song->playTime);
    playPosition.row = static_cast<uint8_t>(song->row);
    playPosition.order = static_cast<uint8_t>(song->order);
    song->tickSamplesLeft = left;
}

}  // namespace

void mixerRenderBlock(float* buffer) { renderBlock(buffer, false, 1.0f); }

void mixerRenderBlockScaled(float* buffer, float factor) { renderBlock(buffer, true, factor); }

namespace {

void scaleFloatsSse2(float* values, int32_t count, float factor) {
    int32_t i = 0;
#if defined(__SSE2__)
    // A single-precision product is the same in a vector lane as alone.
    const __m128 factors = _mm_set1_ps(factor);
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), factors));
    }
#endif
    for (; i < count; ++i) values[i] *= factor;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void scaleFloatsAvx2(float* values, int32_t count, float factor) {
    const __m256 factors = _mm256_set1_ps(factor);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_loadu_ps(values + i), factors));
    }
    for (; i < count; ++i) values[i] *= factor;
}
#endif

using ScaleFloats = void (*)(float*, int32_t, float);
ScaleFloats scaleFloatsChosen;  // null until the first call picks one

}  // namespace

void scaleFloats(float* values, int32_t count, float factor) {
    if (scaleFloatsChosen == nullptr) {
        scaleFloatsChosen = scaleFloatsSse2;
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("avx2")) scaleFloatsChosen = scaleFloatsAvx2;
#endif
    }
    scaleFloatsChosen(values, count, factor);
}
