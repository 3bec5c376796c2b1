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

#include "engine/engine.h"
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
// that offsets taken from the file never wrap) and seeks the stream lazily,
// only when a read needs it somewhere else. Bytes the stream does not deliver
// read as 0; before zero filling is switched on, any such byte also marks the
// input as failed.
class XmInput {
public:
    explicit XmInput(KYR_Object* stream) : stream_(stream), size_(stream->kyrStreamGetSize()) {}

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
    uint32_t fetch(uint8_t* buffer, uint32_t count) {
        if (count == 0) return 0;
        if (sizeKnown()) {
            if (position_ >= size_) return 0;
            count = uint32_t(std::min<uint64_t>(count, size_ - position_));
        }
        // The stream seeks with a signed 32-bit offset: nothing lies beyond that.
        if (position_ > uint64_t(INT32_MAX)) return 0;
        if (streamPosition_ != position_) {
            stream_->kyrStreamSeek(int32_t(position_), 0);
            streamPosition_ = position_;
        }
        int32_t result = stream_->kyrStreamRead(buffer, count);
        uint32_t delivered = result < 0 ? 0 : std::min(uint32_t(result), count);
        streamPosition_ += delivered;
        return delivered;
    }

    KYR_Object* stream_;
    uint64_t size_;
    uint64_t position_ = 0;        // the reader's offset
    uint64_t streamPosition_ = 0;  // where the stream itself stands
    bool zeroFilling_ = false;
    bool failed_ = false;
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
NoteCell blankCells[size_t(UINT16_MAX) * kChannelCount];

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

// Reads `count` points of sample data into data + first, widening 8-bit bytes
// to the upper half of each point. Returns the points delivered in full.
uint64_t readPoints(XmInput& input, int16_t* data, uint64_t first, uint64_t count, uint8_t bits) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data + first);
    if (bits == 8) {
        uint64_t delivered = input.read(bytes, uint32_t(count));
        // Backwards, so that no byte is overwritten before it is widened.
        for (uint64_t i = delivered; i-- > 0;) {
            data[first + i] = int16_t(int8_t(bytes[i]) * 256);
        }
        return delivered;
    }
    // A point of which only one byte arrives counts as not delivered.
    uint64_t delivered = input.read(bytes, uint32_t(count * 2)) / 2;
    for (uint64_t i = 0; i < delivered; ++i) {
        uint8_t low = bytes[2 * i];
        uint8_t high = bytes[2 * i + 1];
        data[first + i] = int16_t(uint16_t(low | high << 8));
    }
    return delivered;
}

// Reads a sample's data (header already read, length above 0) and leaves the
// input right after it. The buffer grows only as far as the stream fills it:
// a sample that the stream cuts short ends with its last delivered point.
bool readSampleData(XmInput& input, Sample& sample, bool hasOddByte, bool samplesDecoded,
                    XmLoadStatus* status) {
    const uint64_t bytesPerPoint = sample.bits / 8;
    const uint64_t wanted = sample.length;
    const uint64_t dataEnd = input.offset() + wanted * bytesPerPoint + (hasOddByte ? 1 : 0);

    uint64_t capacity = input.sizeKnown()
                            ? std::min(wanted, input.remaining() / bytesPerPoint)
                            : std::min(wanted, kSampleReadChunkPoints);
    int16_t* data = nullptr;
    uint64_t delivered = 0;
    if (capacity > 0) {
        data = static_cast<int16_t*>(std::malloc(size_t((capacity + kSampleSparePoints) * 2)));
        if (data == nullptr) return refuse(status, kXmOutOfMemory);
        for (;;) {
            uint64_t asked = capacity - delivered;
            uint64_t got = readPoints(input, data, delivered, asked, sample.bits);
            delivered += got;
            // A stream that knows its size has nothing beyond it; one that does
            // not is read on, the buffer doubling as long as bytes arrive.
            if (got < asked || delivered == wanted || input.sizeKnown()) break;
            capacity = std::min(wanted, capacity * 2);
            int16_t* grown = static_cast<int16_t*>(
                std::realloc(data, size_t((capacity + kSampleSparePoints) * 2)));
            if (grown == nullptr) {
                std::free(data);
                return refuse(status, kXmOutOfMemory);
            }
            data = grown;
        }
    }
    input.seek(dataEnd);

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
            std::realloc(data, size_t((delivered + kSampleSparePoints) * 2)));
        if (shrunk != nullptr) data = shrunk;
    }
    if (delivered < wanted) {
        sample.length = uint32_t(delivered);
        fitLoop(sample);
    }
    sample.data = data;
    std::memset(data + sample.length, 0, kSampleSparePoints * sizeof(int16_t));

    if (!samplesDecoded) {
        // Each point is stored as the difference from the one before it.
        uint16_t sum = 0;
        for (uint32_t i = 0; i < sample.length; ++i) {
            sum = uint16_t(sum + uint16_t(data[i]));
            data[i] = int16_t(sum);
        }
    }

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

    song->tickHook = sequencerTick;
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
