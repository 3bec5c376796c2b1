// Streams that end early: cut anywhere before the first sample data the module
// is refused; from there on it loads, with the samples cut where the stream
// ends and every later header read as zeros. Streams that know their size and
// streams that do not give the same songs, also for samples longer than the
// reader's first chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

struct CutModule {
    std::vector<uint8_t> bytes;
    size_t firstSampleData;  // offset of the first byte of sample data
    size_t lastRead;         // end of the last byte read before it
};

// One pattern; instrument 1 with an empty sample, an 8-bit looped sample of 10
// points and a 16-bit sample of 6 points; instrument 2 with one 8-bit sample.
CutModule cutModule() {
    XmModule m;
    m.channels = 2;
    m.patterns.push_back(XmPattern::fromCells(4, 2, {{0, 0, {49, 1, 0x40, 0x0C, 0x20}}, {3, 1, {97}}}));
    XmInstrument a;
    a.volumeEnvelope.points = {{0, 64}, {8, 0}};
    a.volumeEnvelope.flags = 1;
    XmSample empty;
    XmSample looped = XmSample::pcm8({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    looped.loop(kXmForwardLoop, 4, 4);
    a.samples = {empty, looped, XmSample::pcm16({1000, -2000, 3000, -4000, 5000, -6000})};
    XmInstrument b = XmInstrument::withSample(XmSample::pcm8({5, 6, 7}));
    b.fadeout = 0x100;
    m.instruments = {a, b};

    XmModule headersOnly = m;
    headersOnly.instruments.clear();
    CutModule cut;
    cut.bytes = m.bytes();
    cut.firstSampleData = headersOnly.bytes().size() + 263 + 3 * 40;
    cut.lastRead = cut.firstSampleData - 23;  // the last sample name cannot refuse the module
    return cut;
}

std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length));
}

TEST(XmTruncation, RefusedWhenCutAnywhereBeforeTheFirstSampleData) {
    const CutModule m = cutModule();
    for (bool reportSize : {true, false}) {
        for (size_t length = 0; length < m.lastRead; ++length) {
            XmLoadStatus status = kXmOk;
            SongPtr song = loadXm(prefix(m.bytes, length), &status, false, reportSize);
            EXPECT_FALSE(song) << length << " bytes";
            EXPECT_EQ(status, kXmTruncated) << length << " bytes, size known " << reportSize;
        }
    }
}

TEST(XmTruncation, EndingWhereTheSampleDataStartsLoads) {
    const CutModule m = cutModule();
    // Also when it ends inside the last sample's name, which only describes it.
    for (size_t length : {m.firstSampleData, m.lastRead}) {
        XmLoadStatus status = kXmTruncated;
        SongPtr song = loadXm(prefix(m.bytes, length), &status);
        ASSERT_TRUE(song) << length;
        EXPECT_EQ(status, kXmOk);
        ASSERT_EQ(song->instrumentCount, 2);
        const Instrument& a = song->instruments[0];
        EXPECT_EQ(a.sampleCount, 3);
        EXPECT_EQ(a.volumeEnvelopeFlags, 1) << "the headers were all there";
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(a.samples[s]->length, 0u) << s;
            EXPECT_EQ(a.samples[s]->data, nullptr) << s;
            EXPECT_EQ(a.samples[s]->loopMode, kLoopNone) << s;
        }
        const Instrument& b = song->instruments[1];
        EXPECT_EQ(b.sampleCount, 0) << "read from zeros";
        EXPECT_EQ(b.fadeout, 0);
        for (Sample* slot : b.samples) EXPECT_EQ(slot, &emptySample);
    }
}

TEST(XmTruncation, SampleCutShortKeepsTheDeliveredPoints) {
    const CutModule m = cutModule();
    const size_t looped = m.firstSampleData;
    const size_t sixteen = looped + 10;
    struct Case {
        size_t length;
        uint32_t loopedLength, loopStart, loopLength;
        uint8_t loopMode;
        uint32_t sixteenLength;
        const char* why;
    } cases[] = {
        {looped + 3, 3, 0, 3, kLoopNone, 0, "the loop start is gone: no loop"},
        {looped + 6, 6, 4, 2, kLoopForward, 0, "the loop is cut at the new end"},
        {looped + 9, 9, 4, 4, kLoopForward, 0, "the loop is whole"},
        {sixteen + 5, 10, 4, 4, kLoopForward, 2, "a half-delivered 16-bit point is dropped"},
        {sixteen + 12, 10, 4, 4, kLoopForward, 6, "all of instrument 1"},
    };
    for (const Case& c : cases) {
        for (bool reportSize : {true, false}) {
            SongPtr song = loadXm(prefix(m.bytes, c.length), nullptr, false, reportSize);
            ASSERT_TRUE(song) << c.why;
            const Instrument& a = song->instruments[0];
            const Sample& s = *a.samples[1];
            EXPECT_EQ(s.length, c.loopedLength) << c.why;
            EXPECT_EQ(s.loopStart, c.loopStart) << c.why;
            EXPECT_EQ(s.loopLength, c.loopLength) << c.why;
            EXPECT_EQ(s.loopMode, c.loopMode) << c.why;
            for (uint32_t p = 0; p < s.length; ++p) {
                int16_t expected = int16_t((p + 1) * 10 * 256);
                if (c.loopMode == kLoopForward && p == s.loopStart + s.loopLength) expected = 50 * 256;
                EXPECT_EQ(s.data[p], expected) << c.why << ", point " << p;
            }
            int16_t guard = c.loopMode == kLoopForward && s.loopStart + s.loopLength == s.length ? 50 * 256 : 0;
            EXPECT_EQ(s.data[s.length], guard) << c.why;
            EXPECT_EQ(s.data[s.length + 7], 0) << c.why;
            const Sample& t = *a.samples[2];
            EXPECT_EQ(t.length, c.sixteenLength) << c.why;
            if (t.length >= 2) {
                EXPECT_EQ(t.data[0], 1000);
                EXPECT_EQ(t.data[1], -2000);
            }
            EXPECT_EQ(song->instruments[1].sampleCount, 0) << c.why;
        }
    }
}

TEST(XmTruncation, StreamsWithAndWithoutASizeGiveTheSameSongs) {
    const CutModule m = cutModule();
    for (size_t length = m.firstSampleData; length <= m.bytes.size(); ++length) {
        SongPtr sized = loadXm(prefix(m.bytes, length), nullptr, false, true);
        SongPtr unsized = loadXm(prefix(m.bytes, length), nullptr, false, false);
        ASSERT_TRUE(sized && unsized) << length;
        for (int i = 0; i < 2; ++i) {
            const Instrument& x = sized->instruments[i];
            const Instrument& y = unsized->instruments[i];
            ASSERT_EQ(x.sampleCount, y.sampleCount) << length;
            for (int s = 0; s < x.sampleCount; ++s) {
                ASSERT_EQ(x.samples[s]->length, y.samples[s]->length) << length;
                EXPECT_EQ(x.samples[s]->loopLength, y.samples[s]->loopLength) << length;
                if (x.samples[s]->length == 0) continue;
                for (uint32_t p = 0; p < x.samples[s]->length + kSampleSparePoints; ++p) {
                    EXPECT_EQ(x.samples[s]->data[p], y.samples[s]->data[p]) << length;
                }
            }
        }
    }
    SongPtr whole = loadXm(m.bytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->instruments[1].samples[0]->data[2], 7 * 256);
    EXPECT_EQ(whole->instruments[1].fadeout, 0x200);
}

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

// A sample longer than the reader's first chunk, from a stream that does not
// know its size: the reader grows its buffer as the bytes arrive and ends up
// with the same points, loop and spare points as from a stream that knows its
// size, whether the stream holds the whole sample or ends inside a later chunk.
TEST(XmTruncation, LongSamplesFromStreamsWithoutASizeAreReadChunkByChunk) {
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
            const std::vector<uint8_t> bytes = prefix(whole, length);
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

TEST(XmTruncation, ASampleLongerThanTheStreamHoldsOnlyWhatArrives) {
    XmModule m;
    m.patterns.push_back(XmPattern::empty(1));
    XmSample s;
    s.data.assign(100, 1);
    s.length = 0x30000000;  // far beyond the file
    m.instruments.push_back(XmInstrument::withSample(s));
    for (bool reportSize : {true, false}) {
        SongPtr song = loadXm(m.bytes(), nullptr, false, reportSize);
        ASSERT_TRUE(song);
        const Sample& r = *song->instruments[0].samples[0];
        EXPECT_EQ(r.length, 100u);
        EXPECT_EQ(r.loopLength, 100u);
        EXPECT_EQ(r.data[99], 100 * 256) << "delta-decoded ones";
    }
}

TEST(XmTruncation, AnEmptySampleDoesNotStartTheSampleData) {
    // Instrument 1's only sample has length 0, so the stream ending inside
    // instrument 2's header is still before any sample data.
    XmModule m;
    m.patterns.push_back(XmPattern::empty(1));
    m.instruments = {XmInstrument::withSample(XmSample{}), XmInstrument::withSample(XmSample::pcm8({1}))};
    std::vector<uint8_t> bytes = m.bytes();
    bytes.resize(bytes.size() - 30);  // inside the sample header's first 17 bytes
    XmLoadStatus status = kXmOk;
    EXPECT_FALSE(loadXm(bytes, &status));
    EXPECT_EQ(status, kXmTruncated);
}

TEST(XmTruncation, OffsetsFromTheFileDoNotWrap) {
    // 60 + 0xFFFFFFF0 wraps to 44 in 32 bits, inside the header, which would
    // read as a pattern; unwrapped it lies beyond the end.
    XmModule m;
    m.patterns.push_back(XmPattern::empty(1));
    m.headerSizeField = 0xFFFFFFF0;
    XmLoadStatus status = kXmOk;
    EXPECT_FALSE(loadXm(m.bytes(), &status));
    EXPECT_EQ(status, kXmTruncated);
}

TEST(XmTruncation, APatternLongerThanTheStreamIsRefused) {
    XmModule m;
    m.channels = 32;
    XmPattern big = XmPattern::raw(65535, {0x80, 0x80});
    m.patterns.push_back(big);
    for (bool reportSize : {true, false}) {
        XmLoadStatus status = kXmOk;
        EXPECT_FALSE(loadXm(m.bytes(), &status, false, reportSize));
        EXPECT_EQ(status, kXmTruncated);
    }
}

}  // namespace
