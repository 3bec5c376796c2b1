// What only describes a module: its name, tracker name and version word, the
// instrument and sample names, kept as the file's bytes (a tool makes them
// printable), and each sample's bit depth in the file, which stays 8 for an
// 8-bit sample after widening. Names never refuse a module.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// The bytes of a name field and its terminator slot.
template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, N);
}

// `bytes` padded with zeros to `size`, then the terminator slot.
std::string padded(const std::string& bytes, size_t size) {
    std::string out = bytes;
    out.resize(size + 1, '\0');
    return out;
}

XmModule describedModule() {
    XmModule m;
    m.channels = 1;
    m.patterns.push_back(XmPattern::empty(1));
    XmInstrument lead;
    lead.name = "Lead";
    XmSample eight = XmSample::pcm8({1, 2, 3});
    eight.name = "eight";
    XmSample sixteen = XmSample::pcm16({100, 200});
    sixteen.name = "sixteen";
    lead.samples = {eight, sixteen};
    XmInstrument empty;
    empty.name = "no samples";
    m.instruments = {lead, empty};
    return m;
}

TEST(XmTexts, KeepsTheModulesNamesAndVersion) {
    SongPtr song = loadXm(describedModule().bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(field(song->name), padded("test module", kModuleNameBytes));
    EXPECT_EQ(field(song->trackerName), padded("tramuxm tests", kTrackerNameBytes));
    EXPECT_EQ(song->version, 0x0104);
    EXPECT_EQ(field(song->instruments[0].name), padded("Lead", kInstrumentNameBytes));
    EXPECT_EQ(field(song->instruments[0].samples[0]->name), padded("eight", kSampleNameBytes));
    EXPECT_EQ(field(song->instruments[0].samples[1]->name), padded("sixteen", kSampleNameBytes));
    EXPECT_EQ(field(song->instruments[1].name), padded("no samples", kInstrumentNameBytes))
        << "an instrument without samples has its name too";
}

TEST(XmTexts, NamesAreTheFilesBytesUnchanged) {
    XmModule m = describedModule();
    // Full length (no zero in the field), trailing spaces, bytes above 0x7F
    // (code page 437) and a zero inside a name are all kept as they are.
    m.name = "ABCDEFGHIJKLMNOPQRST";
    m.tracker = std::string("FastTracker v2.00   ");
    m.version = 0x0102;
    m.instruments[0].name = std::string("\xB0\xB1\xB2 caf\x82 \x01", 10);
    m.instruments[0].samples[0].name = std::string("a\0b", 3);
    m.instruments[0].samples[1].name = std::string(22, '\xDB');
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(field(song->name), padded("ABCDEFGHIJKLMNOPQRST", kModuleNameBytes));
    EXPECT_EQ(field(song->trackerName), padded("FastTracker v2.00   ", kTrackerNameBytes));
    EXPECT_EQ(song->version, 0x0102);
    EXPECT_EQ(field(song->instruments[0].name),
              padded(std::string("\xB0\xB1\xB2 caf\x82 \x01", 10), kInstrumentNameBytes));
    EXPECT_EQ(field(song->instruments[0].samples[0]->name), padded(std::string("a\0b", 3), kSampleNameBytes));
    EXPECT_EQ(field(song->instruments[0].samples[1]->name), padded(std::string(22, '\xDB'), kSampleNameBytes));
}

TEST(XmTexts, FileBitsStayAsTheHeaderSaysWhileBitsTellTheWidenedData) {
    XmModule m = describedModule();
    XmSample empty8;       // length 0: nothing is widened
    XmSample empty16;
    empty16.type = kXm16Bit;
    m.instruments[0].samples.push_back(empty8);
    m.instruments[0].samples.push_back(empty16);
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    const Instrument& lead = song->instruments[0];
    ASSERT_EQ(lead.sampleCount, 4);
    struct Row {
        int slot;
        uint8_t fileBits;
        uint8_t bits;
        const char* why;
    } rows[] = {
        {0, 8, 16, "8-bit data, widened"},
        {1, 16, 16, "16-bit data"},
        {2, 8, 8, "8-bit, no data to widen"},
        {3, 16, 16, "16-bit, no data"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(lead.samples[r.slot]->fileBits, r.fileBits) << r.why;
        EXPECT_EQ(lead.samples[r.slot]->bits, r.bits) << r.why;
    }
    EXPECT_EQ(emptySample.fileBits, 0) << "the shared empty sample stays zero";
}

TEST(XmTexts, ASampleNameCutShortLoadsWithTheBytesThatArrived) {
    // The stream ends inside the last sample header's name, before any
    // sample data: the module loads, the name keeps the bytes delivered.
    XmModule m;
    m.channels = 1;
    m.patterns.push_back(XmPattern::empty(1));
    XmSample s = XmSample::pcm8({1, 2});
    s.name = "abcdefghij";
    m.instruments.push_back(XmInstrument::withSample(s));
    std::vector<uint8_t> bytes = m.bytes();
    bytes.resize(bytes.size() - s.data.size() - 22 + 4);  // 4 bytes of the name
    for (bool reportSize : {true, false}) {
        XmLoadStatus status = kXmTruncated;
        SongPtr song = loadXm(bytes, &status, false, reportSize);
        ASSERT_TRUE(song) << xmLoadStatusText(status);
        const Sample& r = *song->instruments[0].samples[0];
        EXPECT_EQ(field(r.name), padded("abcd", kSampleNameBytes));
        EXPECT_EQ(r.fileBits, 8);
        EXPECT_EQ(r.length, 0u) << "no data arrived";
    }
}

TEST(XmTexts, HeadersBeyondTheEndHaveEmptyNames) {
    XmModule m = describedModule();
    m.instruments[1].name = "after the data";
    std::vector<uint8_t> bytes = m.bytes();
    bytes.resize(bytes.size() - 29 + 10);  // inside the second instrument's name
    SongPtr song = loadXm(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(field(song->instruments[1].name), padded("after ", kInstrumentNameBytes));
    bytes.resize(bytes.size() - 10);  // exactly where the second instrument starts
    song = loadXm(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(field(song->instruments[1].name), padded("", kInstrumentNameBytes));
    EXPECT_EQ(song->instruments[1].sampleCount, 0);
}

}  // namespace
