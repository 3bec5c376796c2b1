// Frame loops with AVX-512 (F, DQ, BW and VL): eight frames per step, each of
// the eight 64-bit lanes carrying one frame. The last group of a run is
// masked: lanes past the run read no float and write none. The interleaved
// loops hold frames 0, 4, 1, 5, 2, 6, 3, 7 of a group in their lanes, so that
// the products with the first and the second float's gains interleave into
// the buffer's order with in-lane unpacks; the planar loops hold them in
// order.
//
// A voice moving forward by a few points per frame reads its points from a
// short stretch of its data: the point pairs of its frames are then picked
// out of one load of 32 points (a window) by one permute, for one group of
// frames or two. Other voices (backward, or with larger steps) load each pair
// on its own: on the processor measured (AMD Zen 5), a gather costs more
// than the eight loads.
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

#include <cstring>

namespace {

// The steps of a loop, which the compiler must not leave out of it (it
// would pass their vectors through memory).
#define TRAMUXM_STEP inline __attribute__((always_inline))

constexpr __mmask8 kAllLanes = 0xFF;

// ---- Interpolation ----------------------------------------------------------------
//
// Each lane holds its frame's point pair in its low 32 bits (the point in the
// low half, the next point in the high half) and its 32.32 position, whose
// lowest bit is clear. With t the fraction's upper 31 bits and d = next -
// point, point * 2^31 + t * d is an integer of at most 48 bits: the
// interpolated point times 2^31, worked out exactly in integers and
// converted exactly. The reference's point (point + t * 2^-31 * d in doubles,
// each step exact) is that value times 2^-31, and so its product with a gain
// is the product of the value with the gain times 2^-31: the same real
// number, so the same double once rounded, as long as the gain times 2^-31
// is itself exact (gainsScaleExactly). The loops therefore multiply by the
// gains times 2^-31.
constexpr double kPointScale = 0x1p-31;

TRAMUXM_STEP __m512d scaledPoints(__m512i pairs, __m512i positions) {
    const __m512i difference = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x0001FFFF));
    const __m512i fractions = _mm512_srli_epi32(positions, 1);
    const __m512i point = _mm512_srai_epi64(_mm512_slli_epi64(pairs, 48), 17);
    return _mm512_cvtepi64_pd(_mm512_add_epi64(point, _mm512_mul_epi32(fractions, difference)));
}

// x * 2^-31 is exact for 0, for infinities and NaNs and for every double
// from 2^-991 on in magnitude (its lowest bit is worth at least 2^-1043);
// so are then, for a ramp, n * increment * 2^-31 and (gain + n * increment)
// * 2^-31 (each a multiple of 2^-1043 whose rounding, if any, happens at
// 2^-991 or above, where scaling by 2^-31 does not move it), whatever n.
// Gains made from floats always qualify; the loops work any other gain
// frame by frame. By the bits: the double's bits but the sign, less one
// (so that 0 comes out as the largest), at least those of 2^-991 less one.
inline uint64_t scaleKey(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits << 1) - 1;
}

inline bool gainsScaleExactly(double gain0, double gain1, double increment0 = 0.0, double increment1 = 0.0) {
    constexpr uint64_t kLeast = (uint64_t{1023 - 991} << 53) - 1;
    const uint64_t least01 = scaleKey(gain0) < scaleKey(gain1) ? scaleKey(gain0) : scaleKey(gain1);
    const uint64_t least23 =
        scaleKey(increment0) < scaleKey(increment1) ? scaleKey(increment0) : scaleKey(increment1);
    return (least01 < least23 ? least01 : least23) >= kLeast;
}

// The frame of each lane within its group: in order, or 0, 4, 1, 5, 2, 6, 3, 7
// for the interleaved loops.
inline __m512i laneFrames(bool inOrder) {
    return inOrder ? _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0) : _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
}

// The point pairs of eight frames from position on, each lane holding its
// frame as laneFrames gives it, loaded one by one; frames from `valid` on
// read the last valid frame's pair instead, so that no point past the run is
// read.
template <bool inOrder>
TRAMUXM_STEP __m512i loadPointPairs(const int16_t* data, uint64_t position, uint64_t advance, int32_t valid) {
    auto pair = [&](int32_t j) {
        const int32_t frame = inOrder ? j : (j & 1) * 4 + j / 2;
        return pointPair(data, position + static_cast<uint64_t>(frame < valid ? frame : valid - 1) * advance);
    };
    // Each 128 bits from two loads, which put the pairs in the low 32 bits of
    // their lanes and clear the rest.
    auto two = [&](int32_t j) { return _mm_insert_epi32(_mm_cvtsi32_si128(pair(j)), pair(j + 1), 2); };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(two(4)), two(6), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// ---- Point pairs from a window --------------------------------------------------
//
// A window holds the 32 points from a group's first point on (the whole part
// of its first frame's position, `first`). A permute of 16-bit words then
// gives each lane its pair: words o and o + 1 of the window, o being the
// lane's whole part less first. The permute reads only the lowest five bits
// of its indices, so o is worked out in 16 bits, from the low 16 bits of the
// whole parts. Every whole part is (position >> 32) of a 64-bit position, as
// pointPair takes it; the windows are used only where no position of the run
// wraps past 2^64 (nor those of the lanes past its end), so the whole parts
// grow with the frames and o is the distance from first.
//
// A window reads only points of the run: from a frame's point up to at most
// the run's last point (the second point of its last frame's pair), where its
// load leaves out, by its mask, the points past that one. Every point read
// thus lies between two points that the frames themselves read.

// How the pairs of a run are fetched: eight loads per group, one window per
// group, or one window for two groups.
enum class Fetch { Loads, Window, TwoGroupWindow };

// The largest steps with which the eight frames of a group (or the sixteen of
// two) fit in a window: frame f lies below f * advance + 1 points from first
// (the first frame's fraction being below one point), and its pair ends one
// point further; 7 * advance <= 30 points, or 15 * advance <= 30 points, keep
// the last pair within the 32 points.
constexpr uint64_t kWindowAdvance = (uint64_t{30} << 32) / 7;  // about 4.29 points
constexpr uint64_t kTwoGroupWindowAdvance = uint64_t{2} << 32;

// The fetch for a run. A step above 2^63 is a backward one. With a base below
// 2^63 and at most 2^24 frames (and the 7 frames of a last group past them)
// of a step of at most kWindowAdvance, no position reaches 2^64.
inline Fetch fetchFor(uint64_t base, uint64_t advance, int32_t frames) {
    if (frames < 1 || frames > (1 << 24) || base >= (uint64_t{1} << 63) || advance > kWindowAdvance) {
        return Fetch::Loads;
    }
    return advance <= kTwoGroupWindowAdvance ? Fetch::TwoGroupWindow : Fetch::Window;
}

// The low 16 bits of each lane's whole part (its word 2), in each of its
// four words.
TRAMUXM_STEP __m512i wholeWords(__m512i positions) {
    // Bytes 4 and 5 of each lane; the byte shuffle indexes each 128 bits on
    // their own.
    return _mm512_shuffle_epi8(positions, _mm512_set4_epi32(0x0D0C0D0C, 0x0D0C0D0C, 0x05040504, 0x05040504));
}

// The window of the points from first on, up to `end` at most.
struct Window {
    __m512i points;
    __m512i firsts;  // in each 32 bits, first and first - 1 (their low 16 bits)

    // `inside`: the window's 32 points are known to end at `end` or before.
    TRAMUXM_STEP Window(const int16_t* data, uint32_t first, uint32_t end, bool inside)
        : points(inside ? _mm512_loadu_si512(data + first)
                        : _mm512_maskz_loadu_epi16(lowPoints(end - first + 1), data + first)),
          firsts(_mm512_set1_epi32(static_cast<int32_t>((first & 0xFFFFu) * 0x10001u - 0x10000u))) {}

    // The first `count` points of a window: bzhi keeps all 32 bits for counts
    // from 32 on, and reads only the lowest 8 bits of the count (the counts
    // here stay below 80: the points of fifteen frames at most).
    TRAMUXM_STEP static __mmask32 lowPoints(uint32_t count) { return _bzhi_u32(~0u, count); }

    // The word indices of the lanes' pairs, o and o + 1 in the low 32 bits.
    TRAMUXM_STEP __m512i indices(__m512i positions) const {
        return _mm512_sub_epi16(wholeWords(positions), firsts);
    }

    TRAMUXM_STEP __m512i pairs(__m512i indices) const { return _mm512_permutexvar_epi16(indices, points); }
};

// The point pairs of whole groups and of a run's last group, fetched as
// `fetch` says. The lanes' positions go with a group's position (that of its
// first frame).
template <bool inOrder, Fetch fetch>
struct PairFetch {
    const int16_t* data;
    uint64_t advance;
    uint32_t end;            // the run's last point: the second of its last frame's pair
    uint64_t windowsInside;  // windows of groups positioned below it end at `end` or before

    PairFetch(const int16_t* data, uint64_t base, uint64_t advance, int32_t frames)
        : data(data), advance(advance), end(0), windowsInside(0) {
        if (fetch != Fetch::Loads) {
            end = static_cast<uint32_t>((base + static_cast<uint64_t>(frames - 1) * advance) >> 32) + 1;
            // A window whose first point is at most end - 31.
            if (end >= 31) windowsInside = static_cast<uint64_t>(end - 30) << 32;
        }
    }

    TRAMUXM_STEP Window window(uint64_t position, bool inside) const {
        return Window(data, static_cast<uint32_t>(position >> 32), end, inside);
    }

    // A whole group.
    TRAMUXM_STEP __m512i group(uint64_t position, __m512i positions, bool inside) const {
        if (fetch == Fetch::Loads) return loadPointPairs<inOrder>(data, position, advance, 8);
        const Window points = window(position, inside);
        return points.pairs(points.indices(positions));
    }

    // Two whole groups, the second's lanes eight frames after the first's.
    TRAMUXM_STEP void twoGroups(uint64_t position, __m512i positions, __m512i positionsNext, bool inside,
                                __m512i& pairs, __m512i& pairsNext) const {
        if (fetch != Fetch::TwoGroupWindow) {
            pairs = group(position, positions, inside);
            pairsNext = group(position + 8 * advance, positionsNext, inside);
            return;
        }
        const Window points = window(position, inside);
        pairs = points.pairs(points.indices(positions));
        pairsNext = points.pairs(points.indices(positionsNext));
    }

    // Whether the windows of two groups from position on end at `end` or before.
    TRAMUXM_STEP bool twoGroupsInside(uint64_t position) const {
        if (fetch == Fetch::Loads) return false;
        return position + (fetch == Fetch::TwoGroupWindow ? 0 : 8 * advance) < windowsInside;
    }

    // The last group of a run, its first `valid` frames (1 to 8) within it:
    // the lanes past them take the last valid frame's pair, as their
    // offsets, at least that frame's offset, are brought down to it.
    TRAMUXM_STEP __m512i lastGroup(uint64_t position, __m512i positions, int32_t valid) const {
        if (fetch == Fetch::Loads) return loadPointPairs<inOrder>(data, position, advance, valid);
        const Window points = window(position, false);
        const uint32_t lastOffset = end - 1 - static_cast<uint32_t>(position >> 32);
        const __m512i lastIndices = _mm512_set1_epi32(static_cast<int32_t>(lastOffset * 0x10001u + 0x10000u));
        return points.pairs(_mm512_min_epu16(points.indices(positions), lastIndices));
    }
};

// Runs `frames` frames from base on in groups of eight: addGroup(k, points,
// numbers, lanes) for the group from frame k, with the scaled points of its
// lanes (scaledPoints), the frame number of each lane (k plus the lane's
// frame, as a double) and the lanes within the run (all but in the last
// group). Two groups per step, with no dependence between them, keep more of
// the processor busy; the steps whose windows end inside the run load them
// whole, without a mask, in a loop of their own.
template <bool inOrder, Fetch fetch, typename AddGroup>
TRAMUXM_STEP void forEachGroupFetching(const int16_t* data, uint64_t base, uint64_t advance, int32_t frames,
                                       AddGroup addGroup) {
    const PairFetch<inOrder, fetch> fetchPairs(data, base, advance, frames);
    const __m512i lanesFrame = laneFrames(inOrder);
    const __m512i eightSteps = _mm512_set1_epi64(static_cast<int64_t>(8 * advance));
    const __m512i sixteenSteps = _mm512_set1_epi64(static_cast<int64_t>(16 * advance));
    const __m512d eight = _mm512_set1_pd(8.0);
    __m512i positions =
        _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(base)),
                         _mm512_mullo_epi64(lanesFrame, _mm512_set1_epi64(static_cast<int64_t>(advance))));
    __m512d numbers = _mm512_cvtepi64_pd(lanesFrame);
    uint64_t position = base;
    int32_t k = 0;
    // The point pairs of a step are fetched during the one before, so that the
    // loads overlap the conversions of the frames before them.
    __m512i pairs = _mm512_setzero_si512();
    __m512i pairsNext = _mm512_setzero_si512();
    if (frames >= 16) {
        fetchPairs.twoGroups(position, positions, _mm512_add_epi64(positions, eightSteps),
                             fetchPairs.twoGroupsInside(position), pairs, pairsNext);
    }
    // One step of sixteen frames; `inside`: the next step's windows end
    // inside the run (and the next step is one of whole groups).
    auto step = [&](bool inside) __attribute__((always_inline)) {
        const __m512i positionsNext = _mm512_add_epi64(positions, eightSteps);
        const __m512d points = scaledPoints(pairs, positions);
        const __m512d pointsNext = scaledPoints(pairsNext, positionsNext);
        if (inside || k + 32 <= frames) {
            fetchPairs.twoGroups(position + 16 * advance, _mm512_add_epi64(positions, sixteenSteps),
                                 _mm512_add_epi64(positionsNext, sixteenSteps), inside, pairs, pairsNext);
        }
        addGroup(k, points, numbers, kAllLanes);
        addGroup(k + 8, pointsNext, _mm512_add_pd(numbers, eight), kAllLanes);
        positions = _mm512_add_epi64(positions, sixteenSteps);
        numbers = _mm512_add_pd(numbers, _mm512_add_pd(eight, eight));
        position += 16 * advance;
    };
    if (fetch != Fetch::Loads) {
        for (; k + 32 <= frames && fetchPairs.twoGroupsInside(position + 16 * advance); k += 16) step(true);
    }
    for (; k + 16 <= frames; k += 16) step(false);
    for (; k < frames; k += 8) {
        const int32_t valid = frames - k;
        const __mmask8 lanes = _mm512_cmplt_epi64_mask(lanesFrame, _mm512_set1_epi64(valid));
        const __m512i groupPairs = valid >= 8 ? fetchPairs.group(position, positions, false)
                                              : fetchPairs.lastGroup(position, positions, valid);
        addGroup(k, scaledPoints(groupPairs, positions), numbers, lanes);
        positions = _mm512_add_epi64(positions, eightSteps);
        numbers = _mm512_add_pd(numbers, eight);
        position += 8 * advance;
    }
}

template <bool inOrder, typename AddGroup>
TRAMUXM_STEP void forEachGroup(const int16_t* data, uint64_t base, uint64_t advance, int32_t frames,
                               AddGroup addGroup) {
    switch (fetchFor(base, advance, frames)) {
        case Fetch::TwoGroupWindow:
            forEachGroupFetching<inOrder, Fetch::TwoGroupWindow>(data, base, advance, frames, addGroup);
            break;
        case Fetch::Window:
            forEachGroupFetching<inOrder, Fetch::Window>(data, base, advance, frames, addGroup);
            break;
        case Fetch::Loads:
            forEachGroupFetching<inOrder, Fetch::Loads>(data, base, advance, frames, addGroup);
            break;
    }
}

// The loops' steps below take what they need by value, in scalars (the
// gains as doubles, the arrays' pointers), which the loops turn into vectors
// once: nothing of them has to go through memory.

// The gains of a ramp at the frame numbers of the lanes, times 2^-31:
// gain + k*increment, one product and one sum (the caller makes sure that
// they are exact; scaled, they stay so, see gainsScaleExactly).
struct RampGains {
    double start0, start1, increment0, increment1;

    RampGains(double gain0, double gain1, double step0, double step1)
        : start0(gain0 * kPointScale), start1(gain1 * kPointScale), increment0(step0 * kPointScale),
          increment1(step1 * kPointScale) {}
    TRAMUXM_STEP __m512d first(__m512d numbers) const {
        return _mm512_add_pd(_mm512_set1_pd(start0), _mm512_mul_pd(numbers, _mm512_set1_pd(increment0)));
    }
    TRAMUXM_STEP __m512d second(__m512d numbers) const {
        return _mm512_add_pd(_mm512_set1_pd(start1), _mm512_mul_pd(numbers, _mm512_set1_pd(increment1)));
    }
};

// ---- Interleaved loops ---------------------------------------------------------

// Adds eight frames into out[0..15]: products0 and products1 hold the
// products with the first and the second float's gain, lanes in frame order
// 0, 4, 1, 5, 2, 6, 3, 7. Floats of frames outside `lanes` are neither read
// nor written.
TRAMUXM_STEP void addEightFrames(float* out, __m512d products0, __m512d products1, __mmask8 lanes) {
    if (lanes == kAllLanes) {
        const __m512d frames0to3 = _mm512_cvtps_pd(_mm256_loadu_ps(out));
        const __m512d frames4to7 = _mm512_cvtps_pd(_mm256_loadu_ps(out + 8));
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(_mm512_add_pd(frames0to3, _mm512_unpacklo_pd(products0, products1))));
        _mm256_storeu_ps(out + 8,
                         _mm512_cvtpd_ps(_mm512_add_pd(frames4to7, _mm512_unpackhi_pd(products0, products1))));
        return;
    }
    // The frames within the run are the first ones, and their floats the
    // first two per frame.
    const __mmask16 floats = static_cast<__mmask16>((1u << (2 * __builtin_popcount(lanes))) - 1);
    const __m512 sums = _mm512_maskz_loadu_ps(floats, out);
    const __m512d frames0to3 = _mm512_cvtps_pd(_mm512_castps512_ps256(sums));
    const __m512d frames4to7 = _mm512_cvtps_pd(_mm512_extractf32x8_ps(sums, 1));
    const __m256 low = _mm512_cvtpd_ps(_mm512_add_pd(frames0to3, _mm512_unpacklo_pd(products0, products1)));
    const __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(frames4to7, _mm512_unpackhi_pd(products0, products1)));
    _mm512_mask_storeu_ps(out, floats, _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1));
}

// Frame by frame, for gains that do not scale exactly (see gainsScaleExactly).
void framesOneByOne(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                    double gain0, double gain1, double increment0, double increment1) {
    for (int32_t k = 0; k < frames; ++k) {
        const double n = k;
        mixFrameAt(data, base + static_cast<uint64_t>(k) * advance, out + 2 * k, gain0 + n * increment0,
                   gain1 + n * increment1);
    }
}

void avx512Steady(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                  double gain0, double gain1) {
    if (!gainsScaleExactly(gain0, gain1)) {
        framesOneByOne(data, base, advance, out, frames, gain0, gain1, 0.0, 0.0);
        return;
    }
    const double scaled0 = gain0 * kPointScale;
    const double scaled1 = gain1 * kPointScale;
    forEachGroup<false>(data, base, advance, frames,
                        [=](int32_t k, __m512d points, __m512d, __mmask8 lanes) __attribute__((always_inline)) {
        addEightFrames(out + 2 * k, _mm512_mul_pd(points, _mm512_set1_pd(scaled0)),
                       _mm512_mul_pd(points, _mm512_set1_pd(scaled1)), lanes);
    });
}

void avx512Ramped(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                  double gain0, double gain1, double increment0, double increment1) {
    if (!gainsScaleExactly(gain0, gain1, increment0, increment1)) {
        framesOneByOne(data, base, advance, out, frames, gain0, gain1, increment0, increment1);
        return;
    }
    const RampGains gains(gain0, gain1, increment0, increment1);
    forEachGroup<false>(data, base, advance, frames,
                        [=](int32_t k, __m512d points, __m512d numbers, __mmask8 lanes) __attribute__((always_inline)) {
        addEightFrames(out + 2 * k, _mm512_mul_pd(points, gains.first(numbers)),
                       _mm512_mul_pd(points, gains.second(numbers)), lanes);
    });
}

// ---- Planar loops ----------------------------------------------------------------

// Adds eight products into eight floats of one array; floats outside `lanes`
// are neither read nor written.
TRAMUXM_STEP void addEight(float* at, __m512d products, __mmask8 lanes) {
    if (lanes == kAllLanes) {
        _mm256_storeu_ps(at, _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(at)), products)));
    } else {
        const __m512d sums = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, at));
        _mm256_mask_storeu_ps(at, lanes, _mm512_cvtpd_ps(_mm512_add_pd(sums, products)));
    }
}

// Frame by frame, for gains that do not scale exactly (see gainsScaleExactly).
void planarFramesOneByOne(const int16_t* data, uint64_t base, uint64_t advance, float* first, float* second,
                          int32_t frames, double gain0, double gain1, double increment0, double increment1) {
    for (int32_t k = 0; k < frames; ++k) {
        const double n = k;
        const double point = interpolatedPoint(data, base + static_cast<uint64_t>(k) * advance);
        if (first != nullptr) first[k] = addProduct(first[k], point, gain0 + n * increment0);
        if (second != nullptr) second[k] = addProduct(second[k], point, gain1 + n * increment1);
    }
}

template <bool hasFirst, bool hasSecond>
void planarSteadyFrames(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                        float* second, int32_t frames, double gain0, double gain1) {
    const double scaled0 = gain0 * kPointScale;
    const double scaled1 = gain1 * kPointScale;
    forEachGroup<true>(data, base, advance, frames,
                       [=](int32_t k, __m512d points, __m512d, __mmask8 lanes) __attribute__((always_inline)) {
        if (hasFirst) addEight(first + k, _mm512_mul_pd(points, _mm512_set1_pd(scaled0)), lanes);
        if (hasSecond) addEight(second + k, _mm512_mul_pd(points, _mm512_set1_pd(scaled1)), lanes);
    });
}

void avx512PlanarSteady(const int16_t* data, uint64_t base, uint64_t advance, float* first,
                        float* second, int32_t frames, double gain0, double gain1) {
    if (!gainsScaleExactly(gain0, gain1)) {
        planarFramesOneByOne(data, base, advance, first, second, frames, gain0, gain1, 0.0, 0.0);
    } else if (first != nullptr && second != nullptr) {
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
    if (!gainsScaleExactly(gain0, gain1, increment0, increment1)) {
        planarFramesOneByOne(data, base, advance, first, second, frames, gain0, gain1, increment0, increment1);
        return;
    }
    const RampGains gains(gain0, gain1, increment0, increment1);
    forEachGroup<true>(data, base, advance, frames,
                       [=](int32_t k, __m512d points, __m512d numbers, __mmask8 lanes) __attribute__((always_inline)) {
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

#undef TRAMUXM_STEP

#else

const FrameLoops* const avx512FrameLoopsIfBuilt = nullptr;

#endif
