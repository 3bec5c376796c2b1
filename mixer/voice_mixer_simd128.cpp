// Frame loops with WebAssembly's 128-bit SIMD (built only for WebAssembly
// with -msimd128): four frames per step, each of the two double lanes
// carrying one frame's interpolation, then one frame's two floats. Every lane operation is the IEEE operation the scalar steps make, and
// WebAssembly has no fused multiply-add here, so the floats are the same.

#include "mixer/voice_kernels.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include "mixer/pcm_conversion.h"

namespace {

// The interpolation fractions t of two 32.32 positions whose lowest bit is
// clear: the fraction's upper 31 bits become the top of a double's mantissa
// above 1.0, and 1.0 is taken off again, both exactly.
inline v128_t fractions(v128_t positions) {
    const v128_t low32 = wasm_i64x2_splat(0xFFFFFFFFll);
    const v128_t one = wasm_f64x2_splat(1.0);
    const v128_t bits = wasm_v128_or(wasm_i64x2_shl(wasm_v128_and(positions, low32), 20), one);
    return wasm_f64x2_sub(bits, one);
}

// Adds two frames' points times the gains of each frame into out[0..3].
inline void addTwoFrames(float* out, v128_t points, v128_t gains01, v128_t gains23) {
    const v128_t sums = wasm_v128_load(out);
    const v128_t first = wasm_f64x2_promote_low_f32x4(sums);
    const v128_t second = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(sums, sums, 2, 3, 2, 3));
    const v128_t add0 = wasm_f64x2_mul(wasm_i64x2_shuffle(points, points, 0, 0), gains01);
    const v128_t add1 = wasm_f64x2_mul(wasm_i64x2_shuffle(points, points, 1, 1), gains23);
    const v128_t low = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(first, add0));
    const v128_t high = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(second, add1));
    wasm_v128_store(out, wasm_i64x2_shuffle(low, high, 0, 2));
}

// Four frames per step, as two pairs whose lanes run side by side. Ramped,
// frame k's gains are gain + k*increment (a product and a sum, in the lanes
// as alone); steady, the gains themselves.
template <bool ramped>
void simd128Frames(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                   double gain0, double gain1, double increment0, double increment1) {
    const v128_t start = wasm_f64x2_make(gain0, gain1);
    const v128_t increments = wasm_f64x2_make(increment0, increment1);
    const v128_t fourSteps = wasm_i64x2_splat(static_cast<int64_t>(4 * advance));
    v128_t positions01 = wasm_i64x2_make(static_cast<int64_t>(base), static_cast<int64_t>(base + advance));
    v128_t positions23 = wasm_i64x2_add(positions01, wasm_i64x2_splat(static_cast<int64_t>(2 * advance)));
    uint64_t position = base;
    v128_t frame = wasm_f64x2_splat(0.0);
    const v128_t one = wasm_f64x2_splat(1.0);
    int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        const v128_t pairs = wasm_i32x4_make(pointPair(data, position), pointPair(data, position + advance),
                                             pointPair(data, position + 2 * advance),
                                             pointPair(data, position + 3 * advance));
        const v128_t wide01 = wasm_i32x4_extend_low_i16x8(pairs);
        const v128_t wide23 = wasm_i32x4_extend_high_i16x8(pairs);
        const v128_t here = wasm_i32x4_shuffle(wide01, wide23, 0, 2, 4, 6);
        const v128_t difference = wasm_i32x4_sub(wasm_i32x4_shuffle(wide01, wide23, 1, 3, 5, 7), here);
        const v128_t points01 = wasm_f64x2_add(wasm_f64x2_convert_low_i32x4(here),
            wasm_f64x2_mul(fractions(positions01), wasm_f64x2_convert_low_i32x4(difference)));
        const v128_t points23 = wasm_f64x2_add(
            wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(here, here, 2, 3, 2, 3)),
            wasm_f64x2_mul(fractions(positions23),
                           wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(difference, difference, 2, 3, 2, 3))));
        if (ramped) {
            const v128_t gains0 = wasm_f64x2_add(start, wasm_f64x2_mul(frame, increments));
            const v128_t frame1 = wasm_f64x2_add(frame, one);
            const v128_t gains1 = wasm_f64x2_add(start, wasm_f64x2_mul(frame1, increments));
            const v128_t frame2 = wasm_f64x2_add(frame1, one);
            const v128_t gains2 = wasm_f64x2_add(start, wasm_f64x2_mul(frame2, increments));
            const v128_t frame3 = wasm_f64x2_add(frame2, one);
            const v128_t gains3 = wasm_f64x2_add(start, wasm_f64x2_mul(frame3, increments));
            addTwoFrames(out + 2 * k, points01, gains0, gains1);
            addTwoFrames(out + 2 * k + 4, points23, gains2, gains3);
            frame = wasm_f64x2_add(frame3, one);
        } else {
            addTwoFrames(out + 2 * k, points01, start, start);
            addTwoFrames(out + 2 * k + 4, points23, start, start);
        }
        positions01 = wasm_i64x2_add(positions01, fourSteps);
        positions23 = wasm_i64x2_add(positions23, fourSteps);
        position += 4 * advance;
    }
    for (; k < frames; ++k) {
        const double n = k;
        mixFrameAt(data, position, out + 2 * k, ramped ? gain0 + n * increment0 : gain0,
                   ramped ? gain1 + n * increment1 : gain1);
        position += advance;
    }
}

void simd128Steady(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                   double gain0, double gain1) {
    simd128Frames<false>(data, base, advance, out, frames, gain0, gain1, 0.0, 0.0);
}

void simd128Ramped(const int16_t* data, uint64_t base, uint64_t advance, float* out, int32_t frames,
                   double gain0, double gain1, double increment0, double increment1) {
    simd128Frames<true>(data, base, advance, out, frames, gain0, gain1, increment0, increment1);
}

bool simd128ZeroSensitive(const float* floats, int32_t count) {
    const v128_t negativeZero = wasm_i32x4_splat(static_cast<int32_t>(0x80000000u));
    const v128_t magnitude = wasm_i32x4_splat(0x7FFFFFFF);
    const v128_t infinity = wasm_i32x4_splat(0x7F800000);
    v128_t found = wasm_i32x4_splat(0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const v128_t bits = wasm_v128_load(floats + i);
        found = wasm_v128_or(found, wasm_i32x4_eq(bits, negativeZero));
        found = wasm_v128_or(found, wasm_i32x4_gt(wasm_v128_and(bits, magnitude), infinity));
    }
    return wasm_v128_any_true(found) || zeroSensitiveFloats(floats + i, static_cast<size_t>(count - i));
}

void simd128Scale(float* values, int32_t count, float factor) {
    // A single-precision product is the same in a vector lane as alone.
    const v128_t factors = wasm_f32x4_splat(factor);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) wasm_v128_store(values + i, wasm_f32x4_mul(wasm_v128_load(values + i), factors));
    for (; i < count; ++i) values[i] *= factor;
}

const FrameLoops kSimd128Loops{"simd128", simd128Steady, simd128Ramped, simd128ZeroSensitive,
                               nullptr,   nullptr,       nullptr,       nullptr,
                               simd128Scale, framesToPcm16Portable, framesToFloat32Portable};

}  // namespace

const FrameLoops* const simd128FrameLoopsIfBuilt = &kSimd128Loops;

#else

const FrameLoops* const simd128FrameLoopsIfBuilt = nullptr;

#endif
