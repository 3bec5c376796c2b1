#include "mixer/pcm_conversion.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <immintrin.h>
#define TRAMUXM_PCM_SSE2 1
#endif

namespace {

inline void putLittle16(uint8_t* out, int32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

inline void putLittle24(uint8_t* out, int32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
}

inline void putLittle32(uint8_t* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out[0] = uint8_t(bits);
    out[1] = uint8_t(bits >> 8);
    out[2] = uint8_t(bits >> 16);
    out[3] = uint8_t(bits >> 24);
}

#if TRAMUXM_PCM_SSE2
// Two frames, their floats swapped when asked.
inline __m128 loadTwoFrames(const float* frames, bool swapped) {
    const __m128 v = _mm_loadu_ps(frames);
    return swapped ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)) : v;
}

// Four floats as 32-bit samples. The product with 2^31 is exact (or an
// infinity); the largest float below 2^31 stands for every value at or above
// it (its upper bits are those of the largest integer), and the conversion
// gives the smallest integer for -2^31 and below and for NaN (kept a NaN by
// taking the minimum with the NaN second).
inline __m128i toPcm32(__m128 values) {
    const __m128 scaled = _mm_mul_ps(values, _mm_set1_ps(2147483648.0f));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_set1_ps(2147483520.0f), scaled));
}

// Eight frames at a time where the processor has AVX2; the same steps.
__attribute__((target("avx2"))) inline __m256i fourFramesToPcm16Avx2(const float* at, bool swapped) {
    __m256 values = _mm256_loadu_ps(at);
    if (swapped) values = _mm256_permute_ps(values, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256 scaled = _mm256_mul_ps(values, _mm256_set1_ps(2147483648.0f));
    return _mm256_srai_epi32(_mm256_cvtps_epi32(_mm256_min_ps(_mm256_set1_ps(2147483520.0f), scaled)), 16);
}

__attribute__((target("avx2"))) size_t framesToPcm16Avx2(float* frames, size_t count, bool swapped,
                                                         bool clear, uint8_t* out) {
    size_t f = 0;
    for (; f + 8 <= count; f += 8) {
        // The pack works per 128-bit half: frames 0, 1, 4, 5 | 2, 3, 6, 7.
        const __m256i packed = _mm256_packs_epi32(fourFramesToPcm16Avx2(frames + 2 * f, swapped),
                                                  fourFramesToPcm16Avx2(frames + 2 * f + 8, swapped));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * f),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
        if (clear) {
            _mm256_storeu_ps(frames + 2 * f, _mm256_setzero_ps());
            _mm256_storeu_ps(frames + 2 * f + 8, _mm256_setzero_ps());
        }
    }
    return f;
}
#endif

}  // namespace

int32_t pcm32(float value) {
    if (std::isnan(value)) return INT32_MIN;
    const double scaled = static_cast<double>(value) * 2147483648.0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::lrint(scaled));
}

void framesToPcm16(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    size_t f = 0;
#if TRAMUXM_PCM_SSE2
    if (__builtin_cpu_supports("avx2")) f = framesToPcm16Avx2(frames, count, swapped, clear, out);
    for (; f + 4 <= count; f += 4) {
        const __m128i first = _mm_srai_epi32(toPcm32(loadTwoFrames(frames + 2 * f, swapped)), 16);
        const __m128i second = _mm_srai_epi32(toPcm32(loadTwoFrames(frames + 2 * f + 4, swapped)), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * f), _mm_packs_epi32(first, second));
        if (clear) {
            _mm_storeu_ps(frames + 2 * f, _mm_setzero_ps());
            _mm_storeu_ps(frames + 2 * f + 4, _mm_setzero_ps());
        }
    }
#endif
    for (; f < count; ++f) {
        const float left = frames[2 * f + (swapped ? 1 : 0)];
        const float right = frames[2 * f + (swapped ? 0 : 1)];
        putLittle16(out + 4 * f, pcm16(left));
        putLittle16(out + 4 * f + 2, pcm16(right));
        if (clear) frames[2 * f] = frames[2 * f + 1] = 0.0f;
    }
}

void framesToPcm24(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    for (size_t f = 0; f < count; ++f) {
        const float left = frames[2 * f + (swapped ? 1 : 0)];
        const float right = frames[2 * f + (swapped ? 0 : 1)];
        putLittle24(out + 6 * f, pcm24(left));
        putLittle24(out + 6 * f + 3, pcm24(right));
        if (clear) frames[2 * f] = frames[2 * f + 1] = 0.0f;
    }
}

void framesToFloat32(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    size_t f = 0;
#if TRAMUXM_PCM_SSE2
    for (; f + 2 <= count; f += 2) {
        _mm_storeu_ps(reinterpret_cast<float*>(out + 8 * f), loadTwoFrames(frames + 2 * f, swapped));
        if (clear) _mm_storeu_ps(frames + 2 * f, _mm_setzero_ps());
    }
#endif
    for (; f < count; ++f) {
        putLittle32(out + 8 * f, frames[2 * f + (swapped ? 1 : 0)]);
        putLittle32(out + 8 * f + 4, frames[2 * f + (swapped ? 0 : 1)]);
        if (clear) frames[2 * f] = frames[2 * f + 1] = 0.0f;
    }
}

