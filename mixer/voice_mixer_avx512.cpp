// Frame loops with AVX-512 (F, DQ, BW and VL): eight frames per step, each of
// the eight double lanes carrying one frame. The points are fetched with
// plain loads: on the processor measured (AMD Zen 5), a gather costs more than
// the eight loads. The last group of a run is masked: lanes past the run
// read no float and write none. The interleaved loops hold
// frames 0, 4, 1, 5, 2, 6, 3, 7 of a group in their lanes, so that the
// products with the first and the second float's gains interleave into the
// buffer's order with in-lane unpacks; the planar loops hold them in order.
//
// This file is compiled with -mavx512f -mavx512dq -mavx512bw -mavx512vl and
// -mbmi2 (never with FMA: every product and sum is rounded on its own), and
// its loops run only where the processor has them all; nothing here runs
// before that check.

#include "mixer/voice_kernels.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512BW__) && defined(__AVX512VL__)

// GCC 12 warns of its own AVX-512 intrinsics' undefined sources (bug
// 105593); the warning points into the header, so it is turned off before.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

constexpr __mmask8 kAllLanes = 0xFF;

// The interpolation of the AVX2 loops (voice_mixer_avx2.cpp says why each
// step is exact), eight lanes wide.

// 1 + t for eight 32.32 positions whose lowest bit is clear.
inline __m512d onePlusFractions(__m512i positions) {
    const __m512i one = _mm512_castpd_si512(_mm512_set1_pd(1.0));
    return _mm512_castsi512_pd(
        _mm512_or_si512(_mm512_srli_epi64(_mm512_slli_epi64(positions, 32), 12), one));
}

// The interpolated points of eight frames from their point pairs and their
// positions, lane by lane: (point - d) + (1 + t) * d with d = next - point.
inline __m512d interpolate(__m256i pairs, __m512i positions) {
    const __m256i pointLessDifference = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0xFFFF0002));
    const __m256i difference = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001FFFF));
    return _mm512_add_pd(_mm512_cvtepi32_pd(pointLessDifference),
                         _mm512_mul_pd(onePlusFractions(positions), _mm512_cvtepi32_pd(difference)));
}

// The frame of each lane within its group: in order, or 0, 4, 1, 5, 2, 6, 3, 7
// for the interleaved loops.
inline __m512i laneFrames(bool inOrder) {
    return inOrder ? _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0) : _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
}

// The point pairs of eight frames from position on, each lane holding its
// frame as laneFrames gives it; frames from `valid` on read the last valid
// frame's pair instead, so that no point past the run is read.
template <bool inOrder>
inline __m256i loadPointPairs(const int16_t* data, uint64_t position, uint64_t advance, int32_t valid) {
    auto pair = [&](int32_t j) {
        const int32_t frame = inOrder ? j : (j & 1) * 4 + j / 2;
        return pointPair(data, position + static_cast<uint64_t>(frame < valid ? frame : valid - 1) * advance);
    };
    return _mm256_set_epi32(pair(7), pair(6), pair(5), pair(4), pair(3), pair(2), pair(1), pair(0));
}

// Runs `frames` frames from base on in groups of eight: addGroup(k, points,
// numbers, lanes) for the group from frame k, with the interpolated points of
// its lanes, the frame number of each lane (k plus the lane's frame, as a
// double) and the lanes within the run (all but in the last group). Two
// groups per step, with no dependence between them, keep more of the
// processor busy.
template <bool inOrder, typename AddGroup>
inline void forEachGroup(const int16_t* data, uint64_t base, uint64_t advance, int32_t frames,
                         AddGroup addGroup) {
    const __m512i lanesFrame = laneFrames(inOrder);
    const __m512i eightSteps = _mm512_set1_epi64(static_cast<int64_t>(8 * advance));
    const __m512d eight = _mm512_set1_pd(8.0);
    __m512i positions = _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(base)),
                                         _mm512_mullo_epi64(lanesFrame, _mm512_set1_epi64(static_cast<int64_t>(advance))));
    __m512d numbers = _mm512_cvtepi64_pd(lanesFrame);
    uint64_t position = base;
    int32_t k = 0;
    // The point pairs of a step are loaded during the one before, so that the
    // loads overlap the conversions of the frames before them.
    __m256i pairs = _mm256_setzero_si256();
    __m256i pairsNext = _mm256_setzero_si256();
    if (frames >= 16) {
        pairs = loadPointPairs<inOrder>(data, position, advance, 8);
        pairsNext = loadPointPairs<inOrder>(data, position + 8 * advance, advance, 8);
    }
    for (; k + 16 <= frames; k += 16) {
        const __m512i positionsNext = _mm512_add_epi64(positions, eightSteps);
        const __m512d points = interpolate(pairs, positions);
        const __m512d pointsNext = interpolate(pairsNext, positionsNext);
        if (k + 32 <= frames) {
            pairs = loadPointPairs<inOrder>(data, position + 16 * advance, advance, 8);
            pairsNext = loadPointPairs<inOrder>(data, position + 24 * advance, advance, 8);
        }
        addGroup(k, points, numbers, kAllLanes);
        addGroup(k + 8, pointsNext, _mm512_add_pd(numbers, eight), kAllLanes);
        positions = _mm512_add_epi64(positionsNext, eightSteps);
        numbers = _mm512_add_pd(numbers, _mm512_add_pd(eight, eight));
        position += 16 * advance;
    }
    for (; k < frames; k += 8) {
        const __mmask8 lanes = _mm512_cmplt_epi64_mask(lanesFrame, _mm512_set1_epi64(frames - k));
        addGroup(k, interpolate(loadPointPairs<inOrder>(data, position, advance, frames - k), positions),
                 numbers, lanes);
        positions = _mm512_add_epi64(positions, eightSteps);
        numbers = _mm512_add_pd(numbers, eight);
        position += 8 * advance;
    }
}

// The gains of a ramp at the frame numbers of the lanes: gain + k*increment,
// one product and one sum (the caller makes sure that they are exact).
struct RampGains {
    __m512d start0, start1, increments0, increments1;

    RampGains(double gain0, double gain1, double increment0, double increment1)
        : start0(_mm512_set1_pd(gain0)), start1(_mm512_set1_pd(gain1)),
          increments0(_mm512_set1_pd(increment0)), increments1(_mm512_set1_pd(increment1)) {}
    __m512d first(__m512d numbers) const { return _mm512_add_pd(start0, _mm512_mul_pd(numbers, increments0)); }
    __m512d second(__m512d numbers) const { return _mm512_add_pd(start1, _mm512_mul_pd(numbers, increments1)); }
};

// ---- Interleaved loops ---------------------------------------------------------

// Adds eight frames into out[0..15]: products0 and products1 hold the
// products with the first and the second float's gain, lanes in frame order
// 0, 4, 1, 5, 2, 6, 3, 7. Floats of frames outside `lanes` are neither read
// nor written.
inline void addEightFrames(float* out, __m512d products0, __m512d products1, __mmask8 lanes) {
    // The frames within the run are the first ones, and their floats the
    // first two per frame.
    __mmask16 floats = 0xFFFF;
    if (lanes != kAllLanes) floats = static_cast<__mmask16>((1u << (2 * __builtin_popcount(lanes))) - 1);
    const __m512 sums = lanes == kAllLanes ? _mm512_loadu_ps(out) : _mm512_maskz_loadu_ps(floats, out);
    const __m512d frames0to3 = _mm512_cvtps_pd(_mm512_castps512_ps256(sums));
    const __m512d frames4to7 = _mm512_cvtps_pd(_mm512_extractf32x8_ps(sums, 1));
    const __m256 low = _mm512_cvtpd_ps(_mm512_add_pd(frames0to3, _mm512_unpacklo_pd(products0, products1)));
    const __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(frames4to7, _mm512_unpackhi_pd(products0, products1)));
    const __m512 mixed = _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
    if (lanes == kAllLanes) {
        _mm512_storeu_ps(out, mixed);
    } else {
        _mm512_mask_storeu_ps(out, floats, mixed);
    }
}

void avx512Steady(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                  double gain0, double gain1) {
    const __m512d gains0 = _mm512_set1_pd(gain0);
    const __m512d gains1 = _mm512_set1_pd(gain1);
    forEachGroup<false>(data, base, advance, frames, [&](int32_t k, __m512d points, __m512d, __mmask8 lanes) {
        addEightFrames(out + 2 * k, _mm512_mul_pd(points, gains0), _mm512_mul_pd(points, gains1), lanes);
    });
}

void avx512Ramped(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                  double gain0, double gain1, double increment0, double increment1) {
    const RampGains gains(gain0, gain1, increment0, increment1);
    forEachGroup<false>(data, base, advance, frames,
                        [&](int32_t k, __m512d points, __m512d numbers, __mmask8 lanes) {
        addEightFrames(out + 2 * k, _mm512_mul_pd(points, gains.first(numbers)),
                       _mm512_mul_pd(points, gains.second(numbers)), lanes);
    });
}

// ---- Planar loops ----------------------------------------------------------------

// Adds eight products into eight floats of one array; floats outside `lanes`
// are neither read nor written.
inline void addEight(float* at, __m512d products, __mmask8 lanes) {
    if (lanes == kAllLanes) {
        _mm256_storeu_ps(at, _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(at)), products)));
    } else {
        const __m512d sums = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, at));
        _mm256_mask_storeu_ps(at, lanes, _mm512_cvtpd_ps(_mm512_add_pd(sums, products)));
    }
}

template <bool hasFirst, bool hasSecond>
void planarSteadyFrames(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                        float* second, int32_t frames, double gain0, double gain1) {
    const __m512d gains0 = _mm512_set1_pd(gain0);
    const __m512d gains1 = _mm512_set1_pd(gain1);
    forEachGroup<true>(data, base, advance, frames, [&](int32_t k, __m512d points, __m512d, __mmask8 lanes) {
        if (hasFirst) addEight(first + k, _mm512_mul_pd(points, gains0), lanes);
        if (hasSecond) addEight(second + k, _mm512_mul_pd(points, gains1), lanes);
    });
}

void avx512PlanarSteady(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                        float* second, int32_t frames, double gain0, double gain1) {
    if (first != nullptr && second != nullptr) {
        planarSteadyFrames<true, true>(data, base, advance, first, second, frames, gain0, gain1);
    } else if (first != nullptr) {
        planarSteadyFrames<true, false>(data, base, advance, first, second, frames, gain0, gain1);
    } else if (second != nullptr) {
        planarSteadyFrames<false, true>(data, base, advance, first, second, frames, gain0, gain1);
    }
}

void avx512PlanarRamped(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                        float* second, int32_t frames, double gain0, double gain1,
                        double increment0, double increment1) {
    const RampGains gains(gain0, gain1, increment0, increment1);
    forEachGroup<true>(data, base, advance, frames,
                       [&](int32_t k, __m512d points, __m512d numbers, __mmask8 lanes) {
        addEight(first + k, _mm512_mul_pd(points, gains.first(numbers)), lanes);
        addEight(second + k, _mm512_mul_pd(points, gains.second(numbers)), lanes);
    });
}

// ---- Whole blocks -------------------------------------------------------------

// Runs group(at, valid) over `count` items in groups of `size`: whole
// groups (valid being `size`, known to the compiler), then the last one.
template <int32_t size, typename Index, typename Group>
inline void inGroups(Index count, Group group) {
    Index at = 0;
    for (; count - at >= size; at += size) group(at, size);
    if (at < count) group(at, static_cast<int32_t>(count - at));
}


// The lanes that hold -0.0 or a NaN (see zeroSensitiveBits).
inline __mmask16 zeroSensitiveLanes(__m512 floats) {
    const __m512i bits = _mm512_castps_si512(floats);
    const __m512i magnitude = _mm512_and_si512(bits, _mm512_set1_epi32(0x7FFFFFFF));
    return _mm512_cmpeq_epi32_mask(bits, _mm512_set1_epi32(static_cast<int32_t>(0x80000000u))) |
           _mm512_cmpgt_epi32_mask(magnitude, _mm512_set1_epi32(0x7F800000));
}

// The first `count` of sixteen floats (none up to 0, all from 16 on), as a mask.
inline __mmask16 firstFloats(int32_t count) {
    if (count <= 0) return 0;
    return count >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << count) - 1);
}

bool avx512ZeroSensitive(const float* floats, int32_t count) {
    __mmask16 found = 0;
    inGroups<16>(count, [&](int32_t i, int32_t valid) {
        // Lanes past the floats load +0.0.
        found |= zeroSensitiveLanes(_mm512_maskz_loadu_ps(firstFloats(valid), floats + i));
    });
    return found != 0;
}

// Sixteen frames are the 32 floats first0 second0 ... first15 second15 in two
// vectors; one two-source permute takes out the first floats, another the
// second. Floats past the frames load as +0.0 and are not stored.
bool avx512Split(const float* frames, int32_t count, float* first, float* second) {
    const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    __mmask16 found = 0;
    inGroups<16>(count, [&](int32_t k, int32_t valid) {
        const __m512 low = _mm512_maskz_loadu_ps(firstFloats(2 * valid), frames + 2 * k);
        const __m512 high = _mm512_maskz_loadu_ps(firstFloats(2 * valid - 16), frames + 2 * k + 16);
        found |= zeroSensitiveLanes(low) | zeroSensitiveLanes(high);
        _mm512_mask_storeu_ps(first + k, firstFloats(valid), _mm512_permutex2var_ps(low, evens, high));
        _mm512_mask_storeu_ps(second + k, firstFloats(valid), _mm512_permutex2var_ps(low, odds, high));
    });
    return found != 0;
}

void avx512Merge(const float* first, const float* second, int32_t count, float* frames, bool scale,
                 float factor) {
    const __m512i lowFrames = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i highFrames = _mm512_add_epi32(lowFrames, _mm512_set1_epi32(8));
    const __m512 factors = _mm512_set1_ps(factor);
    inGroups<16>(count, [&](int32_t k, int32_t valid) {
        __m512 firsts = _mm512_maskz_loadu_ps(firstFloats(valid), first + k);
        __m512 seconds = _mm512_maskz_loadu_ps(firstFloats(valid), second + k);
        if (scale) {
            firsts = _mm512_mul_ps(firsts, factors);
            seconds = _mm512_mul_ps(seconds, factors);
        }
        _mm512_mask_storeu_ps(frames + 2 * k, firstFloats(2 * valid),
                              _mm512_permutex2var_ps(firsts, lowFrames, seconds));
        _mm512_mask_storeu_ps(frames + 2 * k + 16, firstFloats(2 * valid - 16),
                              _mm512_permutex2var_ps(firsts, highFrames, seconds));
    });
}

void avx512Scale(float* values, int32_t count, float factor) {
    const __m512 factors = _mm512_set1_ps(factor);
    inGroups<16>(count, [&](int32_t i, int32_t valid) {
        const __mmask16 lanes = firstFloats(valid);
        _mm512_mask_storeu_ps(values + i, lanes, _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, values + i), factors));
    });
}

// ---- Samples ---------------------------------------------------------------------

// Eight frames (the first `valid` of them), their floats swapped when asked.
inline __m512 loadEightFrames(const float* frames, int32_t valid, bool swapped) {
    const __m512 values = _mm512_maskz_loadu_ps(firstFloats(2 * valid), frames);
    return swapped ? _mm512_permute_ps(values, _MM_SHUFFLE(2, 3, 0, 1)) : values;
}

inline void clearEightFrames(float* frames, int32_t valid) {
    _mm512_mask_storeu_ps(frames, firstFloats(2 * valid), _mm512_setzero_ps());
}

// The float times 2^31 (exact, or an infinity), at most the largest float
// below 2^31 (whose upper bits are those of the largest integer; a NaN stays a
// NaN, taken second), converted (the smallest integer for -2^31 and below and
// for NaN), its upper half.
void avx512Pcm16(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    inGroups<8>(count, [&](size_t f, int32_t valid) {
        const __m512 scaled = _mm512_mul_ps(loadEightFrames(frames + 2 * f, valid, swapped),
                                            _mm512_set1_ps(2147483648.0f));
        const __m512i samples =
            _mm512_srai_epi32(_mm512_cvtps_epi32(_mm512_min_ps(_mm512_set1_ps(2147483520.0f), scaled)), 16);
        _mm256_mask_storeu_epi16(out + 4 * f, firstFloats(2 * valid), _mm512_cvtepi32_epi16(samples));
        if (clear) clearEightFrames(frames + 2 * f, valid);
    });
}

void avx512Float32(float* frames, size_t count, bool swapped, bool clear, uint8_t* out) {
    inGroups<8>(count, [&](size_t f, int32_t valid) {
        _mm512_mask_storeu_ps(out + 8 * f, firstFloats(2 * valid), loadEightFrames(frames + 2 * f, valid, swapped));
        if (clear) clearEightFrames(frames + 2 * f, valid);
    });
}

const FrameLoops kAvx512Loops{"avx512",           avx512Steady,       avx512Ramped, avx512ZeroSensitive,
                              avx512PlanarSteady, avx512PlanarRamped, avx512Split,  avx512Merge,
                              avx512Scale,        avx512Pcm16,        avx512Float32};

}  // namespace

const FrameLoops* const avx512FrameLoopsIfBuilt = &kAvx512Loops;

#else

const FrameLoops* const avx512FrameLoopsIfBuilt = nullptr;

#endif
