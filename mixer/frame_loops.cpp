// The portable loop set, and the choice of the loop set this processor runs:
// the one place that asks which instructions the processor has.

#include <cstdlib>
#include <cstring>

#include "mixer/pcm_conversion.h"
#include "mixer/voice_kernels.h"

namespace {

// ---- Portable loops -----------------------------------------------------------

void portableSteady(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                    int32_t frames, double gain0, double gain1) {
    uint64_t position = base;
    for (int32_t k = 0; k < frames; ++k) {
        mixFrameAt(data, position, out + 2 * k, gain0, gain1);
        position += advance;
    }
}

void portableRamped(const int16_t* data, uint64_t base, uint64_t advance, float* out,
                    int32_t frames, double gain0, double gain1, double increment0,
                    double increment1) {
    uint64_t position = base;
    for (int32_t k = 0; k < frames; ++k) {
        const double n = k;
        mixFrameAt(data, position, out + 2 * k, gain0 + n * increment0, gain1 + n * increment1);
        position += advance;
    }
}

bool portableZeroSensitive(const float* floats, int32_t count) {
    return count > 0 && zeroSensitiveFloats(floats, static_cast<size_t>(count));
}

void portableScale(float* values, int32_t count, float factor) {
    for (int32_t i = 0; i < count; ++i) values[i] *= factor;
}

const FrameLoops kPortableLoops{"portable",     portableSteady, portableRamped,
                                portableZeroSensitive, nullptr, nullptr,
                                nullptr,        nullptr,        portableScale,
                                framesToPcm16Portable, framesToFloat32Portable};

// ---- The processor -------------------------------------------------------------

// Which of the vector sets this processor runs, asked once.
struct Instructions {
    bool avx2;    // with BMI2, as the AVX2 set is compiled
    bool avx512;  // F, DQ, BW and VL, with BMI2
};

const Instructions& instructions() {
    static const Instructions found = [] {
        Instructions which{false, false};
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        which.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
        which.avx512 = which.avx2 && __builtin_cpu_supports("avx512f") &&
                       __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512vl");
#endif
        return which;
    }();
    return found;
}

}  // namespace

const FrameLoops* portableFrameLoops() { return &kPortableLoops; }

const FrameLoopSets& frameLoopSets() {
    // Found once: the processor does not change.
    static const FrameLoopSets sets = [] {
        // SSE2 is part of every processor the SSE2 set is built for (x86-64,
        // and 32-bit builds that require it).
        const FrameLoops* const built[] = {&kPortableLoops, sse2FrameLoopsIfBuilt,
                                           instructions().avx2 ? avx2FrameLoopsIfBuilt : nullptr,
                                           instructions().avx512 ? avx512FrameLoopsIfBuilt : nullptr,
                                           simd128FrameLoopsIfBuilt};
        static_assert(sizeof built / sizeof built[0] == sizeof(FrameLoopSets::sets) / sizeof(FrameLoops*));
        FrameLoopSets runnable{};
        for (const FrameLoops* set : built) {
            if (set != nullptr) runnable.sets[runnable.count++] = set;
        }
        return runnable;
    }();
    return sets;
}

const FrameLoops* frameLoopSetNamed(const char* name) {
    for (const FrameLoops* set : frameLoopSets()) {
        if (name != nullptr && std::strcmp(set->name, name) == 0) return set;
    }
    return nullptr;
}

const FrameLoops* bestFrameLoops() {
    // Chosen once: the widest set, or the one the environment names.
    static const FrameLoops* const best = [] {
        const FrameLoops* named = frameLoopSetNamed(std::getenv("TRAMUXM_FRAME_LOOPS"));
        return named != nullptr ? named : frameLoopSets().widest();
    }();
    return best;
}
