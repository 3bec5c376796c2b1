// The engine's constant tables (engine/tables.cpp, written by
// scripts/make-tables.py from correctly rounded values) against the formulas
// they replace, evaluated with this platform's libm: over every argument the
// engine can meet, the truncated values agree, so a table entry whose exact
// value differs from the libm's by an ulp changes nothing the engine keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/arithmetic.h"
#include "engine/channel_steps.h"
#include "engine/engine.h"
#include "engine/tables.h"

using namespace engine_internal;

namespace {

double floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t truncSaturated(double value) {
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

int32_t libmLinearFrequency(int32_t exponentPeriods) {
    return truncSaturated(8363 * std::pow(2.0, exponentPeriods * floatFromBits(0x3AAAAAABu)));
}

int32_t libmAmigaPeriod(int32_t note, int32_t finetune) {
    auto periodAt = [](int32_t semitonesBelowTop) {
        return truncSaturated(13.375 * std::pow(2.0, semitonesBelowTop * floatFromBits(0x3DAAAAABu)));
    };
    // The engine's wrapping int32 steps, as amigaPeriod takes them.
    const int32_t p0 = periodAt(132 - note);
    if (finetune < 0 && note != 0) return add32(p0, mul32(sub32(p0, periodAt(133 - note)), finetune) / 128);
    return add32(p0, mul32(sub32(p0, periodAt(131 - note)), finetune) / -128);
}

int32_t engineLinearFrequency(int32_t exponentPeriods) {
    FrequencyMemo memo{};
    workOutLinearFrequency(memo, exponentPeriods);
    return memo.frequency;
}

}  // namespace

TEST(Tables, SinesAreTheLibmSinesTruncatedAtEveryPhase) {
    for (int phase = -128; phase < 128; ++phase) {
        const int expected = static_cast<int>(std::fabs(std::sin(2 * phase * 0.049087375)) * 256);
        ASSERT_EQ(engine_tables::kVibratoSine[static_cast<uint8_t>(phase)], expected) << "vibrato phase " << phase;
    }
    for (int phase = 0; phase < 256; ++phase) {
        const int expected = static_cast<int>(std::sin(phase * static_cast<double>(0.024543688f)) * 64);
        ASSERT_EQ(engine_tables::kAutoVibratoSine[phase], expected) << "auto-vibrato phase " << phase;
    }
}

TEST(Tables, LinearFrequenciesAreTheLibmPowersTruncatedForEveryExponent) {
    // The table's span and well beyond it on both sides, where the frequency
    // is 0 or saturated; then the ends of the int32 range.
    std::vector<int32_t> exponents;
    for (int32_t n = engine_tables::kLinearFrequencyFirst - 5000; n <= engine_tables::kLinearFrequencyLast + 5000; ++n) {
        exponents.push_back(n);
    }
    for (int32_t n : {INT32_MIN, INT32_MIN + 1, -1000000, 1000000, INT32_MAX - 1, INT32_MAX}) exponents.push_back(n);
    for (int32_t n : exponents) ASSERT_EQ(engineLinearFrequency(n), libmLinearFrequency(n)) << "exponent " << n;
    EXPECT_EQ(engineLinearFrequency(0), 8363);
    EXPECT_EQ(engineLinearFrequency(768), 16726) << "an octave up lands a hair above 2 x 8363";
    EXPECT_EQ(engineLinearFrequency(engine_tables::kLinearFrequencyFirst - 1), 0);
    EXPECT_EQ(engineLinearFrequency(engine_tables::kLinearFrequencyLast + 1), INT32_MAX);
}

TEST(Tables, AmigaPeriodsAreTheLibmPowersTruncatedForEveryNoteAndFinetune) {
    // Notes beyond both ends of the table (arpeggio takes a note up to 270).
    for (int32_t note = -500; note <= 700; ++note) {
        for (int32_t finetune = -128; finetune < 128; ++finetune) {
            ASSERT_EQ(amigaPeriod(note, finetune), libmAmigaPeriod(note, finetune))
                << "note " << note << " finetune " << finetune;
        }
    }
    EXPECT_EQ(amigaPeriod(0, 0), 27392);
    EXPECT_EQ(amigaPeriod(48, 0), 1712);
}
