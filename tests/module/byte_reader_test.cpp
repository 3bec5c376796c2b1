// The one reader every loader reads through: little-endian values assembled
// from their bytes wherever they lie (also across the reader's buffer), and
// the rule for a source that ends early: a short read fails the input until
// zero filling starts, the missing bytes always read as 0, texts never fail
// it, and a source that came back short is not asked again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module/byte_reader.h"
#include "support/byte_stream.h"

namespace {

using tramuxm_test::VectorSource;

std::vector<uint8_t> countingBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

TEST(ByteReader, AssemblesLittleEndianValuesAtAnyOffset) {
    const std::vector<uint8_t> bytes = countingBytes(20000);
    // Offsets at the start, inside, and across the edges of the 8192-byte buffer.
    for (uint64_t at : {0u, 5u, 8189u, 8190u, 8191u, 16383u, 19996u}) {
        VectorSource source(bytes);
        ByteReader input(source);
        input.seek(at);
        const uint32_t expected32 = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                                    uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
        EXPECT_EQ(input.u32le(), expected32) << at;
        input.seek(at);
        EXPECT_EQ(input.u16le(), uint16_t(bytes[at] | bytes[at + 1] << 8)) << at;
        EXPECT_EQ(input.u8(), bytes[at + 2]) << at;
        EXPECT_EQ(input.offset(), at + 3);
        EXPECT_FALSE(input.failed());
    }
}

TEST(ByteReader, ASourceThatEndsEarly) {
    const std::vector<uint8_t> bytes = {0x34, 0x12, 0x78};
    for (bool reportSize : {true, false}) {
        SCOPED_TRACE(reportSize ? "size known" : "size unknown");
        VectorSource source(bytes, reportSize);
        ByteReader input(source);
        EXPECT_EQ(input.sizeKnown(), reportSize);
        char text[4] = {'x', 'x', 'x', 'x'};
        input.seek(2);
        input.readText(text, 4);
        EXPECT_EQ(text[0], 0x78);
        EXPECT_EQ(text[1] | text[2] | text[3], 0) << "missing bytes of a text are 0";
        EXPECT_FALSE(input.failed()) << "a text never fails the input";

        input.seek(0);
        EXPECT_EQ(input.u16le(), 0x1234);
        EXPECT_FALSE(input.failed());
        EXPECT_EQ(input.u16le(), 0x0078) << "the byte that is missing reads as 0";
        EXPECT_TRUE(input.failed());
        EXPECT_EQ(input.offset(), 4u) << "the offset moves past what was asked";
    }
    VectorSource source(bytes);
    ByteReader input(source);
    input.startZeroFilling();
    uint8_t out[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(input.read(out, 5), 3u);
    EXPECT_EQ(out[3] | out[4], 0);
    EXPECT_FALSE(input.failed()) << "zero filling: missing bytes are no failure";
}

TEST(ByteReader, ASourceThatCameBackShortIsNotAskedAgain) {
    // Promises 100000 bytes, holds 10000: once a read comes back short the
    // reader asks nothing from there on, and reads beyond it are all zeros.
    VectorSource source(countingBytes(10000), true, 100000);
    ByteReader input(source);
    input.startZeroFilling();
    std::vector<uint8_t> big(30000, 0xEE);
    EXPECT_EQ(input.read(big.data(), uint32_t(big.size())), 10000u);
    const int calls = source.readCalls();
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(input.u8(), 0);
    input.seek(50000);
    EXPECT_EQ(input.u32le(), 0u);
    EXPECT_EQ(source.readCalls(), calls);
    EXPECT_EQ(input.remaining(), 100000u - 50004u) << "by the size the source told";
}

}  // namespace
