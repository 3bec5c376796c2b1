// Every loop set against the portable one, loop by loop: the same floats and
// bytes to the bit, over runs of every length up to a few vector steps (so
// that every tail is taken), forward and backward steps, steps of 0 and of
// several points (around the limits of the AVX-512 loops' windows), gains
// of every magnitude, zero gains and sums holding -0.0 and NaNs, no float
// touched outside the run and no point read outside it. The mixer-level
// tests (fast_path_test.cpp) check the same sets on whole voices and modules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "mixer/voice_kernels.h"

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

// Mixes one run with every loop of a set (steady and ramped, interleaved and
// planar, the planar steady loop with each array left out in turn) and with
// the portable loops, from the same sums: the same floats to the bit, and
// none touched past the run. `sums` holds kMostFrames + kRoom frames.
void expectSetMixesTheRunAsThePortableLoops(const FrameLoops& set, const int16_t* data, const FrameRun& run,
                                             const std::vector<float>& sums) {
    const FrameLoops& portable = *portableFrameLoops();
    for (const bool ramped : {false, true}) {
        const char* what = ramped ? "ramped" : "steady";
        std::vector<float> expected = sums;
        std::vector<float> got = sums;
        if (ramped) {
            portable.ramped(data, run.base, run.advance, expected.data(), run.frames, run.gain0, run.gain1,
                            run.increment0, run.increment1);
            set.ramped(data, run.base, run.advance, got.data(), run.frames, run.gain0, run.gain1, run.increment0,
                       run.increment1);
        } else {
            portable.steady(data, run.base, run.advance, expected.data(), run.frames, run.gain0, run.gain1);
            set.steady(data, run.base, run.advance, got.data(), run.frames, run.gain0, run.gain1);
        }
        expectSameFloats(expected, got, set.name, what, run.frames);
        if (set.planarSteady == nullptr) continue;

        // Planar, the same frames apart; the steady loop leaves out an array
        // given as null.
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
                set.planarRamped(data, run.base, run.advance, firstArray, secondArray, run.frames, run.gain0,
                                 run.gain1, run.increment0, run.increment1);
            } else {
                set.planarSteady(data, run.base, run.advance, firstArray, secondArray, run.frames, run.gain0,
                                 run.gain1);
            }
            expectSameFloats(expectedFirst, first, set.name, what, run.frames);
            expectSameFloats(expectedSecond, second, set.name, what, run.frames);
        }
    }
}

TEST(FrameLoops, EverySetMixesThePortableFrames) {
    std::mt19937_64 rng(11);
    std::vector<int16_t> data(70000);
    for (int16_t& point : data) point = static_cast<int16_t>(rng());
    Floats floats(12);
    for (const FrameLoops* set : frameLoopSets()) {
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

            expectSetMixesTheRunAsThePortableLoops(*set, data.data(), run, floats.many(2 * (kMostFrames + kRoom)));
            if (HasFatalFailure()) return;
        }
    }
}

// Points that a run may read, and nothing more: the points from the lowest
// one that a frame reads to the highest (the second of a pair), with an
// unreadable page right after the last one (or, placed the other way, right
// before the first), so that a loop reading any point past them faults.
class GuardedPoints {
public:
    GuardedPoints() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = 4 * page_;  // a guard page, two pages of points, a guard page
        void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(mapped);
        if (mprotect(base_, page_, PROT_NONE) != 0 || mprotect(base_ + 3 * page_, page_, PROT_NONE) != 0) {
            munmap(base_, size_);
            base_ = nullptr;
        }
    }
    GuardedPoints(const GuardedPoints&) = delete;
    GuardedPoints& operator=(const GuardedPoints&) = delete;
    ~GuardedPoints() {
        if (base_ != nullptr) munmap(base_, size_);
    }

    bool ok() const { return base_ != nullptr; }
    size_t capacity() const { return page_; }  // points between the guard pages (two pages of them)

    // The data pointer of a run that reads points lowest..highest, placed
    // so that `highest` is the last readable point (atEnd) or `lowest` the
    // first; the readable points get random values.
    const int16_t* place(uint32_t lowest, uint32_t highest, bool atEnd, std::mt19937_64& rng) {
        int16_t* readable = reinterpret_cast<int16_t*>(base_ + page_);
        // The points before `lowest` lie in the guard page before (or
        // before the mapping: the pointer is only used with indices from
        // `lowest` on).
        int16_t* data = atEnd ? readable + capacity() - 1 - highest : readable - lowest;
        for (uint32_t i = lowest; i <= highest; ++i) data[i] = static_cast<int16_t>(rng());
        return data;
    }

private:
    uint8_t* base_ = nullptr;
    size_t page_ = 0;
    size_t size_ = 0;
};

// The steps at the edges of the AVX-512 loops' windows
// (voice_mixer_avx512.cpp): two groups of eight frames from one window up to
// 2 points per frame, one group up to 30/7 points; the others load their
// pairs one by one. Every set must give the portable floats around them, and
// read no point past a run's first and last ones.
TEST(FrameLoops, RunsAtTheEdgesOfTheirPointsAndOfTheWindowsReadOnlyTheirPoints) {
    GuardedPoints points;
    if (!points.ok()) GTEST_SKIP() << "no guard pages here";
    const uint64_t twoGroups = uint64_t{2} << 32;
    const uint64_t oneGroup = (uint64_t{30} << 32) / 7;
    const uint64_t advances[] = {0,
                                 2,
                                 uint64_t{1} << 31,
                                 (uint64_t{1} << 32) - 2,
                                 uint64_t{1} << 32,
                                 twoGroups - 2,
                                 twoGroups,
                                 twoGroups + 2,
                                 oneGroup & ~uint64_t{1},
                                 (oneGroup & ~uint64_t{1}) + 2,
                                 uint64_t{5} << 32,
                                 (uint64_t{3} << 32) | 0x9E3779B8u};
    const uint64_t fractions[] = {0, 0xFFFFFFFEu, 0x80000000u, 0x12345678u};
    std::mt19937_64 rng(41);
    Floats floats(42);
    for (const FrameLoops* set : frameLoopSets()) {
        for (const uint64_t step : advances) {
            for (const bool backward : {false, true}) {
                for (const uint64_t fraction : fractions) {
                    for (int32_t frames = 1; frames <= kMostFrames; ++frames) {
                        FrameRun run{};
                        run.frames = frames;
                        run.advance = backward ? 0 - step : step;
                        // Backward runs start far enough up for their last frame.
                        const uint64_t whole = backward ? ((step * uint64_t(frames)) >> 32) + 8 : frames % 5;
                        run.base = whole << 32 | fraction;
                        uint32_t lowest = 0xFFFFFFFFu, highest = 0;
                        for (int32_t k = 0; k < frames; ++k) {
                            const uint32_t at = static_cast<uint32_t>((run.base + uint64_t(k) * run.advance) >> 32);
                            lowest = std::min(lowest, at);
                            highest = std::max(highest, at + 1);
                        }
                        ASSERT_LT(highest, points.capacity());
                        auto ratio = [&](int below, float over) {
                            const int value = static_cast<int>(rng() % 512) - below;
                            return static_cast<double>(static_cast<float>(value) / over);
                        };
                        run.gain0 = ratio(0, 511.0f);
                        run.gain1 = frames % 3 ? ratio(0, 511.0f) : 0.0;
                        run.increment0 = ratio(256, 32768.0f);
                        run.increment1 = ratio(256, 65536.0f);
                        for (const bool atEnd : {true, false}) {
                            SCOPED_TRACE(testing::Message() << "step " << step << (backward ? " backward" : "")
                                                            << ", fraction " << fraction << ", "
                                                            << (atEnd ? "last" : "first") << " point at the guard");
                            const int16_t* data = points.place(lowest, highest, atEnd, rng);
                            expectSetMixesTheRunAsThePortableLoops(*set, data, run,
                                                                   floats.many(2 * (kMostFrames + kRoom)));
                            if (HasFatalFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

// A run whose positions wrap past 2^64: its whole parts go from near 2^32
// back to 0, and every set reads the points the portable loops read there
// (data[0xFFFFFFFF] and the one after it, 2^32 points from data, then data[0]
// and on). Only the points around both ends are mapped.
TEST(FrameLoops, RunsWrappingPastTheLastPositionReadThePortablePoints) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "2^32 points need a 64-bit address space";
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pagePoints = page / sizeof(int16_t);
    const size_t size = static_cast<size_t>(((uint64_t{1} << 32) + 2 * pagePoints) * sizeof(int16_t));
    void* mapped = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) GTEST_SKIP() << "no room for 2^32 points here";
    struct Unmap {
        void* at;
        size_t size;
        ~Unmap() { munmap(at, size); }
    } unmap{mapped, size};
    int16_t* data = static_cast<int16_t*>(mapped);
    // A page of points from data on, and a page below 2^32 points from it and one above.
    int16_t* high = data + static_cast<size_t>((uint64_t{1} << 32) - pagePoints);
    if (mprotect(data, page, PROT_READ | PROT_WRITE) != 0 || mprotect(high, 2 * page, PROT_READ | PROT_WRITE) != 0) {
        GTEST_SKIP() << "cannot map the ends";
    }
    std::mt19937_64 rng(61);
    for (size_t i = 0; i < pagePoints; ++i) data[i] = static_cast<int16_t>(rng());
    for (size_t i = 0; i < 2 * pagePoints; ++i) high[i] = static_cast<int16_t>(rng());
    Floats floats(62);
    const uint64_t steps[] = {uint64_t{1} << 31, (uint64_t{1} << 32) + 0x1234, uint64_t{3} << 32, uint64_t{6} << 32};
    for (const FrameLoops* set : frameLoopSets()) {
        for (const uint64_t step : steps) {
            for (const uint64_t below : {0, 1, 3, 10}) {
                for (int32_t frames = 1; frames <= kMostFrames; ++frames) {
                    FrameRun run{};
                    run.frames = frames;
                    run.base = (uint64_t{0xFFFFFFFF} - below) << 32 | 0xFFFFFFFEu;
                    run.advance = step;
                    run.gain0 = 0.75;
                    run.gain1 = 0.25;
                    run.increment0 = 0x1p-12;
                    run.increment1 = -0x1p-13;
                    SCOPED_TRACE(testing::Message() << "step " << step << ", " << below << " below the last");
                    expectSetMixesTheRunAsThePortableLoops(*set, data, run, floats.many(2 * (kMostFrames + kRoom)));
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The AVX-512 loops multiply by the gains times 2^-31, exact for gains from
// 2^-991 on (and 0, infinities and NaNs), and go frame by frame for the
// others: gains and increments of every magnitude give the portable floats.
TEST(FrameLoops, GainsOfEveryMagnitudeMixThePortableFrames) {
    std::mt19937_64 rng(51);
    std::vector<int16_t> data(4000);
    for (int16_t& point : data) point = static_cast<int16_t>(rng());
    data[100] = 0;  // a point of 0, whose product with an infinity is a NaN
    data[101] = 0;
    const double inf = std::numeric_limits<double>::infinity();
    const double gains[] = {0.0,    -0.0,       0.5,      0x1p-991,  0x1p-992, -0x1p-991,
                            -0x1.8p-992, 1e-300, -0x1p-1060, 4.9e-324, -4.9e-324, 1e300,
                            inf,    -inf,       std::numeric_limits<double>::quiet_NaN()};
    Floats floats(52);
    for (const FrameLoops* set : frameLoopSets()) {
        for (const double gain : gains) {
            for (const double other : {0.25, gain}) {
                for (const double increment : {0.0, 0x1p-20, gain}) {
                    FrameRun run{};
                    run.frames = 37;
                    run.base = uint64_t{99} << 32 | 0x40000000u;
                    run.advance = rng() % 2 ? (uint64_t{1} << 32) + 0x2468A : uint64_t{7} << 32;
                    run.gain0 = gain;
                    run.gain1 = other;
                    run.increment0 = increment;
                    run.increment1 = -0x1p-24;
                    SCOPED_TRACE(testing::Message() << "gain " << gain << ", other " << other << ", increment "
                                                    << increment);
                    // Plain sums, so that only the products make NaNs, and
                    // zeros, to which the tiniest products give their sign.
                    std::vector<float> sums(2 * (kMostFrames + kRoom));
                    for (float& sum : sums) {
                        sum = rng() % 2 ? 0.0f : static_cast<float>(static_cast<int>(rng() % 2001) - 1000);
                    }
                    expectSetMixesTheRunAsThePortableLoops(*set, data.data(), run, sums);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(FrameLoops, EverySetSplitsMergesAndScansAsThePortableLoops) {
    const FrameLoops& portable = *portableFrameLoops();
    Floats floats(21);
    for (const FrameLoops* set : frameLoopSets()) {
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
    for (const FrameLoops* set : frameLoopSets()) {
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
