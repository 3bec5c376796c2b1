// Sample data read in bulk: the reader reads a sample's bytes into its buffer
// (through its own read buffer, or straight from the stream for long reads)
// and widens and delta-decodes them there in one pass. Every length, every
// place the data starts, and a stream that ends anywhere inside a sample give
// the points that decoding the file's bytes one by one gives; the points the
// stream does not deliver are dropped, a half-delivered 16-bit point with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// Bytes that look like nothing in particular, the same on every run.
std::vector<uint8_t> noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

// The points that the first `points` points of a sample's file bytes stand
// for, decoded one at a time as the format describes it.
std::vector<int16_t> decodedOneByOne(const std::vector<uint8_t>& bytes, bool sixteenBit, bool deltas,
                                     size_t points) {
    std::vector<int16_t> out;
    uint16_t sum = 0;
    for (size_t i = 0; i < points; ++i) {
        uint16_t value = sixteenBit ? uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8) : uint16_t(int8_t(bytes[i]) * 256);
        sum = deltas ? uint16_t(sum + value) : value;
        out.push_back(int16_t(sum));
    }
    return out;
}

XmSample rawSample(bool sixteenBit, std::vector<uint8_t> bytes) {
    XmSample s;
    s.type = sixteenBit ? kXm16Bit : 0;
    s.data = std::move(bytes);
    return s;
}

// One instrument whose samples hold `bytes` each (no loops).
XmModule moduleOf(const std::vector<XmSample>& samples) {
    XmModule m;
    m.channels = 1;
    m.patterns.push_back(XmPattern::empty(1));
    XmInstrument instrument;
    instrument.samples = samples;
    m.instruments.push_back(instrument);
    return m;
}

// Where the first sample's data starts in moduleOf's bytes.
size_t firstDataOffset(const std::vector<XmSample>& samples) {
    XmModule m = moduleOf(samples);
    size_t data = 0;
    for (const XmSample& s : samples) data += s.data.size();
    return m.bytes().size() - data;
}

// Every point of a loaded sample, then its spare points (0 without a loop).
::testing::AssertionResult holds(const Sample& sample, const std::vector<int16_t>& points) {
    if (sample.length != points.size()) {
        return ::testing::AssertionFailure() << "length " << sample.length << ", expected " << points.size();
    }
    if (points.empty()) {
        if (sample.data != nullptr) return ::testing::AssertionFailure() << "data without points";
        return ::testing::AssertionSuccess();
    }
    for (size_t i = 0; i < points.size(); ++i) {
        if (sample.data[i] != points[i]) {
            return ::testing::AssertionFailure() << "point " << i << " is " << sample.data[i] << ", expected " << points[i];
        }
    }
    for (uint32_t i = 0; i < kSampleSparePoints; ++i) {
        if (sample.data[sample.length + i] != 0) return ::testing::AssertionFailure() << "spare point " << i;
    }
    return ::testing::AssertionSuccess();
}

// Lengths around the reader's 8 KiB read buffer, one after the other in one
// instrument, so that data starts at every kind of place: inside the buffer,
// at its end, beyond it, and runs across its end into a direct read; and
// around the 8 and 16 points decoded at a time.
const size_t kLengths[] = {1, 2, 7, 8191, 8192, 8193, 3, 16385, 40000, 5, 15, 16, 17, 33, 8, 9};

TEST(XmSampleData, EveryLengthAndStartGivesThePointsOfTheFilesBytes) {
    for (bool sixteenBit : {false, true}) {
        std::vector<XmSample> samples;
        uint32_t seed = 1;
        for (size_t points : kLengths) samples.push_back(rawSample(sixteenBit, noise(points * (sixteenBit ? 2 : 1), seed++)));
        const std::vector<uint8_t> bytes = moduleOf(samples).bytes();
        for (bool samplesDecoded : {false, true}) {
            for (bool reportSize : {true, false}) {
                SCOPED_TRACE(std::string(sixteenBit ? "16-bit" : "8-bit") + (samplesDecoded ? ", decoded" : ", deltas") +
                             (reportSize ? ", size known" : ", size unknown"));
                SongPtr song = loadXm(bytes, nullptr, samplesDecoded, reportSize);
                ASSERT_TRUE(song);
                const Instrument& instrument = song->instruments[0];
                ASSERT_EQ(instrument.sampleCount, int(samples.size()));
                for (size_t j = 0; j < samples.size(); ++j) {
                    EXPECT_TRUE(holds(*instrument.samples[j],
                                      decodedOneByOne(samples[j].data, sixteenBit, !samplesDecoded, kLengths[j])))
                        << "sample " << j << " of " << kLengths[j] << " points";
                    EXPECT_EQ(instrument.samples[j]->bits, 16);
                }
            }
        }
    }
}

// A source that reports more bytes than it holds (VectorSource's promised
// size): the reader sizes a sample's buffer for what the size promises, gets
// fewer bytes, and keeps only the points that arrived.

TEST(XmSampleData, AStreamEndingInsideASampleKeepsThePointsThatArrived) {
    for (bool sixteenBit : {false, true}) {
        const size_t bytesPerPoint = sixteenBit ? 2 : 1;
        // A short sample first, so that the long one's data starts inside the
        // read buffer and runs on into a direct read; a third one after it.
        const std::vector<XmSample> samples = {rawSample(sixteenBit, noise(5 * bytesPerPoint, 7)),
                                               rawSample(sixteenBit, noise(30000 * bytesPerPoint, 8)),
                                               rawSample(sixteenBit, noise(100 * bytesPerPoint, 9))};
        const std::vector<uint8_t> whole = moduleOf(samples).bytes();
        const size_t start = firstDataOffset(samples) + 5 * bytesPerPoint;  // the long sample's data
        struct Cut {
            size_t bytes;  // of the long sample's data that the stream holds
            const char* why;
        } cuts[] = {
            {0, "none of it"},
            {1, "one byte"},
            {200, "inside the read buffer"},
            {8192 - start % 8192, "up to the read buffer's end"},
            {12345, "inside the direct read"},
            {30000 * bytesPerPoint - 1, "all but its last byte"},
        };
        for (const Cut& cut : cuts) {
            const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(start + cut.bytes));
            const size_t points = cut.bytes / bytesPerPoint;  // a half-delivered point is dropped
            const std::vector<int16_t> expected = decodedOneByOne(samples[1].data, sixteenBit, true, points);
            SCOPED_TRACE(std::string(sixteenBit ? "16-bit, " : "8-bit, ") + cut.why);
            for (bool reportSize : {true, false}) {
                SongPtr song = loadXm(bytes, nullptr, false, reportSize);
                ASSERT_TRUE(song) << "size known " << reportSize;
                const Instrument& instrument = song->instruments[0];
                EXPECT_TRUE(holds(*instrument.samples[0], decodedOneByOne(samples[0].data, sixteenBit, true, 5)));
                EXPECT_TRUE(holds(*instrument.samples[1], expected)) << "size known " << reportSize;
                EXPECT_EQ(instrument.samples[1]->loopLength, points) << "does not loop";
                EXPECT_TRUE(holds(*instrument.samples[2], {})) << "nothing of the last sample arrived";
            }
            VectorSource promising(bytes, true, whole.size());
            SongPtr song(loadModule(promising));
            ASSERT_TRUE(song) << "a stream promising the whole file";
            EXPECT_TRUE(holds(*song->instruments[0].samples[1], expected)) << "a stream promising the whole file";
            EXPECT_TRUE(holds(*song->instruments[0].samples[2], {}));
        }
    }
}

}  // namespace
