// Samples longer than one read chunk from streams that do not know their size:
// the reader grows the buffer as bytes arrive, and must end up with the same
// points, loop and spare points as a stream that knows its size, whether the
// stream holds the whole sample or ends inside a later chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

constexpr uint32_t kChunk = 1 << 16;  // points the reader asks for at first

// One instrument with one looping sample of `points` points, values from a
// simple formula so that every point differs from its neighbours.
std::vector<uint8_t> longSampleModule(bool sixteenBit, uint32_t points, uint32_t loopStart, uint32_t loopLength,
                                      size_t* dataStart) {
    XmModule m;
    m.channels = 1;
    m.patterns.push_back(XmPattern::empty(1));
    XmSample s;
    if (sixteenBit) {
        std::vector<int16_t> pcm(points);
        for (uint32_t i = 0; i < points; ++i) pcm[i] = int16_t(i * 7919u);
        s = XmSample::pcm16(pcm);
    } else {
        std::vector<int8_t> pcm(points);
        for (uint32_t i = 0; i < points; ++i) pcm[i] = int8_t(i * 37u);
        s = XmSample::pcm8(pcm);
    }
    s.loop(kXmForwardLoop, loopStart, loopLength);
    m.instruments.push_back(XmInstrument::withSample(s));
    std::vector<uint8_t> bytes = m.bytes();
    *dataStart = bytes.size() - s.data.size();
    return bytes;
}

int16_t expectedPoint(bool sixteenBit, uint32_t i) {
    return sixteenBit ? int16_t(i * 7919u) : int16_t(int8_t(i * 37u) * 256);
}

TEST(XmLongSamples, UnsizedStreamsReadEveryChunk) {
    const uint32_t points = 3 * kChunk + 17;
    const uint32_t loopStart = kChunk + 5;
    for (bool sixteenBit : {false, true}) {
        size_t dataStart = 0;
        const std::vector<uint8_t> whole = longSampleModule(sixteenBit, points, loopStart, points - loopStart, &dataStart);
        const size_t bytesPerPoint = sixteenBit ? 2 : 1;
        struct Cut {
            uint32_t pointsDelivered;
            size_t extraByte;  // a half-delivered 16-bit point
            const char* why;
        } cuts[] = {
            {points, 0, "the whole sample"},
            {kChunk, 0, "ends exactly after the first chunk"},
            {2 * kChunk + 3, 0, "ends inside the third chunk"},
            {2 * kChunk + 3, 1, "and a byte of the next point"},
            {kChunk + 2, 0, "ends before the loop start: no loop"},
        };
        for (const Cut& cut : cuts) {
            if (!sixteenBit && cut.extraByte != 0) continue;
            const size_t length = dataStart + cut.pointsDelivered * bytesPerPoint + cut.extraByte;
            const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(length));
            SongPtr sized = loadXm(bytes, nullptr, false, true);
            SongPtr unsized = loadXm(bytes, nullptr, false, false);
            ASSERT_TRUE(sized && unsized) << cut.why;
            const Sample& a = *sized->instruments[0].samples[0];
            const Sample& b = *unsized->instruments[0].samples[0];
            ASSERT_EQ(b.length, cut.pointsDelivered) << cut.why << ", 16-bit " << sixteenBit;
            ASSERT_EQ(a.length, b.length) << cut.why;
            EXPECT_EQ(a.loopStart, b.loopStart) << cut.why;
            EXPECT_EQ(a.loopLength, b.loopLength) << cut.why;
            EXPECT_EQ(a.loopMode, b.loopMode) << cut.why;
            const bool loops = cut.pointsDelivered > loopStart;
            EXPECT_EQ(b.loopMode, loops ? kLoopForward : kLoopNone) << cut.why;
            int mismatches = 0;
            for (uint32_t p = 0; p < b.length + kSampleSparePoints; ++p) {
                int16_t expected = p < b.length ? expectedPoint(sixteenBit, p) : 0;
                if (loops && p == b.length) expected = expectedPoint(sixteenBit, loopStart);  // guard point
                if (b.data[p] != expected || a.data[p] != expected) ++mismatches;
            }
            EXPECT_EQ(mismatches, 0) << cut.why << ", 16-bit " << sixteenBit;
        }
    }
}

}  // namespace
