// Frame loops with SSE2 (every x86-64 processor, and 32-bit x86 builds, which
// require SSE2): two frames per step, each of the two double lanes carrying
// one frame's interpolation, then one frame's two floats.

#include "mixer/voice_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

namespace {

inline int32_t pointPair(const int16_t* data, uint64_t position) {
    // The point at the position's whole part and the one after it, as one
    // little-endian 32-bit word: the first in the low half.
    int32_t pair;
    std::memcpy(&pair, data + static_cast<uint32_t>(position >> 32), sizeof pair);
    return pair;
}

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

inline void mixOneFrame(const int16_t* data, uint64_t position, float* out, double gain0,
                        double gain1) {
    const uint32_t fraction = static_cast<uint32_t>(position);
    const double t = static_cast<double>(fraction >> 1) * 0x1p-31;
    const int32_t pair = pointPair(data, position);
    const int32_t here = static_cast<int16_t>(pair & 0xFFFF);
    const int32_t next = pair >> 16;
    const double point = static_cast<double>(here) + t * static_cast<double>(next - here);
    out[0] = static_cast<float>(static_cast<double>(out[0]) + point * gain0);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + point * gain1);
}

void sse2Steady(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                int32_t frames, double gain0, double gain1) {
    const __m128d gains = _mm_set_pd(gain1, gain0);
    const __m128i twoSteps = _mm_set_epi64x(static_cast<int64_t>(2 * advance),
                                            static_cast<int64_t>(2 * advance));
    __m128i positions = _mm_set_epi64x(static_cast<int64_t>(base + advance),
                                       static_cast<int64_t>(base));
    uint64_t position = base;
    int32_t k = 0;
    for (; k + 2 <= frames; k += 2) {
        const int32_t pair0 = pointPair(data, position);
        const int32_t pair1 = pointPair(data, position + advance);
        const __m128d points = interpolate(pair0, pair1, fractions(positions));
        addTwoFrames(out + 2 * k, points, gains, gains);
        positions = _mm_add_epi64(positions, twoSteps);
        position += 2 * advance;
    }
    if (k < frames) mixOneFrame(data, position, out + 2 * k, gain0, gain1);
}

void sse2Ramped(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                int32_t frames, double gain0, double gain1, double increment0,
                double increment1) {
    const __m128d start = _mm_set_pd(gain1, gain0);
    const __m128d increments = _mm_set_pd(increment1, increment0);
    const __m128i twoSteps = _mm_set_epi64x(static_cast<int64_t>(2 * advance),
                                            static_cast<int64_t>(2 * advance));
    __m128i positions = _mm_set_epi64x(static_cast<int64_t>(base + advance),
                                       static_cast<int64_t>(base));
    uint64_t position = base;
    __m128d frame0 = _mm_set1_pd(0.0);
    __m128d frame1 = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    int32_t k = 0;
    for (; k + 2 <= frames; k += 2) {
        const int32_t pair0 = pointPair(data, position);
        const int32_t pair1 = pointPair(data, position + advance);
        const __m128d points = interpolate(pair0, pair1, fractions(positions));
        const __m128d gains01 = _mm_add_pd(start, _mm_mul_pd(frame0, increments));
        const __m128d gains23 = _mm_add_pd(start, _mm_mul_pd(frame1, increments));
        addTwoFrames(out + 2 * k, points, gains01, gains23);
        positions = _mm_add_epi64(positions, twoSteps);
        position += 2 * advance;
        frame0 = _mm_add_pd(frame0, two);
        frame1 = _mm_add_pd(frame1, two);
    }
    if (k < frames) {
        const double n = k;
        mixOneFrame(data, position, out + 2 * k, gain0 + n * increment0, gain1 + n * increment1);
    }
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
    if (_mm_movemask_epi8(found) != 0) return true;
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, floats + i, sizeof bits);
        if (bits == 0x80000000u || (bits & 0x7FFFFFFFu) > 0x7F800000u) return true;
    }
    return false;
}

const FrameLoops kSse2Loops{"sse2", sse2Steady, sse2Ramped, sse2ZeroSensitive,
                            nullptr, nullptr, nullptr, nullptr};

}  // namespace

const FrameLoops* sse2FrameLoops() { return &kSse2Loops; }

#else

const FrameLoops* sse2FrameLoops() { return nullptr; }

#endif
