// Reading XM modules into Songs.
//
// The reader walks the file in one pass: module header, patterns, then each
// instrument with its sample headers followed by their data. Every byte goes
// through the ByteReader, which also decides what a source that ends early
// means: the reader switches it to zero filling at the first sample data, so
// a module cut off before it is refused, and one cut off inside its samples
// still loads, its samples ending where the source ends. The texts (names) are kept as the
// file's bytes and never refuse a module: missing bytes of them are 0.
#include "module/xm_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "module/byte_reader.h"

namespace {

constexpr char kSignature[] = "Extended Module: ";
constexpr uint64_t kHeaderSizeOffset = 60;
// Signature, module name, marker byte, tracker name, version word: then the header size.
static_assert(kXmSignatureLength + kModuleNameBytes + 1 + kTrackerNameBytes + 2 == kHeaderSizeOffset);
constexpr int32_t kMissingPatternRows = 64;
constexpr uint8_t kFileKeyOff = 97;
constexpr uint8_t kMaxInstrumentNumber = 128;
constexpr uint64_t kMaxSampleBufferBytes = uint64_t(1) << 31;
constexpr uint64_t kSampleReadChunkPoints = 1 << 16;

// File type byte of a sample header.
constexpr uint8_t kTypeForwardLoop = 0x01;
constexpr uint8_t kTypePingPongLoop = 0x02;
constexpr uint8_t kType16Bit = 0x10;

template <typename T>
T* allocateZeroed(uint64_t count) {
    // One element at least, so that a count of 0 is not taken for a failure.
    return static_cast<T*>(std::calloc(size_t(std::max<uint64_t>(count, 1)), sizeof(T)));
}

bool refuse(LoadStatus* status, LoadStatus why) {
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

void fixCell(NoteCell& cell) {
    if (cell.note == kFileKeyOff) {
        cell.note = kNoteKeyOff;
    } else if (cell.note > kFileKeyOff && cell.note != kNoteKeyOff) {
        cell.note = 0;  // beyond the note range: no note
    }
    if (cell.instrument > kMaxInstrumentNumber) cell.instrument = 0;
}

void unpackCells(ByteReader& input, NoteCell* cells, uint64_t count) {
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

bool readPatterns(Song* song, ByteReader& input, uint32_t filePatternCount, LoadStatus* status) {
    const uint64_t channels = uint64_t(song->channelCount);
    for (uint32_t i = 0; i < filePatternCount; ++i) {
        Pattern& pattern = song->patterns[i];
        input.u32le();  // header length: the header is always taken as 9 bytes
        input.u8();   // packing type
        uint16_t rows = input.u16le();
        uint16_t packedSize = input.u16le();
        if (input.failed()) return refuse(status, kLoadTruncated);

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
            return refuse(status, kLoadTruncated);
        }
        pattern.rowCount = rows;
        if (packedSize == 0) {
            pattern.cells = blankCells;
            continue;
        }
        pattern.cells = allocateZeroed<NoteCell>(cellCount);
        if (pattern.cells == nullptr) return refuse(status, kLoadOutOfMemory);
        // The cells are unpacked by count; the packed size only says whether there are any.
        unpackCells(input, pattern.cells, cellCount);
        if (input.failed()) return refuse(status, kLoadTruncated);
    }
    for (int32_t i = int32_t(filePatternCount); i < song->usedPatternCount; ++i) {
        Pattern& pattern = song->patterns[i];
        pattern.rowCount = kMissingPatternRows;
        pattern.cells = blankCells;
    }
    return true;
}

void readEnvelopePoints(ByteReader& input, EnvelopePoint* points) {
    for (int i = 0; i < kEnvelopePointsRead; ++i) {
        points[i].position = input.u16le();
        points[i].value = input.u16le();
    }
}

// The instrument header from the sample header size on (only present for an
// instrument with samples).
void readInstrumentBody(ByteReader& input, Instrument& instrument) {
    input.u32le();  // sample header size: a sample header is always taken as 40 bytes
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
    instrument.fadeout = uint16_t(input.u16le() * 2);

    // Only 12 points are stored; an envelope needs two of them to be used.
    instrument.volumePointCount = std::min<uint8_t>(instrument.volumePointCount, kEnvelopePointsRead);
    instrument.panningPointCount = std::min<uint8_t>(instrument.panningPointCount, kEnvelopePointsRead);
    if (instrument.volumePointCount < 2) instrument.volumeEnvelopeFlags = 0;
    if (instrument.panningPointCount < 2) instrument.panningEnvelopeFlags = 0;
}

// One 40-byte sample header. Lengths and loop points end up in points, with
// the loop inside the sample. hasOddByte: 16-bit data of an odd byte length,
// whose last byte belongs to no point.
bool readSampleHeader(ByteReader& input, Sample& sample, bool& hasOddByte, LoadStatus* status) {
    sample.length = input.u32le();
    sample.loopStart = input.u32le();
    sample.loopLength = input.u32le();
    sample.volume = input.u8();
    sample.finetune = int8_t(input.u8());
    uint8_t type = input.u8();
    sample.pan = input.u8();
    sample.relativeNote = int8_t(input.u8());
    input.skip(1);  // reserved
    input.readText(sample.name, kSampleNameBytes);
    if (input.failed()) return refuse(status, kLoadTruncated);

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
        return refuse(status, kLoadSampleTooLarge);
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
// input right after it. The data goes straight from the source into the
// sample's buffer (in one read when the source knows its size) and is decoded
// there. The buffer holds only what the source can deliver: a sample that the
// source cuts short ends with its last delivered point.
bool readSampleData(ByteReader& input, Sample& sample, bool hasOddByte, bool samplesDecoded,
                    LoadStatus* status) {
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
            if (data == nullptr) return refuse(status, kLoadOutOfMemory);
            fileBytes = sample.bits == 8 ? bytesBehindPoints(data, capacity) : reinterpret_cast<uint8_t*>(data);
            // A point of which only one byte arrives counts as not delivered.
            delivered = input.read(fileBytes, uint32_t(capacity * bytesPerPoint)) / bytesPerPoint;
        }
    } else {
        // A source that does not know its size is read on, the buffer doubling
        // as long as bytes arrive, the bytes at its start.
        capacity = std::min(wanted, kSampleReadChunkPoints);
        data = allocatePoints(capacity);
        if (data == nullptr) return refuse(status, kLoadOutOfMemory);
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
                return refuse(status, kLoadOutOfMemory);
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

bool readInstrument(Song* song, ByteReader& input, Instrument& instrument, LoadStatus* status) {
    const uint64_t start = input.offset();
    const uint32_t headerSize = input.u32le();
    input.readText(instrument.name, kInstrumentNameBytes);
    input.skip(1);  // instrument type
    const uint16_t sampleCount = input.u16le();
    if (input.failed()) return refuse(status, kLoadTruncated);
    if (sampleCount > kMaxSamplesPerInstrument) return refuse(status, kLoadTooManySamples);
    instrument.sampleCount = sampleCount;

    if (sampleCount == 0) {
        for (Sample*& slot : instrument.samples) slot = &emptySample;
        input.seek(start + headerSize);
        return true;
    }

    readInstrumentBody(input, instrument);
    input.seek(start + headerSize);
    if (input.failed()) return refuse(status, kLoadTruncated);

    bool hasOddByte[kMaxSamplesPerInstrument] = {};
    for (int j = 0; j < sampleCount; ++j) {
        Sample* sample = allocateZeroed<Sample>(1);
        if (sample == nullptr) return refuse(status, kLoadOutOfMemory);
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

bool xmMayBegin(const uint8_t* bytes, uint32_t count) {
    return std::memcmp(bytes, kSignature, std::min(count, kXmSignatureLength)) == 0;
}

bool readXm(Song* song, ByteReader& input, const LoadOptions& options, LoadStatus* status) {
    if (status != nullptr) *status = kLoadOk;

    uint8_t signature[kXmSignatureLength];
    const uint32_t delivered = input.read(signature, kXmSignatureLength);
    if (!xmMayBegin(signature, delivered)) return refuse(status, kLoadBadSignature);
    if (input.failed()) return refuse(status, kLoadTruncated);

    song->samplesDecoded = options.samplesDecoded ? 1 : 0;
    song->defaultGlobalVolume = 64;

    input.readText(song->name, kModuleNameBytes);
    input.skip(1);  // marker byte
    input.readText(song->trackerName, kTrackerNameBytes);
    song->version = input.u16le();
    const uint32_t headerSize = input.u32le();
    song->songLength = int16_t(input.u16le());
    song->restartPosition = int16_t(input.u16le());
    const uint16_t channelCount = input.u16le();
    const uint16_t filePatternCount = input.u16le();
    song->instrumentCount = int16_t(input.u16le());
    song->flags = input.u16le();
    song->defaultSpeed = int16_t(input.u16le());
    song->defaultBpm = int16_t(input.u16le());
    input.read(song->orderTable, kOrderTableSize);
    if (input.failed()) return refuse(status, kLoadTruncated);
    if (channelCount > kMaxChannels) return refuse(status, kLoadTooManyChannels);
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
    if (song->patterns == nullptr) return refuse(status, kLoadOutOfMemory);
    if (!readPatterns(song, input, filePatternCount, status)) return false;

    if (song->instrumentCount <= 0) return true;
    song->instruments = allocateZeroed<Instrument>(uint64_t(song->instrumentCount));
    if (song->instruments == nullptr) return refuse(status, kLoadOutOfMemory);
    for (int i = 0; i < song->instrumentCount; ++i) {
        if (!readInstrument(song, input, song->instruments[i], status)) return false;
    }
    return true;
}
