// Frame loops with AVX2: four frames per step, each of the four double lanes
// carrying one frame. The points are fetched with plain loads: on the
// processors measured, a gather costs more than the four loads. The
// interleaved loops hold frames 0, 2, 1, 3 of a step in their lanes, so that
// the products with the first and the second float's gains interleave into
// the buffer's order with in-lane unpacks; the planar loops hold them in order.
//
// This file is compiled with -mavx2 and -mbmi2 (never with FMA: every product
// and sum is rounded on its own), and its loops run only where the processor
// has both; nothing here runs before that check.

#include "mixer/voice_kernels.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "mixer/pcm_conversion.h"

namespace {

// 1 + t for four 32.32 positions whose lowest bit is clear, t being the
// interpolation fraction: the fraction's upper 31 bits become the top of a
// double's mantissa above 1.0, exactly.
inline __m256d onePlusFractions(__m256i positions) {
    const __m256i one = _mm256_castpd_si256(_mm256_set1_pd(1.0));
    return _mm256_castsi256_pd(
        _mm256_or_si256(_mm256_srli_epi64(_mm256_slli_epi64(positions, 32), 12), one));
}

// The interpolated points of four frames: the point pairs in lane order, and
// the positions in the same order. Multiply-adds of 16-bit halves take each
// pair apart into the difference d = next - point and into point - d; then
// (point - d) + (1 + t) * d is point + t * d, every step exact (the product
// has at most 49 bits, the sum at most 48 above its lowest bit 2^-31).
inline __m256d interpolate(__m128i pairs, __m256i positions) {
    const __m128i pointLessDifference = _mm_madd_epi16(pairs, _mm_set1_epi32(0xFFFF0002));
    const __m128i difference = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));
    return _mm256_add_pd(_mm256_cvtepi32_pd(pointLessDifference),
                         _mm256_mul_pd(onePlusFractions(positions), _mm256_cvtepi32_pd(difference)));
}

// Adds four frames into out[0..7]: products0 and products1 hold the products
// with the first and the second float's gain, lanes in frame order 0, 2, 1, 3.
inline void addFourFrames(float* out, __m256d products0, __m256d products1) {
    const __m256 sums = _mm256_loadu_ps(out);
    const __m256d frames01 = _mm256_cvtps_pd(_mm256_castps256_ps128(sums));
    const __m256d frames23 = _mm256_cvtps_pd(_mm256_extractf128_ps(sums, 1));
    const __m128 low = _mm256_cvtpd_ps(_mm256_add_pd(frames01, _mm256_unpacklo_pd(products0, products1)));
    const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(frames23, _mm256_unpackhi_pd(products0, products1)));
    _mm256_storeu_ps(out, _mm256_set_m128(high, low));
}

// Point pairs and positions of the four frames from position on, in lane order.
inline __m128i pointPairs(const int16_t* data, uint64_t position, uint64_t advance) {
    return _mm_set_epi32(pointPair(data, position + 3 * advance),
                         pointPair(data, position + advance),
                         pointPair(data, position + 2 * advance), pointPair(data, position));
}

inline __m256i lanePositions(uint64_t base, uint64_t advance) {
    return _mm256_set_epi64x(static_cast<int64_t>(base + 3 * advance),
                             static_cast<int64_t>(base + advance),
                             static_cast<int64_t>(base + 2 * advance), static_cast<int64_t>(base));
}

// The gains of a ramp at the frame numbers of the lanes: gain + k*increment,
// one product and one sum (the caller makes sure that they are exact).
struct RampGains {
    __m256d start0, start1, increments0, increments1;

    RampGains(double gain0, double gain1, double increment0, double increment1)
        : start0(_mm256_set1_pd(gain0)), start1(_mm256_set1_pd(gain1)),
          increments0(_mm256_set1_pd(increment0)), increments1(_mm256_set1_pd(increment1)) {}
    __m256d first(__m256d numbers) const { return _mm256_add_pd(start0, _mm256_mul_pd(numbers, increments0)); }
    __m256d second(__m256d numbers) const { return _mm256_add_pd(start1, _mm256_mul_pd(numbers, increments1)); }
};

// The steady and ramped loops take eight frames per step, as two groups of
// four with no dependence between them, which keeps more of the processor busy.
void avx2Steady(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                int32_t frames, double gain0, double gain1) {
    const __m256d gains0 = _mm256_set1_pd(gain0);
    const __m256d gains1 = _mm256_set1_pd(gain1);
    const __m256i eightSteps = _mm256_set1_epi64x(static_cast<int64_t>(8 * advance));
    __m256i positions = lanePositions(base, advance);
    __m256i positionsNext = lanePositions(base + 4 * advance, advance);
    uint64_t position = base;
    int32_t k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m256d points = interpolate(pointPairs(data, position, advance), positions);
        const __m256d pointsNext =
            interpolate(pointPairs(data, position + 4 * advance, advance), positionsNext);
        addFourFrames(out + 2 * k, _mm256_mul_pd(points, gains0), _mm256_mul_pd(points, gains1));
        addFourFrames(out + 2 * k + 8, _mm256_mul_pd(pointsNext, gains0),
                      _mm256_mul_pd(pointsNext, gains1));
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        position += 8 * advance;
    }
    if (k + 4 <= frames) {
        const __m256d points = interpolate(pointPairs(data, position, advance), positions);
        addFourFrames(out + 2 * k, _mm256_mul_pd(points, gains0), _mm256_mul_pd(points, gains1));
        position += 4 * advance;
        k += 4;
    }
    for (; k < frames; ++k) {
        mixFrameAt(data, position, out + 2 * k, gain0, gain1);
        position += advance;
    }
}

void avx2Ramped(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                int32_t frames, double gain0, double gain1, double increment0,
                double increment1) {
    const RampGains gains(gain0, gain1, increment0, increment1);
    const __m256i eightSteps = _mm256_set1_epi64x(static_cast<int64_t>(8 * advance));
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d eight = _mm256_set1_pd(8.0);
    __m256i positions = lanePositions(base, advance);
    __m256i positionsNext = lanePositions(base + 4 * advance, advance);
    __m256d frameNumbers = _mm256_set_pd(3.0, 1.0, 2.0, 0.0);
    uint64_t position = base;
    int32_t k = 0;
    auto mixFour = [&](float* at, __m256d points, __m256d numbers) {
        addFourFrames(at, _mm256_mul_pd(points, gains.first(numbers)), _mm256_mul_pd(points, gains.second(numbers)));
    };
    for (; k + 8 <= frames; k += 8) {
        const __m256d points = interpolate(pointPairs(data, position, advance), positions);
        const __m256d pointsNext =
            interpolate(pointPairs(data, position + 4 * advance, advance), positionsNext);
        mixFour(out + 2 * k, points, frameNumbers);
        mixFour(out + 2 * k + 8, pointsNext, _mm256_add_pd(frameNumbers, four));
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        position += 8 * advance;
        frameNumbers = _mm256_add_pd(frameNumbers, eight);
    }
    if (k + 4 <= frames) {
        mixFour(out + 2 * k, interpolate(pointPairs(data, position, advance), positions), frameNumbers);
        position += 4 * advance;
        k += 4;
    }
    for (; k < frames; ++k) {
        const double n = k;
        mixFrameAt(data, position, out + 2 * k, gain0 + n * increment0, gain1 + n * increment1);
        position += advance;
    }
}

// All ones in the lanes that hold -0.0 or a NaN (see zeroSensitiveBits).
inline __m256i zeroSensitiveLanes(__m256i bits) {
    const __m256i negativeZero = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i infinity = _mm256_set1_epi32(0x7F800000);
    return _mm256_or_si256(_mm256_cmpeq_epi32(bits, negativeZero),
                           _mm256_cmpgt_epi32(_mm256_and_si256(bits, magnitude), infinity));
}

bool avx2ZeroSensitive(const float* floats, int32_t count) {
    __m256i found = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        found = _mm256_or_si256(
            found, zeroSensitiveLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(floats + i))));
    }
    return !_mm256_testz_si256(found, found) ||
           (i < count && zeroSensitiveFloats(floats + i, static_cast<size_t>(count - i)));
}

// ---- Planar loops ----------------------------------------------------------------

// Point pairs of four frames from position on, in frame order.
inline __m128i pointPairsInOrder(const int16_t* data, uint64_t position, uint64_t advance) {
    return _mm_set_epi32(pointPair(data, position + 3 * advance),
                         pointPair(data, position + 2 * advance),
                         pointPair(data, position + advance), pointPair(data, position));
}

inline __m256i positionsInOrder(uint64_t base, uint64_t advance) {
    return _mm256_set_epi64x(static_cast<int64_t>(base + 3 * advance),
                             static_cast<int64_t>(base + 2 * advance),
                             static_cast<int64_t>(base + advance), static_cast<int64_t>(base));
}

// Adds four products into four floats of one array.
inline void addFour(float* at, __m256d products) {
    _mm_storeu_ps(at, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(at)), products)));
}

// The last one to seven frames of a run go in groups of four too: lanes past
// the run read the points of its last frame (so that no point past it is
// read) and leave their floats as they are.
struct TailGroup {
    __m128i pairs;
    __m128i lanes;  // all ones for the frames of the run
};

inline TailGroup tailGroup(const int16_t* data, uint64_t position, uint64_t advance, int32_t valid) {
    auto lane = [&](int32_t j) {
        return pointPair(data, position + static_cast<uint64_t>(j < valid ? j : valid - 1) * advance);
    };
    return TailGroup{_mm_set_epi32(lane(3), lane(2), lane(1), lane(0)),
                     _mm_cmpgt_epi32(_mm_set1_epi32(valid), _mm_set_epi32(3, 2, 1, 0))};
}

// The other lanes keep their floats (masked stores are slow on some
// processors): the planar arrays reach at least three floats past any run.
inline void addFourMasked(float* at, __m256d products, __m128i lanes) {
    const __m128 sums = _mm_loadu_ps(at);
    const __m128 mixed = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(sums), products));
    _mm_storeu_ps(at, _mm_blendv_ps(sums, mixed, _mm_castsi128_ps(lanes)));
}

// The steady planar loop runs as a pipeline over groups of eight frames:
// while one group is added into the arrays, the next is interpolated and the
// points of the one after are loaded, so that the loads and the long chains
// of conversions of neighbouring groups overlap.
template <bool hasFirst, bool hasSecond>
void planarSteadyFrames(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                        float* second, int32_t frames, double gain0, double gain1) {
    const __m256d gains0 = _mm256_set1_pd(gain0);
    const __m256d gains1 = _mm256_set1_pd(gain1);
    const __m256i eightSteps = _mm256_set1_epi64x(static_cast<int64_t>(8 * advance));
    auto addGroup = [&](int32_t at, __m256d points, __m256d pointsNext) {
        if (hasFirst) {
            addFour(first + at, _mm256_mul_pd(points, gains0));
            addFour(first + at + 4, _mm256_mul_pd(pointsNext, gains0));
        }
        if (hasSecond) {
            addFour(second + at, _mm256_mul_pd(points, gains1));
            addFour(second + at + 4, _mm256_mul_pd(pointsNext, gains1));
        }
    };
    __m256i positions = positionsInOrder(base, advance);
    __m256i positionsNext = positionsInOrder(base + 4 * advance, advance);
    uint64_t position = base;  // of the group being interpolated
    int32_t k = 0;             // its first frame
    const int32_t groups = frames / 8;
    if (groups >= 3) {
        __m256d points = interpolate(pointPairsInOrder(data, position, advance), positions);
        __m256d pointsNext =
            interpolate(pointPairsInOrder(data, position + 4 * advance, advance), positionsNext);
        __m128i pairs = pointPairsInOrder(data, position + 8 * advance, advance);
        __m128i pairsNext = pointPairsInOrder(data, position + 12 * advance, advance);
        for (int32_t group = 0; group + 2 < groups; ++group) {
            positions = _mm256_add_epi64(positions, eightSteps);
            positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
            const __m256d comingPoints = interpolate(pairs, positions);
            const __m256d comingPointsNext = interpolate(pairsNext, positionsNext);
            pairs = pointPairsInOrder(data, position + 16 * advance, advance);
            pairsNext = pointPairsInOrder(data, position + 20 * advance, advance);
            addGroup(k, points, pointsNext);
            points = comingPoints;
            pointsNext = comingPointsNext;
            position += 8 * advance;
            k += 8;
        }
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        addGroup(k, points, pointsNext);
        addGroup(k + 8, interpolate(pairs, positions), interpolate(pairsNext, positionsNext));
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        position += 16 * advance;
        k += 16;
    }
    for (; k + 8 <= frames; k += 8) {
        addGroup(k, interpolate(pointPairsInOrder(data, position, advance), positions),
                 interpolate(pointPairsInOrder(data, position + 4 * advance, advance), positionsNext));
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        position += 8 * advance;
    }
    for (; k < frames; k += 4) {
        const TailGroup tail = tailGroup(data, position, advance, frames - k);
        const __m256d points = interpolate(tail.pairs, positions);
        if (hasFirst) addFourMasked(first + k, _mm256_mul_pd(points, gains0), tail.lanes);
        if (hasSecond) addFourMasked(second + k, _mm256_mul_pd(points, gains1), tail.lanes);
        positions = positionsNext;
        position += 4 * advance;
    }
}

void avx2PlanarSteady(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                      float* second, int32_t frames, double gain0, double gain1) {
    if (first != nullptr && second != nullptr) {
        planarSteadyFrames<true, true>(data, base, advance, first, second, frames, gain0, gain1);
    } else if (first != nullptr) {
        planarSteadyFrames<true, false>(data, base, advance, first, second, frames, gain0, gain1);
    } else if (second != nullptr) {
        planarSteadyFrames<false, true>(data, base, advance, first, second, frames, gain0, gain1);
    }
}

void avx2PlanarRamped(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                      float* second, int32_t frames, double gain0, double gain1, double increment0,
                      double increment1) {
    const RampGains gains(gain0, gain1, increment0, increment1);
    const __m256i eightSteps = _mm256_set1_epi64x(static_cast<int64_t>(8 * advance));
    const __m256d four = _mm256_set1_pd(4.0);
    // Four frames whose first has number `numbers` (lane by lane).
    auto addFourRamped = [&](int32_t at, __m256d points, __m256d numbers) {
        addFour(first + at, _mm256_mul_pd(points, gains.first(numbers)));
        addFour(second + at, _mm256_mul_pd(points, gains.second(numbers)));
    };
    __m256i positions = positionsInOrder(base, advance);
    __m256i positionsNext = positionsInOrder(base + 4 * advance, advance);
    __m256d frameNumbers = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    uint64_t position = base;
    int32_t k = 0;
    const int32_t groups = frames / 8;
    if (groups >= 2) {
        // As the steady loop, one group interpolated ahead of the one added.
        __m256d points = interpolate(pointPairsInOrder(data, position, advance), positions);
        __m256d pointsNext =
            interpolate(pointPairsInOrder(data, position + 4 * advance, advance), positionsNext);
        for (int32_t group = 0; group + 1 < groups; ++group) {
            positions = _mm256_add_epi64(positions, eightSteps);
            positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
            const __m256d comingPoints =
                interpolate(pointPairsInOrder(data, position + 8 * advance, advance), positions);
            const __m256d comingPointsNext =
                interpolate(pointPairsInOrder(data, position + 12 * advance, advance), positionsNext);
            addFourRamped(k, points, frameNumbers);
            addFourRamped(k + 4, pointsNext, _mm256_add_pd(frameNumbers, four));
            points = comingPoints;
            pointsNext = comingPointsNext;
            frameNumbers = _mm256_add_pd(frameNumbers, _mm256_add_pd(four, four));
            position += 8 * advance;
            k += 8;
        }
        addFourRamped(k, points, frameNumbers);
        addFourRamped(k + 4, pointsNext, _mm256_add_pd(frameNumbers, four));
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        frameNumbers = _mm256_add_pd(frameNumbers, _mm256_add_pd(four, four));
        position += 8 * advance;
        k += 8;
    }
    for (; k + 8 <= frames; k += 8) {
        addFourRamped(k, interpolate(pointPairsInOrder(data, position, advance), positions), frameNumbers);
        addFourRamped(k + 4, interpolate(pointPairsInOrder(data, position + 4 * advance, advance), positionsNext),
                      _mm256_add_pd(frameNumbers, four));
        positions = _mm256_add_epi64(positions, eightSteps);
        positionsNext = _mm256_add_epi64(positionsNext, eightSteps);
        frameNumbers = _mm256_add_pd(frameNumbers, _mm256_add_pd(four, four));
        position += 8 * advance;
    }
    for (; k < frames; k += 4) {
        const TailGroup tail = tailGroup(data, position, advance, frames - k);
        const __m256d points = interpolate(tail.pairs, positions);
        addFourMasked(first + k, _mm256_mul_pd(points, gains.first(frameNumbers)), tail.lanes);
        addFourMasked(second + k, _mm256_mul_pd(points, gains.second(frameNumbers)), tail.lanes);
        positions = positionsNext;
        position += 4 * advance;
        frameNumbers = _mm256_add_pd(frameNumbers, four);
    }
}

// Frames 0..3 are the eight floats first0 second0 ... first3 second3: one
// shuffle per 128-bit half takes out the first floats of frames 0, 1, 4, 5 and
// 2, 3, 6, 7 of two such groups, and a permute puts them in order.
bool avx2Split(const float* frames, int32_t count, float* first, float* second) {
    __m256i found = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 frames0to3 = _mm256_loadu_ps(frames + 2 * k);
        const __m256 frames4to7 = _mm256_loadu_ps(frames + 2 * k + 8);
        found = _mm256_or_si256(found, _mm256_or_si256(zeroSensitiveLanes(_mm256_castps_si256(frames0to3)),
                                                        zeroSensitiveLanes(_mm256_castps_si256(frames4to7))));
        const __m256 firsts = _mm256_shuffle_ps(frames0to3, frames4to7, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 seconds = _mm256_shuffle_ps(frames0to3, frames4to7, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(first + k, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                        _mm256_castps_pd(firsts), _MM_SHUFFLE(3, 1, 2, 0))));
        _mm256_storeu_ps(second + k, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                         _mm256_castps_pd(seconds), _MM_SHUFFLE(3, 1, 2, 0))));
    }
    bool sensitive = !_mm256_testz_si256(found, found);
    for (; k < count; ++k) {
        first[k] = frames[2 * k];
        second[k] = frames[2 * k + 1];
    }
    return sensitive || avx2ZeroSensitive(frames + 2 * (count & ~7), 2 * (count & 7));
}

void avx2Merge(const float* first, const float* second, int32_t count, float* frames, bool scale,
               float factor) {
    const __m256 factors = _mm256_set1_ps(factor);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 firsts = _mm256_loadu_ps(first + k);
        __m256 seconds = _mm256_loadu_ps(second + k);
        if (scale) {
            firsts = _mm256_mul_ps(firsts, factors);
            seconds = _mm256_mul_ps(seconds, factors);
        }
        // Per 128-bit half: frames 0, 1 | 4, 5 and 2, 3 | 6, 7.
        const __m256 low = _mm256_unpacklo_ps(firsts, seconds);
        const __m256 high = _mm256_unpackhi_ps(firsts, seconds);
        _mm256_storeu_ps(frames + 2 * k, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(frames + 2 * k + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    for (; k < count; ++k) {
        frames[2 * k] = scale ? first[k] * factor : first[k];
        frames[2 * k + 1] = scale ? second[k] * factor : second[k];
    }
}

void avx2Scale(float* values, int32_t count, float factor) {
    const __m256 factors = _mm256_set1_ps(factor);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_loadu_ps(values + i), factors));
    }
    for (; i < count; ++i) values[i] *= factor;
}

// ---- Samples ---------------------------------------------------------------------

// Four frames, their floats swapped when asked.
inline __m256 loadFourFrames(const float* frames, bool swapped) {
    const __m256 values = _mm256_loadu_ps(frames);
    return swapped ? _mm256_permute_ps(values, _MM_SHUFFLE(2, 3, 0, 1)) : values;
}

// Four frames as 16-bit samples in 32-bit lanes: the float times 2^31 (exact,
// or an infinity), at most the largest float below 2^31 (whose upper bits are
// those of the largest integer; a NaN stays a NaN, taken second), converted
// (the smallest integer for -2^31 and below and for NaN), its upper half.
inline __m256i fourFramesToPcm16(const float* frames, bool swapped) {
    const __m256 scaled = _mm256_mul_ps(loadFourFrames(frames, swapped), _mm256_set1_ps(2147483648.0f));
    return _mm256_srai_epi32(_mm256_cvtps_epi32(_mm256_min_ps(_mm256_set1_ps(2147483520.0f), scaled)), 16);
}

void avx2Pcm16(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    size_t f = 0;
    for (; f + 8 <= count; f += 8) {
        // The pack works per 128-bit half: frames 0, 1, 4, 5 | 2, 3, 6, 7.
        const __m256i packed = _mm256_packs_epi32(fourFramesToPcm16(frames + 2 * f, swapped),
                                                  fourFramesToPcm16(frames + 2 * f + 8, swapped));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * f),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
        if (clear) {
            _mm256_storeu_ps(frames + 2 * f, _mm256_setzero_ps());
            _mm256_storeu_ps(frames + 2 * f + 8, _mm256_setzero_ps());
        }
    }
    framesToPcm16Portable(frames + 2 * f, count - f, swapped, clear, out + 4 * f);
}

void avx2Float32(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    size_t f = 0;
    for (; f + 4 <= count; f += 4) {
        _mm256_storeu_ps(reinterpret_cast<float*>(out + 8 * f), loadFourFrames(frames + 2 * f, swapped));
        if (clear) _mm256_storeu_ps(frames + 2 * f, _mm256_setzero_ps());
    }
    framesToFloat32Portable(frames + 2 * f, count - f, swapped, clear, out + 8 * f);
}

const FrameLoops kAvx2Loops{"avx2",           avx2Steady,       avx2Ramped, avx2ZeroSensitive,
                            avx2PlanarSteady, avx2PlanarRamped, avx2Split,  avx2Merge,
                            avx2Scale,        avx2Pcm16,        avx2Float32};

}  // namespace

const FrameLoops* const avx2FrameLoopsIfBuilt = &kAvx2Loops;

#else

const FrameLoops* const avx2FrameLoopsIfBuilt = nullptr;

#endif
