// Frame loops with SSE2 (every x86-64 processor, and 32-bit x86 builds, which
// require SSE2): two frames per step, each of the two double lanes carrying
// one frame's interpolation, then one frame's two floats. No planar loops.

#include "mixer/voice_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "mixer/pcm_conversion.h"

namespace {

// The interpolation fractions t of two 32.32 positions whose lowest bit is
// clear: the fraction's upper 31 bits become the top of a double's mantissa
// above 1.0, and 1.0 is taken off again, both exactly.
inline __m128d fractions(__m128i positions) {
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    const __m128i one = _mm_castpd_si128(_mm_set1_pd(1.0));
    const __m128i bits = _mm_or_si128(_mm_slli_epi64(_mm_and_si128(positions, low32), 20), one);
    return _mm_sub_pd(_mm_castsi128_pd(bits), _mm_set1_pd(1.0));
}

// The interpolated points of two frames from their point pairs. One
// multiply-add of 16-bit halves takes each pair apart into the point
// (1 * point + 0 * next) and the difference (-1 * point + 1 * next), exactly.
inline __m128d interpolate(int32_t pair0, int32_t pair1, __m128d t) {
    const __m128i pairs = _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair0), _mm_cvtsi32_si128(pair1));
    const __m128i point = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00000001));
    const __m128i difference = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));
    return _mm_add_pd(_mm_cvtepi32_pd(point), _mm_mul_pd(t, _mm_cvtepi32_pd(difference)));
}

// Adds two frames' points times the gains of each frame into out[0..3].
inline void addTwoFrames(float* out, __m128d points, __m128d gains01, __m128d gains23) {
    const __m128 sums = _mm_loadu_ps(out);
    const __m128d first = _mm_cvtps_pd(sums);
    const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(sums, sums));
    const __m128d add0 = _mm_mul_pd(_mm_unpacklo_pd(points, points), gains01);
    const __m128d add1 = _mm_mul_pd(_mm_unpackhi_pd(points, points), gains23);
    const __m128 low = _mm_cvtpd_ps(_mm_add_pd(first, add0));
    const __m128 high = _mm_cvtpd_ps(_mm_add_pd(second, add1));
    _mm_storeu_ps(out, _mm_movelh_ps(low, high));
}

// Two frames per step. Ramped, frame k's gains are gain + k*increment (a
// product and a sum, in the lanes as alone); steady, the gains themselves.
template <bool ramped>
void sse2Frames(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                double gain0, double gain1, double increment0, double increment1) {
    const __m128d start = _mm_set_pd(gain1, gain0);
    const __m128d increments = _mm_set_pd(increment1, increment0);
    const __m128i twoSteps = _mm_set1_epi64x(static_cast<int64_t>(2 * advance));
    __m128i positions = _mm_set_epi64x(static_cast<int64_t>(base + advance),
                                       static_cast<int64_t>(base));
    uint64_t position = base;
    __m128d frame0 = _mm_set1_pd(0.0);
    __m128d frame1 = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    int32_t k = 0;
    for (; k + 2 <= frames; k += 2) {
        const __m128d points = interpolate(pointPair(data, position),
                                           pointPair(data, position + advance), fractions(positions));
        if (ramped) {
            addTwoFrames(out + 2 * k, points, _mm_add_pd(start, _mm_mul_pd(frame0, increments)),
                         _mm_add_pd(start, _mm_mul_pd(frame1, increments)));
            frame0 = _mm_add_pd(frame0, two);
            frame1 = _mm_add_pd(frame1, two);
        } else {
            addTwoFrames(out + 2 * k, points, start, start);
        }
        positions = _mm_add_epi64(positions, twoSteps);
        position += 2 * advance;
    }
    if (k < frames) {
        const double n = k;
        mixFrameAt(data, position, out + 2 * k, ramped ? gain0 + n * increment0 : gain0,
                   ramped ? gain1 + n * increment1 : gain1);
    }
}

void sse2Steady(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                int32_t frames, double gain0, double gain1) {
    sse2Frames<false>(data, base, advance, out, frames, gain0, gain1, 0.0, 0.0);
}

void sse2Ramped(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                int32_t frames, double gain0, double gain1, double increment0,
                double increment1) {
    sse2Frames<true>(data, base, advance, out, frames, gain0, gain1, increment0, increment1);
}

bool sse2ZeroSensitive(const float* floats, int32_t count) {
    const __m128i negativeZero = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i infinity = _mm_set1_epi32(0x7F800000);
    __m128i found = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(floats + i));
        found = _mm_or_si128(found, _mm_cmpeq_epi32(bits, negativeZero));
        found = _mm_or_si128(found, _mm_cmpgt_epi32(_mm_and_si128(bits, magnitude), infinity));
    }
    return _mm_movemask_epi8(found) != 0 || zeroSensitiveFloats(floats + i, static_cast<size_t>(count - i));
}

void sse2Scale(float* values, int32_t count, float factor) {
    // A single-precision product is the same in a vector lane as alone.
    const __m128 factors = _mm_set1_ps(factor);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), factors));
    }
    for (; i < count; ++i) values[i] *= factor;
}

// ---- Samples ---------------------------------------------------------------------

// Two frames, their floats swapped when asked.
inline __m128 loadTwoFrames(const float* frames, bool swapped) {
    const __m128 v = _mm_loadu_ps(frames);
    return swapped ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)) : v;
}

// Two frames as 16-bit samples in 32-bit lanes. The product with 2^31 is
// exact (or an infinity); the largest float below 2^31 stands for every value
// at or above it (its upper bits are those of the largest integer), and the
// conversion gives the smallest integer for -2^31 and below and for NaN (kept
// a NaN by taking the minimum with the NaN second).
inline __m128i twoFramesToPcm16(const float* frames, bool swapped) {
    const __m128 scaled = _mm_mul_ps(loadTwoFrames(frames, swapped), _mm_set1_ps(2147483648.0f));
    return _mm_srai_epi32(_mm_cvtps_epi32(_mm_min_ps(_mm_set1_ps(2147483520.0f), scaled)), 16);
}

void sse2Pcm16(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    size_t f = 0;
    for (; f + 4 <= count; f += 4) {
        const __m128i first = twoFramesToPcm16(frames + 2 * f, swapped);
        const __m128i second = twoFramesToPcm16(frames + 2 * f + 4, swapped);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * f), _mm_packs_epi32(first, second));
        if (clear) {
            _mm_storeu_ps(frames + 2 * f, _mm_setzero_ps());
            _mm_storeu_ps(frames + 2 * f + 4, _mm_setzero_ps());
        }
    }
    framesToPcm16Portable(frames + 2 * f, count - f, swapped, clear, out + 4 * f);
}

void sse2Float32(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    size_t f = 0;
    for (; f + 2 <= count; f += 2) {
        _mm_storeu_ps(reinterpret_cast<float*>(out + 8 * f), loadTwoFrames(frames + 2 * f, swapped));
        if (clear) _mm_storeu_ps(frames + 2 * f, _mm_setzero_ps());
    }
    framesToFloat32Portable(frames + 2 * f, count - f, swapped, clear, out + 8 * f);
}

const FrameLoops kSse2Loops{"sse2",  sse2Steady, sse2Ramped, sse2ZeroSensitive, nullptr,  nullptr,
                            nullptr, nullptr,    sse2Scale,  sse2Pcm16,         sse2Float32};

}  // namespace

const FrameLoops* const sse2FrameLoopsIfBuilt = &kSse2Loops;

#else

const FrameLoops* const sse2FrameLoopsIfBuilt = nullptr;

#endif
