// Every loop set against the portable one, loop by loop: the same floats and
// bytes to the bit, over runs of every length up to a few vector steps (so
// that every tail is taken), forward and backward steps, steps of 0 and of
// several points, zero gains and sums holding -0.0 and NaNs, and no float
// touched outside the run. The mixer-level tests (fast_path_test.cpp) check
// the same sets on whole voices and modules.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "mixer/voice_kernels.h"
#include "support/loop_sets.h"

namespace {

constexpr int32_t kMostFrames = 80;  // five steps of the widest loops' 16 frames
constexpr int32_t kRoom = 8;         // floats past a run that must stay as they are

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Mixed floats: small integers and halves (as mixed sums are), any bits, -0.0
// and NaNs.
class Floats {
public:
    explicit Floats(uint32_t seed) : rng_(seed) {}
    float next() {
        const uint32_t kind = rng_() % 8;
        if (kind == 0) return -0.0f;
        uint32_t bits = kind == 1 ? 0x7F800001u + rng_() % 16 : static_cast<uint32_t>(rng_());
        if (kind >= 4) return static_cast<float>(static_cast<int32_t>(rng_() % 60000) - 30000) * 0.5f;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::vector<float> many(size_t count) {
        std::vector<float> values(count);
        for (float& value : values) value = next();
        return values;
    }
    uint64_t bits() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

void expectSameFloats(const std::vector<float>& expected, const std::vector<float>& got, const char* set,
                      const char* what, int32_t frames) {
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(bitsOf(got[i]), bitsOf(expected[i])) << set << " " << what << ", " << frames << " frames: float " << i;
    }
}

// One run of frames: where it reads and with what gains.
struct FrameRun {
    uint64_t base;
    uint64_t advance;
    int32_t frames;
    double gain0, gain1, increment0, increment1;
};

TEST(FrameLoops, EverySetMixesThePortableFrames) {
    const FrameLoops& portable = *portableFrameLoops();
    std::mt19937_64 rng(11);
    std::vector<int16_t> data(70000);
    for (int16_t& point : data) point = static_cast<int16_t>(rng());
    Floats floats(12);
    for (const FrameLoops* set : tramuxm_test::runnableLoopSets()) {
        for (int trial = 0; trial < 3000; ++trial) {
            FrameRun run{};
            run.frames = static_cast<int32_t>(trial % (kMostFrames + 1));
            // Up to 3 points per frame, forward or backward, from inside the data.
            uint64_t advance = (floats.bits() % (uint64_t{3} << 32)) & ~uint64_t{1};
            if (trial % 40 == 0) advance = 0;
            const uint64_t fraction = floats.bits() & 0xFFFFFFFEu;
            if (trial % 2) {
                run.base = (uint64_t{30000} + floats.bits() % 30000) << 32 | fraction;
                run.advance = 0 - advance;
            } else {
                run.base = (floats.bits() % 30000) << 32 | fraction;
                run.advance = advance;
            }
            auto gain = [&] { return static_cast<double>(static_cast<float>(floats.bits() % 256) / 255.0f); };
            run.gain0 = gain();
            run.gain1 = trial % 3 ? gain() : 0.0;
            run.increment0 = static_cast<double>(static_cast<float>(static_cast<int>(floats.bits() % 512) - 256) / 32768.0f);
            run.increment1 = static_cast<double>(static_cast<float>(static_cast<int>(floats.bits() % 512) - 256) / 65536.0f);

            const std::vector<float> sums = floats.many(2 * (kMostFrames + kRoom));
            for (const bool ramped : {false, true}) {
                const char* what = ramped ? "ramped" : "steady";
                std::vector<float> expected = sums;
                std::vector<float> got = sums;
                if (ramped) {
                    portable.ramped(data.data(), run.base, run.advance, expected.data(), run.frames, run.gain0,
                                    run.gain1, run.increment0, run.increment1);
                    set->ramped(data.data(), run.base, run.advance, got.data(), run.frames, run.gain0, run.gain1,
                                run.increment0, run.increment1);
                } else {
                    portable.steady(data.data(), run.base, run.advance, expected.data(), run.frames, run.gain0, run.gain1);
                    set->steady(data.data(), run.base, run.advance, got.data(), run.frames, run.gain0, run.gain1);
                }
                expectSameFloats(expected, got, set->name, what, run.frames);
                if (set->planarSteady == nullptr) continue;

                // Planar, the same frames apart; the steady loop leaves out
                // an array given as null.
                for (int leftOut = 0; leftOut < (ramped ? 1 : 3); ++leftOut) {
                    std::vector<float> first(kMostFrames + kRoom), second(kMostFrames + kRoom);
                    for (size_t k = 0; k < first.size(); ++k) {
                        first[k] = sums[2 * k];
                        second[k] = sums[2 * k + 1];
                    }
                    std::vector<float> expectedFirst = first, expectedSecond = second;
                    for (int32_t k = 0; k < run.frames; ++k) {
                        if (leftOut != 1) expectedFirst[k] = expected[2 * k];
                        if (leftOut != 2) expectedSecond[k] = expected[2 * k + 1];
                    }
                    float* firstArray = leftOut == 1 ? nullptr : first.data();
                    float* secondArray = leftOut == 2 ? nullptr : second.data();
                    if (ramped) {
                        set->planarRamped(data.data(), run.base, run.advance, firstArray, secondArray, run.frames,
                                          run.gain0, run.gain1, run.increment0, run.increment1);
                    } else {
                        set->planarSteady(data.data(), run.base, run.advance, firstArray, secondArray, run.frames,
                                          run.gain0, run.gain1);
                    }
                    expectSameFloats(expectedFirst, first, set->name, what, run.frames);
                    expectSameFloats(expectedSecond, second, set->name, what, run.frames);
                }
            }
            if (HasFatalFailure()) return;
        }
    }
}

TEST(FrameLoops, EverySetSplitsMergesAndScansAsThePortableLoops) {
    const FrameLoops& portable = *portableFrameLoops();
    Floats floats(21);
    for (const FrameLoops* set : tramuxm_test::runnableLoopSets()) {
        for (int trial = 0; trial < 2000; ++trial) {
            const int32_t count = trial % (kMostFrames + 1);
            // Mostly plain sums, now and then one that a zero product changes.
            std::vector<float> frames(2 * (kMostFrames + kRoom));
            for (float& f : frames) f = floats.bits() % 24 ? static_cast<float>(floats.bits() % 1000) : floats.next();
            const bool sensitive = portable.zeroSensitive(frames.data(), 2 * count);
            ASSERT_EQ(set->zeroSensitive(frames.data(), 2 * count), sensitive) << set->name << ", " << count;
            if (set->split == nullptr) continue;

            const float untouched = 7.0f;
            std::vector<float> first(kMostFrames + kRoom, untouched), second(kMostFrames + kRoom, untouched);
            ASSERT_EQ(set->split(frames.data(), count, first.data(), second.data()), sensitive) << set->name;
            for (size_t k = 0; k < first.size(); ++k) {
                const bool in = static_cast<int32_t>(k) < count;
                ASSERT_EQ(bitsOf(first[k]), bitsOf(in ? frames[2 * k] : untouched)) << set->name << " split " << k;
                ASSERT_EQ(bitsOf(second[k]), bitsOf(in ? frames[2 * k + 1] : untouched)) << set->name << " split " << k;
            }
            for (const bool scale : {false, true}) {
                const float factor = 1.0f / 32767.0f;
                std::vector<float> merged(frames.size(), untouched);
                set->merge(first.data(), second.data(), count, merged.data(), scale, factor);
                for (size_t i = 0; i < merged.size(); ++i) {
                    const bool in = static_cast<int32_t>(i) < 2 * count;
                    const float expected = in ? (scale ? frames[i] * factor : frames[i]) : untouched;
                    ASSERT_EQ(bitsOf(merged[i]), bitsOf(expected)) << set->name << " merge " << i << " of " << count;
                }
            }
        }
    }
}

// The sample loops against the portable ones (which pcm_conversion_test
// checks against libsndfile): the same bytes, nothing written past the
// frames, and the floats cleared when asked.
TEST(FrameLoops, EverySetWritesThePortableSamples) {
    const FrameLoops& portable = *portableFrameLoops();
    Floats floats(31);
    for (const FrameLoops* set : tramuxm_test::runnableLoopSets()) {
        for (int trial = 0; trial < 1000; ++trial) {
            const size_t count = static_cast<size_t>(trial % (kMostFrames + 1));
            std::vector<float> frames(2 * (kMostFrames + kRoom));
            for (float& f : frames) {
                f = floats.bits() % 3 ? static_cast<float>(static_cast<int64_t>(floats.bits() % 5000) - 2500) / 2000.0f
                                      : floats.next();
            }
            for (const bool swapped : {false, true}) {
                for (const bool clear : {false, true}) {
                    for (const bool sixteen : {true, false}) {
                        const char* what = sixteen ? "pcm16" : "float32";
                        std::vector<float> expectedFrames = frames, gotFrames = frames;
                        std::vector<uint8_t> expected(8 * (kMostFrames + kRoom), 0xA5), got(expected);
                        const PcmFramesLoop reference = sixteen ? portable.pcm16 : portable.float32;
                        const PcmFramesLoop loop = sixteen ? set->pcm16 : set->float32;
                        reference(expectedFrames.data(), count, swapped, clear, expected.data());
                        loop(gotFrames.data(), count, swapped, clear, got.data());
                        ASSERT_EQ(got, expected) << set->name << " " << what << ", " << count << " frames";
                        expectSameFloats(expectedFrames, gotFrames, set->name, what, static_cast<int32_t>(count));
                    }
                }
            }
        }
    }
}

}  // namespace
