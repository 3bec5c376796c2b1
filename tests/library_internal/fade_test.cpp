// The fade's gain comes from basic operations only (library/fade_coefficients.h),
// so that a fade renders the same bits everywhere; here it is held to the
// raised cosine 0.5 * (1 + cos(pi * into / frames)) that it computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "library/player.h"

using library_internal::fadeGain;

TEST(FadeGain, IsTheRaisedCosineFromOneToNothing) {
    const double pi = 3.14159265358979323846;
    for (int64_t frames : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{441}, int64_t{66150}, int64_t{3175200000}}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(fadeGain(0, frames), 1.0) << "the fade's first frame is untouched";
        EXPECT_EQ(fadeGain(frames, frames), 0.0);
        EXPECT_EQ(fadeGain(frames + 12345, frames), 0.0);
        const int64_t stride = frames > 100000 ? frames / 99991 : 1;
        double previous = 1.0;
        for (int64_t into = 0; into < frames; into += stride) {
            const double gain = fadeGain(into, frames);
            const double cosine = 0.5 * (1.0 + std::cos(pi * static_cast<double>(into) / static_cast<double>(frames)));
            ASSERT_NEAR(gain, cosine, 1e-15) << into;
            ASSERT_LE(gain, previous) << into;
            ASSERT_NEAR(gain + fadeGain(frames - into, frames), 1.0, 1e-15) << into;
            previous = gain;
        }
    }
}
