// The plug-in reads modules through its host's streams, adapted to a byte
// source: songs read through a host stream are those read from the bytes
// (whether the stream tells its size or not), and nothing beyond a host
// stream's signed 32-bit offsets is asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "module/loader.h"
#include "player/host_stream_source.h"
#include "support/byte_stream.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// One instrument with an 8-bit and a 16-bit sample, so the cuts made below also fall inside both
// kinds of sample data.
std::vector<uint8_t> twoSampleModule() {
    XmModule m;
    m.channels = 2;
    m.patterns.push_back(XmPattern::fromCells(4, 2, {{0, 0, {49, 1, 0x40, 0x0C, 0x20}}}));
    XmInstrument a = XmInstrument::withSample(XmSample::pcm8({10, 20, 30, 40, 50, 60, 70, 80}));
    a.samples.push_back(XmSample::pcm16({1000, -2000, 3000, -4000}));
    m.instruments = {a};
    return m.bytes();
}

// The counts are asserted before anything is indexed by them. A failed ASSERT leaves only this
// helper, and the printed length tells which cut failed.
void expectSameSamples(const Song& a, const Song& b, size_t length) {
    ASSERT_EQ(a.instrumentCount, b.instrumentCount) << length;
    for (int i = 0; i < a.instrumentCount; ++i) {
        ASSERT_EQ(a.instruments[i].sampleCount, b.instruments[i].sampleCount) << length;
        for (int s = 0; s < a.instruments[i].sampleCount; ++s) {
            const Sample& x = *a.instruments[i].samples[s];
            const Sample& y = *b.instruments[i].samples[s];
            ASSERT_EQ(x.length, y.length) << length;
            if (x.length == 0) continue;
            // The spare points stored after the last one are compared too, so the padding must
            // match as well as the sound.
            EXPECT_EQ(std::memcmp(x.data, y.data, (x.length + kSampleSparePoints) * sizeof(int16_t)), 0) << length;
        }
    }
}

TEST(HostStreamSource, ReadsTheSongsTheBytesHoldAtEveryLength) {
    const std::vector<uint8_t> whole = twoSampleModule();
    for (size_t length = 0; length <= whole.size(); ++length) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(length));
        for (bool reportSize : {true, false}) {
            LoadStatus direct = kLoadOk, hosted = kLoadOk;
            SongPtr fromBytes = loadXm(bytes, &direct, false, reportSize);
            VectorStream stream(bytes, reportSize);
            HostStreamSource source(stream);
            SongPtr fromStream(loadModule(source, &hosted));
            // This must stop the test on a mismatch: the next lines test only fromBytes before
            // they dereference both songs.
            ASSERT_EQ(bool(fromBytes), bool(fromStream)) << length;
            EXPECT_EQ(direct, hosted) << length;
            if (fromBytes) expectSameSamples(*fromBytes, *fromStream, length);
        }
    }
}

TEST(HostStreamSource, NothingLiesBeyondTheStreamsOffsets) {
    VectorStream stream(std::vector<uint8_t>(16, 1));
    HostStreamSource source(stream);
    EXPECT_EQ(source.size(), 16u);
    uint8_t byte = 0;
    // The cast comes before the addition, as INT32_MAX + 1 would overflow an int. The sum,
    // 2147483648, is the first offset a signed 32-bit seek cannot express.
    EXPECT_EQ(source.readAt(uint64_t(INT32_MAX) + 1, &byte, 1), 0u);
    EXPECT_EQ(stream.readCalls(), 0) << "not asked at all";
    // Offset 15 is the last of 16 bytes, so of the 4 asked for only 1 arrives, and the one-byte
    // buffer is enough.
    EXPECT_EQ(source.readAt(15, &byte, 4), 1u);
    EXPECT_EQ(byte, 1);

    // The 16 bytes are still there although the stream answers 0; taken as a length, that 0 would
    // make the file look empty.
    VectorStream unsized(std::vector<uint8_t>(16, 1), false);
    EXPECT_EQ(HostStreamSource(unsized).size(), kUnknownSize) << "a size of 0 is no size";
}

}  // namespace
