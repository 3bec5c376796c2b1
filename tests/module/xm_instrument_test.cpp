// Instruments and samples: header fields, envelopes, fade-out, the sample
// count limit, loop types and loop limits, 16-bit lengths, widening and delta
// decoding of the data, and the guard point after a loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// Describes instruments and samples as builder objects, wraps them in the smallest useful module
// of one channel and one row, loads it and checks the Instrument and Sample objects that come out.
// Samples made with pcm8 or pcm16 are given as plain points and must come back as those points,
// the 8-bit ones times 256; tests that fill data directly choose the raw file bytes, deltas
// included. Many tests place another sample or instrument behind the one in question, because its
// contents come out right only if the reader consumed exactly the right number of bytes before it.
XmModule moduleWith(std::vector<XmInstrument> instruments) {
    XmModule m;
    m.channels = 1;
    m.patterns.push_back(XmPattern::empty(1));
    m.instruments = std::move(instruments);
    return m;
}

// An empty result means that the load was refused; the reason is in status if the caller passed
// one.
SongPtr loadInstruments(std::vector<XmInstrument> instruments, XmLoadStatus* status = nullptr) {
    return loadXm(moduleWith(std::move(instruments)).bytes(), status);
}

// Points are narrowed to 8 bits, so start and step should keep them within -128 to 127. The guard
// test's 40 points from -50 in steps of 3 end at 67.
std::vector<int8_t> ramp8(int count, int start = 0, int stepBy = 3) {
    std::vector<int8_t> points;
    for (int i = 0; i < count; ++i) points.push_back(int8_t(start + i * stepBy));
    return points;
}

// Count is not checked against the sample's length, so a caller can look at the spare points too.
// A sample without points has null data and must not be passed with a count above 0.
std::vector<int16_t> points16(const Sample& s, uint32_t count) {
    return std::vector<int16_t>(s.data, s.data + count);
}

TEST(XmInstruments, ReadsTheInstrumentHeader) {
    XmInstrument in = XmInstrument::withSample(XmSample::pcm8({1, 2}));
    in.samples.push_back(XmSample::pcm8({3}));
    // Odd notes get sample 1 and even ones sample 0, except note 94, which gets 20. That is beyond
    // both the two samples and the 16 slots, and the reader must keep it, so whoever uses the map
    // has to check the number.
    for (int n = 0; n < 96; ++n) in.noteSampleMap[n] = uint8_t(n % 2 ? 1 : (n == 94 ? 20 : 0));
    in.volumeEnvelope.points = {{0, 64}, {10, 32}, {30, 0}};
    in.volumeEnvelope.sustain = 1;
    in.volumeEnvelope.loopStart = 0;
    in.volumeEnvelope.loopEnd = 2;
    in.volumeEnvelope.flags = 7;
    in.panningEnvelope.points = {{0, 32}, {5, 60}};
    in.panningEnvelope.sustain = 25;  // beyond the points: kept as it is
    in.panningEnvelope.loopStart = 3;
    in.panningEnvelope.loopEnd = 4;
    in.panningEnvelope.flags = 1;
    in.vibratoType = 2;
    in.vibratoSweep = 9;
    in.vibratoDepth = 8;
    in.vibratoRate = 7;
    in.fadeout = 0x0123;
    SongPtr song = loadInstruments({in});
    ASSERT_TRUE(song);
    ASSERT_EQ(song->instrumentCount, 1);
    const Instrument& i = song->instruments[0];
    EXPECT_EQ(i.sampleCount, 2);
    EXPECT_EQ(i.noteSampleMap[1], 1);
    EXPECT_EQ(i.noteSampleMap[94], 20);
    EXPECT_EQ(i.volumePoints[1].position, 10);
    EXPECT_EQ(i.volumePoints[1].value, 32);
    EXPECT_EQ(i.volumePoints[2].position, 30);
    EXPECT_EQ(i.panningPoints[1].value, 60);
    EXPECT_EQ(i.volumePointCount, 3);
    EXPECT_EQ(i.panningPointCount, 2);
    EXPECT_EQ(i.volumeSustain, 1);
    EXPECT_EQ(i.volumeLoopEnd, 2);
    EXPECT_EQ(i.panningSustain, 25);
    EXPECT_EQ(i.panningLoopStart, 3);
    EXPECT_EQ(i.panningLoopEnd, 4);
    EXPECT_EQ(i.volumeEnvelopeFlags, 7);
    EXPECT_EQ(i.panningEnvelopeFlags, 1);
    EXPECT_EQ(i.vibratoType, 2);
    EXPECT_EQ(i.vibratoSweep, 9);
    EXPECT_EQ(i.vibratoDepth, 8);
    EXPECT_EQ(i.vibratoRate, 7);
    // The file's 0x0123 is stored doubled.
    EXPECT_EQ(i.fadeout, 0x0246);
    // Unused slots point to the one shared emptySample and are not null, so following a slot is
    // possible without a null check, but emptySample must not be freed with the song.
    for (int s = 2; s < 16; ++s) EXPECT_EQ(i.samples[s], &emptySample) << s;
    // The file stores 12 points for an envelope while the array is longer; the rest must be
    // cleared.
    for (int p = 12; p < 20; ++p) EXPECT_EQ(i.volumePoints[p].value, 0);
}

TEST(XmInstruments, DoublesTheFadeoutIn16Bits) {
    struct Case {
        uint16_t file, expected;
    } cases[] = {{0x0800, 0x1000}, {0x8001, 0x0002}, {0xFFFF, 0xFFFE}, {0, 0}};
    // The doubled value is cut to 16 bits: 0x8001 * 2 is 0x10002, of which 0x0002 remains.
    for (const Case& c : cases) {
        XmInstrument in = XmInstrument::withSample(XmSample::pcm8({1}));
        in.fadeout = c.file;
        SongPtr song = loadInstruments({in});
        ASSERT_TRUE(song);
        EXPECT_EQ(song->instruments[0].fadeout, c.expected) << std::hex << c.file;
    }
}

TEST(XmInstruments, EnvelopePointCounts) {
    struct Case {
        uint8_t count;
        uint8_t expectedCount, expectedFlags;
        const char* why;
    } cases[] = {
        {0, 0, 0, "no points: the envelope is off"},
        {1, 1, 0, "a single point: off although the file sets it"},
        {2, 2, 5, "two points keep the flags"},
        {12, 12, 5, "all the points stored"},
        {13, 12, 5, "more than the file stores: 12"},
        {255, 12, 5, "likewise"},
    };
    for (const Case& c : cases) {
        XmInstrument in = XmInstrument::withSample(XmSample::pcm8({1}));
        in.volumeEnvelope.points = {{0, 64}, {4, 0}};
        // Changes the count byte alone; the envelope still has its two points. That separates
        // limiting the count from reading the points.
        in.volumeEnvelope.pointCount = c.count;
        in.volumeEnvelope.flags = 5;
        // Both envelopes get the same input, so the limits must hold for the panning envelope as
        // well.
        in.panningEnvelope = in.volumeEnvelope;
        SongPtr song = loadInstruments({in});
        ASSERT_TRUE(song) << c.why;
        const Instrument& i = song->instruments[0];
        EXPECT_EQ(i.volumePointCount, c.expectedCount) << c.why;
        EXPECT_EQ(i.volumeEnvelopeFlags, c.expectedFlags) << c.why;
        EXPECT_EQ(i.panningPointCount, c.expectedCount) << c.why;
        EXPECT_EQ(i.panningEnvelopeFlags, c.expectedFlags) << c.why;
    }
}

TEST(XmInstruments, SixteenSamplesLoadSeventeenRefuse) {
    auto instrumentOf = [](int samples) {
        XmInstrument in;
        // The first point is the sample's own number, which shows later that slot 15 holds the
        // 16th sample.
        for (int s = 0; s < samples; ++s) in.samples.push_back(XmSample::pcm8({int8_t(s), 1}));
        return in;
    };
    XmLoadStatus status = kXmOutOfMemory;
    SongPtr song = loadInstruments({instrumentOf(16)}, &status);
    ASSERT_TRUE(song);
    EXPECT_EQ(status, kXmOk);
    EXPECT_EQ(song->instruments[0].sampleCount, 16);
    EXPECT_EQ(song->instruments[0].samples[15]->data[0], 15 * 256);

    // The instrument that is too large comes second: one that was read without trouble does not
    // save the load, and no partial song is returned.
    EXPECT_FALSE(loadInstruments({instrumentOf(1), instrumentOf(17)}, &status));
    EXPECT_EQ(status, kXmTooManySamples);
}

TEST(XmInstruments, WithoutSamplesOccupiesItsHeaderSizeAndReadsNothingElse) {
    // The short header ends before the note map and envelopes, the long one includes them. Both
    // must give the same cleared instrument.
    for (uint32_t headerSize : {29u, 263u}) {
        XmInstrument empty;
        empty.headerSize = headerSize;
        for (uint8_t& n : empty.noteSampleMap) n = 3;  // present in the 263-byte header, ignored
        empty.volumeEnvelope.points = {{0, 64}, {9, 9}};
        empty.volumeEnvelope.flags = 1;
        empty.fadeout = 100;
        XmInstrument next = XmInstrument::withSample(XmSample::pcm8({5, 6}));
        next.fadeout = 4;
        SongPtr song = loadInstruments({empty, next});
        ASSERT_TRUE(song) << headerSize;
        const Instrument& i = song->instruments[0];
        EXPECT_EQ(i.sampleCount, 0);
        for (Sample* slot : i.samples) EXPECT_EQ(slot, &emptySample);
        EXPECT_EQ(i.noteSampleMap[0], 0);
        EXPECT_EQ(i.volumePointCount, 0);
        // The file's second point is at position 9, so a 0 here shows that the envelope was not
        // copied.
        EXPECT_EQ(i.volumePoints[1].position, 0);
        EXPECT_EQ(i.volumeEnvelopeFlags, 0);
        EXPECT_EQ(i.fadeout, 0);
        const Instrument& n = song->instruments[1];
        EXPECT_EQ(n.fadeout, 8) << "the next instrument starts right after " << headerSize << " bytes";
        ASSERT_EQ(n.sampleCount, 1);
        EXPECT_EQ(n.samples[0]->data[1], 6 * 256);
    }
}

TEST(XmInstruments, SampleHeadersBeginWhereTheInstrumentHeaderSizeSays) {
    XmInstrument in = XmInstrument::withSample(XmSample::pcm8({7, 8, 9}));
    // 37 bytes more than the usual 263. The reader must jump by the stated size and not go on from
    // the last field it knows.
    in.headerSize = 300;
    SongPtr song = loadInstruments({in});
    ASSERT_TRUE(song);
    ASSERT_EQ(song->instruments[0].samples[0]->length, 3u);
    EXPECT_EQ(song->instruments[0].samples[0]->data[2], 9 * 256);
}

TEST(XmSamples, ReadsTheSampleHeader) {
    XmSample s = XmSample::pcm8({1, 2, 3});
    s.volume = 48;
    // The values are chosen to show a wrong sign: -16 would turn into 240 if read unsigned, and
    // the pan of 200 into -56 if read signed.
    s.finetune = -16;
    s.pan = 200;
    s.relativeNote = -12;
    SongPtr song = loadInstruments({XmInstrument::withSample(s)});
    ASSERT_TRUE(song);
    const Sample& r = *song->instruments[0].samples[0];
    EXPECT_EQ(r.volume, 48);
    EXPECT_EQ(r.finetune, -16);
    EXPECT_EQ(r.pan, 200);
    EXPECT_EQ(r.relativeNote, -12);
    EXPECT_EQ(r.bits, 16) << "widened";
    EXPECT_EQ(r.length, 3u);
}

TEST(XmSamples, LoopTypeAndLoopLimits) {
    struct Case {
        uint8_t type;
        uint32_t length, loopStart, loopLength;  // bytes, as in the file
        uint8_t mode;
        uint32_t expectedLength, expectedStart, expectedLoopLength;  // points
        const char* why;
    } cases[] = {
        {0x00, 40, 10, 20, kLoopNone, 40, 0, 40, "no loop: the loop fields are replaced"},
        {0x01, 40, 10, 20, kLoopForward, 40, 10, 20, "forward"},
        {0x02, 40, 10, 20, kLoopPingPong, 40, 10, 20, "ping-pong"},
        {0x03, 40, 10, 20, kLoopPingPong, 40, 10, 20, "both bits: ping-pong"},
        {0x01, 40, 10, 0, kLoopNone, 40, 0, 40, "loop length 0 does not loop"},
        {0x02, 40, 0, 0, kLoopNone, 40, 0, 40, "likewise for ping-pong"},
        {0x01, 40, 40, 5, kLoopNone, 40, 0, 40, "a loop starting at the end does not loop"},
        {0x01, 40, 100, 5, kLoopNone, 40, 0, 40, "nor one starting beyond it"},
        {0x01, 40, 30, 20, kLoopForward, 40, 30, 10, "a loop past the end is cut there"},
        {0x02, 40, 39, 0xFFFFFFFF, kLoopPingPong, 40, 39, 1, "without the sum wrapping"},
        {0x11, 40, 10, 20, kLoopForward, 20, 5, 10, "16-bit: bytes to points"},
        {0x11, 41, 11, 21, kLoopForward, 20, 5, 10, "odd byte counts round down"},
        {0x11, 40, 10, 1, kLoopNone, 20, 0, 20, "a one-byte 16-bit loop is length 0"},
        {0x10, 40, 10, 20, kLoopNone, 20, 0, 20, "16-bit without a loop"},
    };
    // For 16-bit samples the byte values are halved before the loop is judged, so a loop length of
    // 1 becomes 0 and the loop is dropped. A loop that is too long is cut to length - start. In
    // the 0xFFFFFFFF case that gives 40 - 39 = 1, whereas start + length would wrap to 38 in 32
    // bits and seem to fit.
    for (const Case& c : cases) {
        XmSample s;
        s.data.assign(c.length, 1);
        s.type = c.type;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        SongPtr song = loadInstruments({XmInstrument::withSample(s)});
        ASSERT_TRUE(song) << c.why;
        const Sample& r = *song->instruments[0].samples[0];
        EXPECT_EQ(r.loopMode, c.mode) << c.why;
        EXPECT_EQ(r.length, c.expectedLength) << c.why;
        // A sample that does not loop gets start 0 and its full length as loop length, whatever
        // the file says.
        EXPECT_EQ(r.loopStart, c.expectedStart) << c.why;
        EXPECT_EQ(r.loopLength, c.expectedLoopLength) << c.why;
    }
}

TEST(XmSamples, EightBitDataIsDeltaDecodedAndWidened) {
    // Deltas 100, 100 overflow 8 bits: 100, then 200 wraps to -56.
    XmSample s;
    s.data = {100, 100, 0x80, 0xFF};
    SongPtr song = loadInstruments({XmInstrument::withSample(s)});
    ASSERT_TRUE(song);
    const Sample& r = *song->instruments[0].samples[0];
    // Going on from -56: adding 0x80 (-128) gives -184, which wraps to 72, and 0xFF (-1) gives 71.
    // Summing the widened values in 16 bits comes to the same: 25600 + 25600 wraps to -14336,
    // which is -56 * 256.
    EXPECT_EQ(points16(r, 4), (std::vector<int16_t>{100 * 256, -56 * 256, 72 * 256, 71 * 256}));
}

TEST(XmSamples, SixteenBitDataIsDeltaDecodedWithWrapAround) {
    // The steps between these points do not fit in 16 bits. From 30000 to -30000 is -60000, stored
    // as 5536, and only a sum that wraps gets back to -30000.
    XmSample s = XmSample::pcm16({30000, -30000, 1, -32768, 32767});
    SongPtr song = loadInstruments({XmInstrument::withSample(s)});
    ASSERT_TRUE(song);
    const Sample& r = *song->instruments[0].samples[0];
    EXPECT_EQ(r.length, 5u);
    EXPECT_EQ(points16(r, 5), (std::vector<int16_t>{30000, -30000, 1, -32768, 32767}));
}

TEST(XmSamples, AlreadyDecodedDataIsTakenAsItIs) {
    XmSample s8;
    s8.data = {100, 100, 0x80};
    XmSample s16;
    s16.type = kXm16Bit;
    // Low byte first: 0x34, 0x12 is 0x1234.
    s16.data = {0x34, 0x12, 0x00, 0x80};
    XmInstrument in = XmInstrument::withSample(s8);
    in.samples.push_back(s16);
    Song* song = loadBytes(moduleWith({in}).bytes(), nullptr, true, true);
    ASSERT_NE(song, nullptr);
    // With delta decoding the second point would be -14336; here the equal bytes must give equal
    // points.
    EXPECT_EQ(points16(*song->instruments[0].samples[0], 3), (std::vector<int16_t>{25600, 25600, -32768}));
    EXPECT_EQ(points16(*song->instruments[0].samples[1], 2), (std::vector<int16_t>{0x1234, -32768}));
    // loadBytes returns a plain pointer, so the test has to release the song. The checks above are
    // EXPECT, so a failure there still gets here.
    songRelease(song);
}

TEST(XmSamples, OddSixteenBitByteLengthSkipsTheOddByte) {
    XmSample odd = XmSample::pcm16({1000, 2000});
    odd.data.push_back(0x55);  // 5 bytes: two points and a byte that belongs to none
    XmSample oneByte;
    oneByte.type = kXm16Bit;
    oneByte.data = {0x66};  // 0 points, but its byte is in the file
    XmSample next = XmSample::pcm16({-7, 9});
    XmInstrument in;
    in.samples = {odd, oneByte, next};
    SongPtr song = loadInstruments({in});
    ASSERT_TRUE(song);
    const Instrument& i = song->instruments[0];
    EXPECT_EQ(i.samples[0]->length, 2u);
    EXPECT_EQ(points16(*i.samples[0], 2), (std::vector<int16_t>{1000, 2000}));
    EXPECT_EQ(i.samples[1]->length, 0u);
    EXPECT_EQ(i.samples[1]->data, nullptr);
    // These points come out right only if both stray bytes were passed over. Missing just one
    // would pair the wrong halves of every point after it.
    EXPECT_EQ(points16(*i.samples[2], 2), (std::vector<int16_t>{-7, 9}));
}

TEST(XmSamples, GuardPointAfterTheLoopAndZeroSparePoints) {
    struct Case {
        uint8_t loopBits;
        uint32_t length, loopStart, loopLength;
        int guardFrom;  // the point that the guard copies, -1 for none
        const char* why;
    } cases[] = {
        {kXmForwardLoop, 40, 10, 20, 10, "forward: point 30 repeats the loop start"},
        {kXmPingPongLoop, 40, 10, 20, 29, "ping-pong: point 30 repeats point 29"},
        {kXmForwardLoop, 40, 10, 30, 10, "a loop to the end writes the first spare point"},
        {kXmPingPongLoop, 40, 0, 40, 39, "likewise for ping-pong"},
        {0, 40, 0, 0, -1, "no loop: every spare point stays 0"},
    };
    for (const Case& c : cases) {
        // The points run from -50 to 67, all different and none of them 0, so neither a wrong
        // guard source nor a point left in the spare area can pass unnoticed.
        std::vector<int8_t> pcm = ramp8(int(c.length), -50, 3);
        XmSample s = XmSample::pcm8(pcm);
        s.loop(c.loopBits, c.loopStart, c.loopLength);
        SongPtr song = loadInstruments({XmInstrument::withSample(s)});
        ASSERT_TRUE(song) << c.why;
        const Sample& r = *song->instruments[0].samples[0];
        ASSERT_EQ(r.length, c.length);
        // The index just after the loop, where the guard is written: 10 + 20 = 30. If the loop
        // reaches the sample's end, this is 40, the first spare point.
        const uint32_t end = c.loopStart + c.loopLength;
        for (uint32_t p = 0; p < r.length + kSampleSparePoints; ++p) {
            int16_t expected = p < r.length ? int16_t(pcm[p] * 256) : 0;
            // The guard replaces what was there. For the loop from 10 to 30, point 30 was 40 and
            // becomes -20 (point 10) when looping forward, or 37 (point 29) in ping-pong.
            if (c.guardFrom >= 0 && p == end) expected = int16_t(pcm[size_t(c.guardFrom)] * 256);
            EXPECT_EQ(r.data[p], expected) << c.why << ", point " << p;
        }
    }
}

TEST(XmSamples, SixteenBitGuardPoint) {
    XmSample s = XmSample::pcm16({100, 200, 300, 400, 500, 600});
    // The loop covers points 1 to 3, so point 4 changes from 500 to 200. The sample's length stays
    // 6, and point 5 is untouched.
    s.loop(kXmForwardLoop, 1, 3);
    SongPtr song = loadInstruments({XmInstrument::withSample(s)});
    ASSERT_TRUE(song);
    EXPECT_EQ(points16(*song->instruments[0].samples[0], 8),
              (std::vector<int16_t>{100, 200, 300, 400, 200, 600, 0, 0}));
}

TEST(XmSamples, EmptySampleHasNoDataAndReadsNothing) {
    XmSample empty;
    empty.type = kXmForwardLoop;
    // The loop fields ask for a loop, but without data there is nothing to loop over, so the mode
    // must become kLoopNone.
    empty.loopLength = 4;
    XmInstrument in;
    in.samples = {empty, XmSample::pcm8({11, 12})};
    SongPtr song = loadInstruments({in});
    ASSERT_TRUE(song);
    const Instrument& i = song->instruments[0];
    EXPECT_EQ(i.samples[0]->data, nullptr);
    EXPECT_EQ(i.samples[0]->length, 0u);
    EXPECT_EQ(i.samples[0]->loopMode, kLoopNone);
    EXPECT_EQ(i.samples[1]->data[0], 11 * 256);
}

TEST(XmSamples, InstrumentsFollowTheLastSampleData) {
    XmInstrument a;
    // An 8-bit and a 16-bit sample together: 5 bytes and 6 bytes have to be consumed before the
    // second instrument's header starts.
    a.samples = {XmSample::pcm8(ramp8(5)), XmSample::pcm16({1, 2, 3})};
    XmInstrument b = XmInstrument::withSample(XmSample::pcm8({42}));
    b.vibratoRate = 33;
    SongPtr song = loadInstruments({a, b});
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instruments[0].samples[1]->data[2], 3);
    EXPECT_EQ(song->instruments[1].vibratoRate, 33);
    EXPECT_EQ(song->instruments[1].samples[0]->data[0], 42 * 256);
}

TEST(XmSamples, RefusesASampleWhoseBufferWouldPass2To31Bytes) {
    struct Case {
        uint8_t type;
        uint32_t byteLength;
        bool refused;
        const char* why;
    } cases[] = {
        {0x00, 0x3FFFFFF8, false, "2 x length + 16 is exactly 2^31"},
        {0x00, 0x3FFFFFF9, true, "one point more"},
        {0x00, 0xFFFFFFFF, true, "the largest 8-bit length"},
        {0x10, 0x7FFFFFF1, false, "16-bit: halved first"},
        {0x10, 0x7FFFFFF2, true, "16-bit, one point more"},
    };
    // The limit is on 2 * points + 16 bytes. 0x3FFFFFF8 points give 0x7FFFFFF0 + 0x10 = 2^31,
    // which is accepted. The 16-bit length 0x7FFFFFF1 halves to the same number of points, and
    // 0x7FFFFFF2 to one more. For 0xFFFFFFFF the sum must not be done in 32 bits, where it would
    // wrap to 14.
    for (const Case& c : cases) {
        XmSample s;
        s.type = c.type;
        // States a length of its own in the header, independent of the four bytes present. The
        // refusal must go by this number, and an accepted length must load with kXmOk although
        // most of the data is absent.
        s.length = c.byteLength;
        s.data = {1, 2, 3, 4};  // the file holds a few bytes only
        XmLoadStatus status = kXmOk;
        SongPtr song = loadInstruments({XmInstrument::withSample(s)}, &status);
        EXPECT_EQ(!song, c.refused) << c.why;
        EXPECT_EQ(status, c.refused ? kXmSampleTooLarge : kXmOk) << c.why;
    }
}

}  // namespace
