// Reading XM modules from host streams into Songs, and releasing them.
//
// The reader walks the file in one pass: module header, patterns, then each
// instrument with its sample headers followed by their data. Every byte goes
// through XmInput, which also decides what a stream that ends early means:
// before the first sample data the module is refused; from there on the
// missing bytes read as 0, so a module cut off inside its samples still loads,
// its samples ending where the stream ends. The texts (names) are kept as the
// file's bytes and never refuse a module: missing bytes of them are 0.
#include "module/xm_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/kyr.h"

namespace {

constexpr char kSignature[] = "Extended Module: ";
constexpr uint32_t kSignatureLength = 17;
constexpr uint64_t kHeaderSizeOffset = 60;
// Signature, module name, marker byte, tracker name, version word: then the header size.
static_assert(kSignatureLength + kModuleNameBytes + 1 + kTrackerNameBytes + 2 == kHeaderSizeOffset);
constexpr uint32_t kMaxChannels = 32;
constexpr int32_t kMissingPatternRows = 64;
constexpr uint8_t kFileKeyOff = 97;
constexpr uint8_t kMaxInstrumentNumber = 128;
constexpr uint64_t kMaxSampleBufferBytes = uint64_t(1) << 31;
constexpr uint64_t kSampleReadChunkPoints = 1 << 16;

// File type byte of a sample header.
constexpr uint8_t kTypeForwardLoop = 0x01;
constexpr uint8_t kTypePingPongLoop = 0x02;
constexpr uint8_t kType16Bit = 0x10;

// Byte-level access to the module stream. Keeps its own offset (64-bit, so
// that offsets taken from the file never wrap) and reads the stream through a
// buffer of its own, seeking it only when a read needs it somewhere else.
// Large reads (sample data) go straight from the stream into the caller's
// memory. Bytes the stream does not deliver read as 0; before zero filling is
// switched on, any such byte also marks the input as failed. A read that
// delivers fewer bytes than asked marks the stream's end: nothing from there
// on is asked for again.
class XmInput {
public:
    explicit XmInput(KYR_Object* stream) : stream_(stream), size_(stream->kyrStreamGetSize()) {
        if (size_ != 0) streamEnd_ = size_;
    }

    // From here on a short read is no longer a failure: missing bytes are 0.
    void startZeroFilling() { zeroFilling_ = true; }
    bool failed() const { return failed_; }

    uint64_t offset() const { return position_; }
    void seek(uint64_t offset) { position_ = offset; }
    void skip(uint64_t count) { position_ += count; }

    // Whether the stream knows its size, and the bytes left before it.
    bool sizeKnown() const { return size_ != 0; }
    uint64_t remaining() const { return size_ > position_ ? size_ - position_ : 0; }

    // Reads count bytes at the offset and moves past them, delivered or not.
    // The bytes not delivered are set to 0. Returns the bytes delivered.
    uint32_t read(uint8_t* buffer, uint32_t count) {
        uint32_t delivered = fetch(buffer, count);
        if (delivered < count) {
            std::memset(buffer + delivered, 0, count - delivered);
            if (!zeroFilling_) failed_ = true;
        }
        position_ += count;
        return delivered;
    }

    // Reads a text field like read, but a text only describes the module:
    // bytes of it that the stream does not deliver never fail the input.
    void readText(char* text, uint32_t count) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(text);
        uint32_t delivered = fetch(bytes, count);
        std::memset(bytes + delivered, 0, count - delivered);
        position_ += count;
    }

    uint8_t u8() {
        const uint64_t at = position_ - bufferStart_;  // wraps to large below the buffer
        if (at < bufferFill_) {
            ++position_;
            return buffer_[at];
        }
        uint8_t value = 0;
        read(&value, 1);
        return value;
    }
    uint16_t u16() {
        uint8_t bytes[2];
        read(bytes, 2);
        return uint16_t(bytes[0] | bytes[1] << 8);
    }
    uint32_t u32() {
        uint8_t bytes[4];
        read(bytes, 4);
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }

private:
    static constexpr uint32_t kBufferSize = 8192;

    // Copies the bytes at the offset that the stream delivers, up to count,
    // into buffer (the offset does not move). Returns how many.
    uint32_t fetch(uint8_t* buffer, uint32_t count) {
        uint32_t delivered = 0;
        while (delivered < count) {
            const uint64_t at = position_ + delivered;
            const uint64_t inBuffer = at - bufferStart_;
            if (inBuffer < bufferFill_) {
                uint32_t n = uint32_t(std::min<uint64_t>(count - delivered, bufferFill_ - inBuffer));
                std::memcpy(buffer + delivered, buffer_ + inBuffer, n);
                delivered += n;
                continue;
            }
            const uint32_t left = count - delivered;
            if (left >= kBufferSize) {
                delivered += readStream(at, buffer + delivered, left);
                break;  // all of it, or the stream has ended
            }
            bufferStart_ = at;
            bufferFill_ = readStream(at, buffer_, kBufferSize);
            if (bufferFill_ == 0) break;
        }
        return delivered;
    }

    // One read of the stream at an offset, limited to what it can hold.
    uint32_t readStream(uint64_t at, uint8_t* into, uint32_t count) {
        if (at >= streamEnd_) return 0;
        // The stream seeks with a signed 32-bit offset: nothing lies beyond that.
        if (at > uint64_t(INT32_MAX)) return 0;
        const uint32_t asked = uint32_t(std::min<uint64_t>(count, streamEnd_ - at));
        if (streamPosition_ != at) {
            stream_->kyrStreamSeek(int32_t(at), 0);
            streamPosition_ = at;
        }
        int32_t result = stream_->kyrStreamRead(into, asked);
        uint32_t got = result < 0 ? 0 : std::min(uint32_t(result), asked);
        streamPosition_ += got;
        if (got < asked) streamEnd_ = at + got;
        return got;
    }

    KYR_Object* stream_;
    uint64_t size_;
    uint64_t streamEnd_ = UINT64_MAX;  // nothing is delivered from here on
    uint64_t position_ = 0;            // the reader's offset
    uint64_t streamPosition_ = 0;      // where the stream itself stands
    uint64_t bufferStart_ = 0;         // the stream offset of buffer_[0]
    uint64_t bufferFill_ = 0;          // bytes of buffer_ delivered
    bool zeroFilling_ = false;
    bool failed_ = false;
    uint8_t buffer_[kBufferSize];
};

template <typename T>
T* allocateZeroed(uint64_t count) {
    // One element at least, so that a count of 0 is not taken for a failure.
    return static_cast<T*>(std::calloc(size_t(std::max<uint64_t>(count, 1)), sizeof(T)));
}

bool refuse(XmLoadStatus* status, XmLoadStatus why) {
    if (status != nullptr) *status = why;
    return false;
}

void makeNonLooping(Sample& sample) {
    sample.loopMode = kLoopNone;
    sample.loopStart = 0;
    sample.loopLength = sample.length;
}

// Keeps a sample's loop inside its points: a loop starting at or beyond the end
// turns the sample into one that does not loop, a loop running past the end is
// cut there, and a loop of length 0 does not loop either.
void fitLoop(Sample& sample) {
    if (sample.loopMode == kLoopNone) {
        makeNonLooping(sample);
        return;
    }
    if (sample.loopStart >= sample.length) {
        makeNonLooping(sample);
        return;
    }
    if (uint64_t(sample.loopStart) + sample.loopLength > sample.length) {
        sample.loopLength = sample.length - sample.loopStart;
    }
    if (sample.loopLength == 0) makeNonLooping(sample);
}

// The cells of every pattern without cell data (a packed size of 0, 0 rows, or
// missing from the file). The engine only reads cells, so all such patterns
// share this one zero block, large enough for any of them: a 9-byte pattern
// header cannot make the reader allocate megabytes. Untouched pages of it cost
// no memory.
NoteCell blankCells[size_t(UINT16_MAX) * kMaxChannels];

void fixCell(NoteCell& cell) {
    if (cell.note == kFileKeyOff) {
        cell.note = kNoteKeyOff;
    } else if (cell.note > kFileKeyOff && cell.note != kNoteKeyOff) {
        cell.note = 0;  // beyond the note range: no note
    }
    if (cell.instrument > kMaxInstrumentNumber) cell.instrument = 0;
}

void unpackCells(XmInput& input, NoteCell* cells, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        NoteCell& cell = cells[i];
        uint8_t first = input.u8();
        if (first & 0x80) {
            // A mask: only the fields whose bits are set follow.
            if (first & 0x01) cell.note = input.u8();
            if (first & 0x02) cell.instrument = input.u8();
            if (first & 0x04) cell.volume = input.u8();
            if (first & 0x08) cell.effect = input.u8();
            if (first & 0x10) cell.parameter = input.u8();
        } else {
            // A full cell of five bytes, the first being the note.
            cell.note = first;
            cell.instrument = input.u8();
            cell.volume = input.u8();
            cell.effect = input.u8();
            cell.parameter = input.u8();
        }
        fixCell(cell);
    }
}

bool readPatterns(Song* song, XmInput& input, uint32_t filePatternCount, XmLoadStatus* status) {
    const uint64_t channels = uint64_t(song->channelCount);
    for (uint32_t i = 0; i < filePatternCount; ++i) {
        Pattern& pattern = song->patterns[i];
        input.u32();  // header length: the header is always taken as 9 bytes
        input.u8();   // packing type
        uint16_t rows = input.u16();
        uint16_t packedSize = input.u16();
        if (input.failed()) return refuse(status, kXmTruncated);

        if (rows == 0) {
            // Played as 64 empty rows; whatever data it has is passed over.
            pattern.rowCount = kMissingPatternRows;
            pattern.cells = blankCells;
            input.skip(packedSize);
            continue;
        }

        const uint64_t cellCount = uint64_t(rows) * channels;
        // Every packed cell takes at least one byte.
        if (packedSize != 0 && input.sizeKnown() && cellCount > input.remaining()) {
            return refuse(status, kXmTruncated);
        }
        pattern.rowCount = rows;
        if (packedSize == 0) {
            pattern.cells = blankCells;
            continue;
        }
        pattern.cells = allocateZeroed<NoteCell>(cellCount);
        if (pattern.cells == nullptr) return refuse(status, kXmOutOfMemory);
        // The cells are unpacked by count; the packed size only says whether there are any.
        unpackCells(input, pattern.cells, cellCount);
        if (input.failed()) return refuse(status, kXmTruncated);
    }
    for (int32_t i = int32_t(filePatternCount); i < song->usedPatternCount; ++i) {
        Pattern& pattern = song->patterns[i];
        pattern.rowCount = kMissingPatternRows;
        pattern.cells = blankCells;
    }
    return true;
}

void readEnvelopePoints(XmInput& input, EnvelopePoint* points) {
    for (int i = 0; i < kEnvelopePointsRead; ++i) {
        points[i].position = input.u16();
        points[i].value = input.u16();
    }
}

// The instrument header from the sample header size on (only present for an
// instrument with samples).
void readInstrumentBody(XmInput& input, Instrument& instrument) {
    input.u32();  // sample header size: a sample header is always taken as 40 bytes
    input.read(instrument.noteSampleMap, kNoteCount);
    readEnvelopePoints(input, instrument.volumePoints);
    readEnvelopePoints(input, instrument.panningPoints);
    instrument.volumePointCount = input.u8();
    instrument.panningPointCount = input.u8();
    instrument.volumeSustain = input.u8();
    instrument.volumeLoopStart = input.u8();
    instrument.volumeLoopEnd = input.u8();
    instrument.panningSustain = input.u8();
    instrument.panningLoopStart = input.u8();
    instrument.panningLoopEnd = input.u8();
    instrument.volumeEnvelopeFlags = input.u8();
    instrument.panningEnvelopeFlags = input.u8();
    instrument.vibratoType = input.u8();
    instrument.vibratoSweep = input.u8();
    instrument.vibratoDepth = input.u8();
    instrument.vibratoRate = input.u8();
    // Doubled in 16 bits: the top bit of the file's value is lost.
    instrument.fadeout = uint16_t(input.u16() * 2);

    // Only 12 points are stored; an envelope needs two of them to be used.
    instrument.volumePointCount = std::min<uint8_t>(instrument.volumePointCount, kEnvelopePointsRead);
    instrument.panningPointCount = std::min<uint8_t>(instrument.panningPointCount, kEnvelopePointsRead);
    if (instrument.volumePointCount < 2) instrument.volumeEnvelopeFlags = 0;
    if (instrument.panningPointCount < 2) instrument.panningEnvelopeFlags = 0;
}

// One 40-byte sample header. Lengths and loop points end up in points, with
// the loop inside the sample. hasOddByte: 16-bit data of an odd byte length,
// whose last byte belongs to no point.
bool readSampleHeader(XmInput& input, Sample& sample, bool& hasOddByte, XmLoadStatus* status) {
    sample.length = input.u32();
    sample.loopStart = input.u32();
    sample.loopLength = input.u32();
    sample.volume = input.u8();
    sample.finetune = int8_t(input.u8());
    uint8_t type = input.u8();
    sample.pan = input.u8();
    sample.relativeNote = int8_t(input.u8());
    input.skip(1);  // reserved
    input.readText(sample.name, kSampleNameBytes);
    if (input.failed()) return refuse(status, kXmTruncated);

    sample.loopMode = kLoopNone;
    if (type & kTypeForwardLoop) sample.loopMode = kLoopForward;
    if (type & kTypePingPongLoop) sample.loopMode = kLoopPingPong;  // wins over forward
    sample.bits = (type & kType16Bit) ? 16 : 8;
    sample.fileBits = sample.bits;
    if (sample.loopMode == kLoopNone) makeNonLooping(sample);

    hasOddByte = false;
    if (sample.bits == 16) {
        hasOddByte = (sample.length & 1) != 0;
        sample.length /= 2;
        sample.loopStart /= 2;
        sample.loopLength /= 2;
    }
    fitLoop(sample);

    if (2 * uint64_t(sample.length) + 2 * kSampleSparePoints > kMaxSampleBufferBytes) {
        return refuse(status, kXmSampleTooLarge);
    }
    return true;
}

// A buffer for a sample of `points` points and its spare points; null when
// out of memory.
int16_t* allocatePoints(uint64_t points) {
    return static_cast<int16_t*>(std::malloc(size_t((points + kSampleSparePoints) * sizeof(int16_t))));
}

// Where the file's bytes of an 8-bit sample wait in its buffer of `points`
// points: its last `points` bytes. They then lie at least `points` bytes after
// the first point, so widening them forward in place never writes a point
// over a byte still to be read.
uint8_t* bytesBehindPoints(int16_t* data, uint64_t points) {
    return reinterpret_cast<uint8_t*>(data) + points + kSampleSparePoints * sizeof(int16_t);
}

#if defined(__SSE2__)
// Running sums of the 16 bytes (or of the 8 16-bit words) of v, with
// wrap-around, plus `carry` (the sum before them, in every lane).
inline __m128i runningBytes(__m128i v, __m128i carry) {
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    return _mm_add_epi8(v, carry);
}
inline __m128i runningWords(__m128i v, __m128i carry) {
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
    return _mm_add_epi16(v, carry);
}
#endif

// 8-bit file data to points, forward and in place (bytes as bytesBehindPoints
// places them): each byte becomes the upper half of its point. Delta-coded
// bytes are summed first, with 8-bit wrap-around, which is what summing the
// widened points with 16-bit wrap-around gives. Sixteen bytes at a time where
// the processor has SSE2: their 32 bytes of points end at or before the
// bytes still to be read.
void decodePoints8(int16_t* points, const uint8_t* bytes, size_t count, bool deltas) {
    size_t i = 0;
    uint8_t sum = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (deltas) {
            v = runningBytes(v, carry);
            carry = _mm_set1_epi8(static_cast<char>(_mm_extract_epi16(v, 7) >> 8));
        }
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(points + i), _mm_unpacklo_epi8(zero, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(points + i + 8), _mm_unpackhi_epi8(zero, v));
    }
    if (i > 0) sum = static_cast<uint8_t>(_mm_cvtsi128_si32(carry));
#endif
    if (deltas) {
        for (; i < count; ++i) {
            sum = uint8_t(sum + bytes[i]);
            points[i] = int16_t(uint16_t(sum << 8));
        }
    } else {
        for (; i < count; ++i) points[i] = int16_t(uint16_t(bytes[i] << 8));
    }
}

// 16-bit file data to points, in place: the little-endian values lie where
// their points go. Delta-coded values are summed with 16-bit wrap-around.
void decodePoints16(int16_t* points, size_t count, bool deltas) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(points);
    size_t i = 0;
    uint16_t sum = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The values are the points' own bytes: only deltas need work.
    if (!deltas) return;
    __m128i carry = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(points + i);
        const __m128i v = runningWords(_mm_loadu_si128(at), carry);
        _mm_storeu_si128(at, v);
        carry = _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(v, 7)));
    }
    sum = static_cast<uint16_t>(_mm_cvtsi128_si32(carry));
    bytes += 2 * i;
#endif
    if (deltas) {
        for (; i < count; ++i, bytes += 2) {
            sum = uint16_t(sum + (bytes[0] | bytes[1] << 8));
            points[i] = int16_t(sum);
        }
    } else {
        for (; i < count; ++i, bytes += 2) points[i] = int16_t(uint16_t(bytes[0] | bytes[1] << 8));
    }
}

// Reads a sample's data (header already read, length above 0) and leaves the
// input right after it. The data goes straight from the stream into the
// sample's buffer (in one read when the stream knows its size) and is decoded
// there. The buffer holds only what the stream can deliver: a sample that the
// stream cuts short ends with its last delivered point.
bool readSampleData(XmInput& input, Sample& sample, bool hasOddByte, bool samplesDecoded,
                    XmLoadStatus* status) {
    const uint64_t bytesPerPoint = sample.bits / 8;
    const uint64_t wanted = sample.length;
    const uint64_t dataEnd = input.offset() + wanted * bytesPerPoint + (hasOddByte ? 1 : 0);

    int16_t* data = nullptr;
    uint8_t* fileBytes = nullptr;  // where the file's data lies in the buffer
    uint64_t capacity = 0;         // points the buffer holds before its spare points
    uint64_t delivered = 0;        // points delivered in full
    if (input.sizeKnown()) {
        capacity = std::min(wanted, input.remaining() / bytesPerPoint);
        if (capacity > 0) {
            data = allocatePoints(capacity);
            if (data == nullptr) return refuse(status, kXmOutOfMemory);
            fileBytes = sample.bits == 8 ? bytesBehindPoints(data, capacity) : reinterpret_cast<uint8_t*>(data);
            // A point of which only one byte arrives counts as not delivered.
            delivered = input.read(fileBytes, uint32_t(capacity * bytesPerPoint)) / bytesPerPoint;
        }
    } else {
        // A stream that does not know its size is read on, the buffer doubling
        // as long as bytes arrive, the bytes at its start.
        capacity = std::min(wanted, kSampleReadChunkPoints);
        data = allocatePoints(capacity);
        if (data == nullptr) return refuse(status, kXmOutOfMemory);
        for (;;) {
            const uint64_t asked = capacity - delivered;
            uint8_t* into = reinterpret_cast<uint8_t*>(data) + delivered * bytesPerPoint;
            const uint64_t got = input.read(into, uint32_t(asked * bytesPerPoint)) / bytesPerPoint;
            delivered += got;
            if (got < asked || delivered == wanted) break;
            capacity = std::min(wanted, capacity * 2);
            int16_t* grown = static_cast<int16_t*>(
                std::realloc(data, size_t((capacity + kSampleSparePoints) * sizeof(int16_t))));
            if (grown == nullptr) {
                std::free(data);
                return refuse(status, kXmOutOfMemory);
            }
            data = grown;
        }
        fileBytes = reinterpret_cast<uint8_t*>(data);
        if (sample.bits == 8 && delivered > 0) {
            // Behind the delivered points, for widening in place.
            fileBytes = bytesBehindPoints(data, delivered);
            std::memmove(fileBytes, data, size_t(delivered));
        }
    }
    input.seek(dataEnd);

    const bool deltas = !samplesDecoded;
    if (sample.bits == 8) {
        decodePoints8(data, fileBytes, size_t(delivered), deltas);
    } else {
        decodePoints16(data, size_t(delivered), deltas);
    }
    sample.bits = 16;

    if (delivered == 0) {
        std::free(data);
        sample.data = nullptr;
        sample.length = 0;
        makeNonLooping(sample);
        return true;
    }
    if (delivered < capacity) {
        int16_t* shrunk = static_cast<int16_t*>(
            std::realloc(data, size_t((delivered + kSampleSparePoints) * sizeof(int16_t))));
        if (shrunk != nullptr) data = shrunk;
    }
    if (delivered < wanted) {
        sample.length = uint32_t(delivered);
        fitLoop(sample);
    }
    sample.data = data;
    std::memset(data + sample.length, 0, kSampleSparePoints * sizeof(int16_t));

    // A guard point after the loop, so that interpolation across the loop end
    // reads the point that playback continues with.
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    if (sample.loopMode == kLoopForward) {
        data[loopEnd] = data[sample.loopStart];
    } else if (sample.loopMode == kLoopPingPong) {
        data[loopEnd] = data[loopEnd - 1];
    }
    return true;
}

bool readInstrument(Song* song, XmInput& input, Instrument& instrument, XmLoadStatus* status) {
    const uint64_t start = input.offset();
    const uint32_t headerSize = input.u32();
    input.readText(instrument.name, kInstrumentNameBytes);
    input.skip(1);  // instrument type
    const uint16_t sampleCount = input.u16();
    if (input.failed()) return refuse(status, kXmTruncated);
    if (sampleCount > kMaxSamplesPerInstrument) return refuse(status, kXmTooManySamples);
    instrument.sampleCount = sampleCount;

    if (sampleCount == 0) {
        for (Sample*& slot : instrument.samples) slot = &emptySample;
        input.seek(start + headerSize);
        return true;
    }

    readInstrumentBody(input, instrument);
    input.seek(start + headerSize);
    if (input.failed()) return refuse(status, kXmTruncated);

    bool hasOddByte[kMaxSamplesPerInstrument] = {};
    for (int j = 0; j < sampleCount; ++j) {
        Sample* sample = allocateZeroed<Sample>(1);
        if (sample == nullptr) return refuse(status, kXmOutOfMemory);
        instrument.samples[j] = sample;
        if (!readSampleHeader(input, *sample, hasOddByte[j], status)) return false;
    }
    for (int j = sampleCount; j < kMaxSamplesPerInstrument; ++j) instrument.samples[j] = &emptySample;

    for (int j = 0; j < sampleCount; ++j) {
        Sample& sample = *instrument.samples[j];
        if (sample.length == 0) {
            if (hasOddByte[j]) input.skip(1);
            continue;
        }
        input.startZeroFilling();
        if (!readSampleData(input, sample, hasOddByte[j], song->samplesDecoded != 0, status)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* xmLoadStatusText(XmLoadStatus status) {
    switch (status) {
        case kXmOk: return "loaded";
        case kXmBadSignature: return "wrong signature";
        case kXmTooManyChannels: return "more than 32 channels";
        case kXmTooManySamples: return "an instrument with more than 16 samples";
        case kXmTruncated: return "file ends early";
        case kXmSampleTooLarge: return "sample too large";
        case kXmOutOfMemory: return "out of memory";
    }
    return "unknown status";
}

Song* songCreate(bool samplesDecoded, KYR_Object* stream, XmLoadStatus* status) {
    XmLoadStatus result = kXmOk;
    Song* song = stream != nullptr ? allocateZeroed<Song>(1) : nullptr;
    if (song == nullptr) {
        if (status != nullptr) *status = stream != nullptr ? kXmOutOfMemory : kXmTruncated;
        return nullptr;
    }
    song->samplesDecoded = samplesDecoded ? 1 : 0;
    if (!readXm(song, stream, &result)) {
        // Never played, so releasing it leaves the engine alone.
        songRelease(song);
        song = nullptr;
    }
    if (status != nullptr) *status = result;
    return song;
}

bool readXm(Song* song, KYR_Object* stream, XmLoadStatus* status) {
    if (status != nullptr) *status = kXmOk;
    XmInput input(stream);

    uint8_t signature[kSignatureLength];
    uint32_t delivered = input.read(signature, kSignatureLength);
    for (uint32_t i = 0; i < delivered; ++i) {
        if (signature[i] != uint8_t(kSignature[i])) return refuse(status, kXmBadSignature);
    }
    if (input.failed()) return refuse(status, kXmTruncated);

    song->defaultGlobalVolume = 64;

    input.readText(song->name, kModuleNameBytes);
    input.skip(1);  // marker byte
    input.readText(song->trackerName, kTrackerNameBytes);
    song->version = input.u16();
    const uint32_t headerSize = input.u32();
    song->songLength = int16_t(input.u16());
    song->restartPosition = int16_t(input.u16());
    const uint16_t channelCount = input.u16();
    const uint16_t filePatternCount = input.u16();
    song->instrumentCount = int16_t(input.u16());
    song->flags = input.u16();
    song->defaultSpeed = int16_t(input.u16());
    song->defaultBpm = int16_t(input.u16());
    input.read(song->orderTable, kOrderTableSize);
    if (input.failed()) return refuse(status, kXmTruncated);
    if (channelCount > kMaxChannels) return refuse(status, kXmTooManyChannels);
    song->channelCount = int16_t(channelCount);

    // The order table has 256 entries, and a song plays at least one.
    song->songLength = int16_t(std::clamp<int>(song->songLength, 1, kOrderTableSize));
    if (song->restartPosition >= song->songLength) song->restartPosition = 0;

    input.seek(kHeaderSizeOffset + headerSize);

    song->usedPatternCount = 0;
    for (int i = 0; i < song->songLength; ++i) {
        if (song->orderTable[i] >= song->usedPatternCount) song->usedPatternCount = song->orderTable[i] + 1;
    }
    song->patternCount = std::max<int32_t>(filePatternCount, song->usedPatternCount);
    song->patterns = allocateZeroed<Pattern>(uint64_t(song->patternCount));
    if (song->patterns == nullptr) return refuse(status, kXmOutOfMemory);
    if (!readPatterns(song, input, filePatternCount, status)) return false;

    if (song->instrumentCount <= 0) return true;
    song->instruments = allocateZeroed<Instrument>(uint64_t(song->instrumentCount));
    if (song->instruments == nullptr) return refuse(status, kXmOutOfMemory);
    for (int i = 0; i < song->instrumentCount; ++i) {
        if (!readInstrument(song, input, song->instruments[i], status)) return false;
    }
    return true;
}

void songRelease(Song* song) {
    if (song == nullptr) return;
    if (song->instruments != nullptr) {
        for (int i = 0; i < song->instrumentCount; ++i) {
            Instrument& instrument = song->instruments[i];
            for (int j = 0; j < instrument.sampleCount; ++j) {
                Sample* sample = instrument.samples[j];
                if (sample == nullptr) continue;
                std::free(sample->data);
                std::free(sample);
            }
        }
        std::free(song->instruments);
    }
    if (song->patterns != nullptr) {
        for (int i = 0; i < song->patternCount; ++i) {
            if (song->patterns[i].cells != blankCells) std::free(song->patterns[i].cells);
        }
        std::free(song->patterns);
    }
    std::free(song);
}
