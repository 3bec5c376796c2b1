// The tool writes raw 16-bit and 24-bit samples itself, in one pass with the
// channel swap (the library's tramuxm_convert_frames, over the mixer's
// loops); libsndfile wrote them before, and the bytes must not change.
// Every float near each output step, the clipping ends, and the special
// values go through both.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mixer/pcm_conversion.h"
#include "tramuxm/tramuxm.h"

namespace {


// libsndfile's raw little-endian integer samples, clipping on, for frames of
// two floats given left first.
std::vector<uint8_t> throughLibsndfile(const std::vector<float>& frames, int subtype) {
    // Stands in for a file on disk. sf_open_virtual hands its address back to each callback as the
    // void pointer, so it has to outlive the SNDFILE.
    struct Memory {
        std::vector<uint8_t> bytes;
    } memory;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* m) -> sf_count_t { return sf_count_t(static_cast<Memory*>(m)->bytes.size()); };
    // Writes only append, so the one position there can be is the end. SEEK_SET takes the offset
    // as it is, and the other modes count from the end, which is also the current position. A
    // target anywhere else gets -1 instead of being silently ignored.
    io.seek = [](sf_count_t offset, int whence, void* m) -> sf_count_t {
        const auto size = sf_count_t(static_cast<Memory*>(m)->bytes.size());
        const sf_count_t target = whence == SEEK_SET ? offset : size + offset;
        return target == size ? target : -1;
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.write = [](const void* data, sf_count_t count, void* m) -> sf_count_t {
        auto& bytes = static_cast<Memory*>(m)->bytes;
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
        return count;
    };
    io.tell = [](void* m) -> sf_count_t { return sf_count_t(static_cast<Memory*>(m)->bytes.size()); };
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return {};
    // Without clipping, floats beyond full scale could wrap round in the integer conversion, and
    // the clipping ends could not be compared.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Counted in frames of two floats, so an odd float at the end would be dropped; testFloats
    // keeps its size even for this.
    EXPECT_EQ(sf_writef_float(file, frames.data(), sf_count_t(frames.size() / 2)), sf_count_t(frames.size() / 2));
    // Closed before the bytes are returned, so that nothing is still buffered and the handle does
    // not outlive the memory it writes to.
    sf_close(file);
    return memory.bytes;
}

// Floats are compared by their bits because == calls a NaN unequal to itself and -0.0 equal to
// 0.0.
uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float fromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Floats on both sides of every step of the 16-bit and (sampled) 24-bit
// outputs and of the clipping ends, plus random and special ones.
std::vector<float> testFloats() {
    std::vector<float> values;
    // Adds seven neighbouring floats: three below x, x rounded to float, and three above. A
    // conversion that rounds at a slightly different place then differs on at least one side of
    // the step.
    auto around = [&](double x) {
        float f = float(x);
        for (int i = 0; i < 3; ++i) f = std::nextafter(f, -INFINITY);
        for (int i = 0; i < 7; ++i) {
            values.push_back(f);
            f = std::nextafter(f, INFINITY);
        }
    };
    // Runs one step past full scale at both ends, as 32769 / 32768 is just above 1. The half steps
    // are where rounding to the nearest integer turns over, and the division by 32767 covers the
    // grid of the other common 16-bit scale.
    for (int step = -32769; step <= 32769; ++step) {
        around(step / 32768.0);
        around((step + 0.5) / 32768.0);
        around(step / 32767.0);
    }
    // The fixed seed gives the same values in every run, so a failing frame number can be found
    // again.
    std::mt19937 rng(42);
    // 24 random bits less 2^23 give -8388608 to 8388607, so the quotients are 24-bit steps from -1
    // to just below 1.
    for (int i = 0; i < 100000; ++i) around((int(rng() % (1 << 24)) - (1 << 23)) / 8388608.0);
    // Any 32 bits make a float, so these also bring in NaNs, denormals and huge values.
    for (int i = 0; i < 200000; ++i) values.push_back(fromBits(rng()));
    for (float special : {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 1e-45f, -1e-45f, 3e38f, -3e38f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN()}) {
        values.push_back(special);
    }
    if (values.size() % 2) values.push_back(0.5f);
    return values;
}

TEST(PcmConversion, RawIntegerSamplesAreLibsndfilesBytes) {
    const std::vector<float> leftRight = testFloats();
    // The same frames in the plug-in's order: each frame's floats swapped.
    std::vector<float> rightLeft(leftRight.size());
    // Steps by whole frames and reads i + 1, which relies on the even size.
    for (size_t i = 0; i < leftRight.size(); i += 2) {
        rightLeft[i] = leftRight[i + 1];
        rightLeft[i + 1] = leftRight[i];
    }
    const size_t frames = leftRight.size() / 2;
    const std::vector<uint8_t> expected16 = throughLibsndfile(leftRight, SF_FORMAT_PCM_16);
    const std::vector<uint8_t> expected24 = throughLibsndfile(leftRight, SF_FORMAT_PCM_24);
    ASSERT_EQ(expected16.size(), frames * 4);
    ASSERT_EQ(expected24.size(), frames * 6);

    // Every start offset and length class: the vector loops and their tails.
    for (size_t skip : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
        SCOPED_TRACE(skip);
        // Skips of 0, 1, 3 and 7 leave out 0, 2, 6 and 9 frames in all, so both the start and the
        // length vary.
        const size_t count = frames - skip - (skip % 5);
        for (bool swapped : {false, true}) {
            // Fresh copies for each pass, because a call that clears overwrites its source.
            std::vector<float> source16(swapped ? rightLeft : leftRight);
            std::vector<float> source24 = source16;
            std::vector<uint8_t> out16(count * 4), out24(count * 6);
            // Clearing as it goes must not change what is written.
            framesToPcm16(source16.data() + 2 * skip, count, swapped, swapped, out16.data());
            // Clears exactly when the 16-bit call does not, so the two passes try both formats
            // with and without clearing.
            framesToPcm24(source24.data() + 2 * skip, count, swapped, !swapped, out24.data());
            for (size_t i = 0; i < source16.size(); ++i) {
                // Only the floats handed to the call may be cleared. Those before and after the
                // range must keep their bits, which catches a vector loop that runs over either
                // end.
                const bool taken = i >= 2 * skip && i < 2 * (skip + count);
                const float original = (swapped ? rightLeft : leftRight)[i];
                ASSERT_EQ(bitsOf(source16[i]), bitsOf(taken && swapped ? 0.0f : original)) << i;
                ASSERT_EQ(bitsOf(source24[i]), bitsOf(taken && !swapped ? 0.0f : original)) << i;
            }
            // The C API's call gives the same bytes and leaves the floats alone.
            const std::vector<float> original(swapped ? rightLeft : leftRight);
            const int flags = swapped ? TRAMUXM_CONVERT_SWAP : 0;
            std::vector<uint8_t> api16(count * 4), api24(count * 6);
            ASSERT_EQ(tramuxm_convert_frames(original.data() + 2 * skip, int64_t(count), TRAMUXM_FORMAT_S16, flags,
                                             api16.data()),
                      int64_t(count * 4));
            ASSERT_EQ(tramuxm_convert_frames(original.data() + 2 * skip, int64_t(count), TRAMUXM_FORMAT_S24, flags,
                                             api24.data()),
                      int64_t(count * 6));
            EXPECT_TRUE(api16 == out16);
            EXPECT_TRUE(api24 == out24);
            // Compared frame by frame so that a failure names the frame and its floats. Output
            // frame f comes from source frame f + skip, and the expected bytes are left first
            // whether or not the source was swapped.
            for (size_t f = 0; f < count; ++f) {
                ASSERT_EQ(std::memcmp(&out16[4 * f], &expected16[4 * (f + skip)], 4), 0)
                    << "16-bit frame " << f + skip << ": " << leftRight[2 * (f + skip)] << ", "
                    << leftRight[2 * (f + skip) + 1] << (swapped ? " (swapped)" : "");
                ASSERT_EQ(std::memcmp(&out24[6 * f], &expected24[6 * (f + skip)], 6), 0)
                    << "24-bit frame " << f + skip << ": " << leftRight[2 * (f + skip)] << ", "
                    << leftRight[2 * (f + skip) + 1];
            }
        }
    }
}

TEST(PcmConversion, RawFloatsKeepTheirBitsLeftFirst) {
    const std::vector<float> leftRight = testFloats();
    std::vector<float> rightLeft(leftRight.size());
    for (size_t i = 0; i < leftRight.size(); i += 2) {
        rightLeft[i] = leftRight[i + 1];
        rightLeft[i + 1] = leftRight[i];
    }
    // Leaves three frames unconverted at the end, so that there is a float behind the range to
    // look at after clearing.
    const size_t frames = leftRight.size() / 2 - 3;
    std::vector<uint8_t> out(frames * 8);
    std::vector<float> source = rightLeft;
    // This call does not clear, so the next one, which does, still finds the whole source.
    framesToFloat32(source.data(), frames, true, false, out.data());
    EXPECT_EQ(std::memcmp(out.data(), leftRight.data(), out.size()), 0);
    framesToFloat32(source.data(), frames, true, true, out.data());
    EXPECT_EQ(std::memcmp(out.data(), leftRight.data(), out.size()), 0);
    for (size_t i = 0; i < 2 * frames; ++i) ASSERT_EQ(bitsOf(source[i]), 0u) << i;
    // The first float past the converted range was not cleared.
    EXPECT_EQ(bitsOf(source[2 * frames]), bitsOf(rightLeft[2 * frames]));
    source = leftRight;
    framesToFloat32(source.data(), frames, false, false, out.data());
    EXPECT_EQ(std::memcmp(out.data(), leftRight.data(), out.size()), 0);
    // Through the C API, either order in.
    for (bool swapped : {false, true}) {
        // The buffer already holds the right bytes from the call above; overwriting them makes a
        // call that writes nothing fail.
        std::fill(out.begin(), out.end(), uint8_t{0x55});
        ASSERT_EQ(tramuxm_convert_frames((swapped ? rightLeft : leftRight).data(), int64_t(frames), TRAMUXM_FORMAT_F32,
                                         swapped ? TRAMUXM_CONVERT_SWAP : 0, out.data()),
                  int64_t(frames * 8));
        EXPECT_EQ(std::memcmp(out.data(), leftRight.data(), out.size()), 0) << swapped;
    }
}

TEST(PcmConversion, ConvertFramesRefusesWhatItCannotConvert) {
    const float frames[4] = {0.5f, -0.5f, 1.0f, -1.0f};
    // Sixteen bytes hold two frames in the widest format, 32-bit floats. The zeros show later
    // whether a refused call wrote anything.
    uint8_t out[16] = {};
    struct Case {
        const char* what;
        const float* frames;
        int64_t count;
        int format;
        int flags;
        void* out;
        int64_t result;
    };
    // No frames is a success of 0 bytes, even with null buffers; with frames to convert, a null on
    // either side is an error. INT64_MAX / 2 frames at 4 bytes each would overflow the returned
    // byte count.
    const Case cases[] = {
        {"no frames", frames, 0, TRAMUXM_FORMAT_S24, 0, out, 0},
        {"no frames, no buffers", nullptr, 0, TRAMUXM_FORMAT_S16, 0, nullptr, 0},
        {"two frames", frames, 2, TRAMUXM_FORMAT_S16, TRAMUXM_CONVERT_SWAP, out, 8},
        {"an unknown format", frames, 2, 0, 0, out, TRAMUXM_ERROR_ARGUMENT},
        {"another", frames, 2, 4, 0, out, TRAMUXM_ERROR_ARGUMENT},
        {"an unknown flag", frames, 2, TRAMUXM_FORMAT_F32, 2, out, TRAMUXM_ERROR_ARGUMENT},
        {"a negative count", frames, -1, TRAMUXM_FORMAT_S16, 0, out, TRAMUXM_ERROR_ARGUMENT},
        {"a count too large to hold", frames, INT64_MAX / 2, TRAMUXM_FORMAT_S16, 0, out, TRAMUXM_ERROR_ARGUMENT},
        {"no frames to read", nullptr, 2, TRAMUXM_FORMAT_S16, 0, out, TRAMUXM_ERROR_ARGUMENT},
        {"no room", frames, 2, TRAMUXM_FORMAT_S16, 0, nullptr, TRAMUXM_ERROR_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tramuxm_convert_frames(c.frames, c.count, c.format, c.flags, c.out), c.result) << c.what;
    }
    // What the refused calls left: only the good call's bytes, left first.
    const uint8_t twoFrames[8] = {0x00, 0xC0, 0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F};
    // The swap puts -0.5 first: -16384 is 0xC000, stored low byte first as 00 C0. At the ends,
    // -1.0 gives 0x8000 and 1.0 is clipped to 0x7FFF.
    EXPECT_EQ(std::memcmp(out, twoFrames, 8), 0);
    for (size_t i = 8; i < sizeof out; ++i) EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
