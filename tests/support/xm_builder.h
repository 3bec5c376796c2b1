// Builds XM module files byte by byte, for tests: a module header, patterns
// from cells (or from raw packed bytes), instruments with samples. Every field
// has a plain default, and the counts and sizes written to the file can be
// overridden to craft broken files. loadXm reads the bytes back into a Song
// (given the play context the test plays it in, if it plays it).
//
//   XmModule m;
//   m.channels = 2;
//   m.patterns.push_back(XmPattern::fromCells(4, 2, {{0, 0, XmCell{49, 1}}}));
//   m.instruments.push_back(XmInstrument::withSample(XmSample::pcm8({0, 40, 80})));
//   SongPtr song = loadXm(m.bytes());
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "module/loader.h"
#include "support/byte_stream.h"

namespace tramuxm_test {

// The XM tests name load results by the reader they test.
using XmLoadStatus = LoadStatus;
constexpr LoadStatus kXmOk = kLoadOk;
constexpr LoadStatus kXmBadSignature = kLoadBadSignature;
constexpr LoadStatus kXmTooManyChannels = kLoadTooManyChannels;
constexpr LoadStatus kXmTooManySamples = kLoadTooManySamples;
constexpr LoadStatus kXmTruncated = kLoadTruncated;
constexpr LoadStatus kXmSampleTooLarge = kLoadSampleTooLarge;
constexpr LoadStatus kXmOutOfMemory = kLoadOutOfMemory;
inline const char* xmLoadStatusText(LoadStatus status) { return loadStatusText(status); }

struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

// A cell placed at a row and channel, for XmPattern::fromCells.
struct XmPlacedCell {
    int row;
    int channel;
    XmCell cell;
};

inline void putU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline void putText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// One cell in the packed form: a mask byte and the fields present, or all
// five bytes when every field is present.
inline void packCell(std::vector<uint8_t>& out, const XmCell& cell) {
    const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter};
    uint8_t mask = 0x80;
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) mask |= uint8_t(1 << i);
    }
    if (mask == 0x9F && cell.note < 0x80) {
        out.insert(out.end(), fields, fields + 5);
        return;
    }
    out.push_back(mask);
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) out.push_back(fields[i]);
    }
}

struct XmPattern {
    uint16_t rows = 64;
    std::vector<uint8_t> packed;           // the packed cells as stored
    std::optional<uint16_t> packedSize;    // written size; default packed.size()
    uint32_t headerLength = 9;

    // rows x channels cells, all empty but the placed ones.
    static XmPattern fromCells(uint16_t rows, int channels, const std::vector<XmPlacedCell>& placed) {
        std::vector<XmCell> cells(size_t(rows) * size_t(channels));
        for (const XmPlacedCell& p : placed) cells[size_t(p.row) * size_t(channels) + size_t(p.channel)] = p.cell;
        XmPattern pattern;
        pattern.rows = rows;
        for (const XmCell& cell : cells) packCell(pattern.packed, cell);
        return pattern;
    }
    // A pattern without cell data (packed size 0).
    static XmPattern empty(uint16_t rows) {
        XmPattern pattern;
        pattern.rows = rows;
        return pattern;
    }
    static XmPattern raw(uint16_t rows, std::vector<uint8_t> bytes) {
        XmPattern pattern;
        pattern.rows = rows;
        pattern.packed = std::move(bytes);
        return pattern;
    }

    void write(std::vector<uint8_t>& out) const {
        putU32(out, headerLength);
        putU8(out, 0);
        putU16(out, rows);
        putU16(out, packedSize.value_or(uint16_t(packed.size())));
        out.insert(out.end(), packed.begin(), packed.end());
    }
};

// Sample type bits as stored in the file.
constexpr uint8_t kXmForwardLoop = 0x01;
constexpr uint8_t kXmPingPongLoop = 0x02;
constexpr uint8_t kXm16Bit = 0x10;

struct XmSample {
    std::vector<uint8_t> data;       // the data bytes as stored (delta-coded for real files)
    std::optional<uint32_t> length;  // header length in bytes; default data.size()
    uint32_t loopStart = 0;          // bytes
    uint32_t loopLength = 0;         // bytes
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0;
    uint8_t pan = 128;
    int8_t relativeNote = 0;
    std::string name;

    // 8-bit points, delta-coded as a tracker stores them.
    static XmSample pcm8(const std::vector<int8_t>& points) {
        XmSample sample;
        int8_t previous = 0;
        for (int8_t point : points) {
            sample.data.push_back(uint8_t(point - previous));
            previous = point;
        }
        return sample;
    }
    // 16-bit points, delta-coded, little-endian.
    static XmSample pcm16(const std::vector<int16_t>& points) {
        XmSample sample;
        sample.type = kXm16Bit;
        int16_t previous = 0;
        for (int16_t point : points) {
            putU16(sample.data, uint16_t(point - previous));
            previous = point;
        }
        return sample;
    }
    // Sets the loop type bits and the loop, given in points.
    XmSample& loop(uint8_t loopBits, uint32_t startPoint, uint32_t lengthPoints) {
        uint32_t bytesPerPoint = (type & kXm16Bit) ? 2 : 1;
        type = uint8_t((type & ~0x03) | loopBits);
        loopStart = startPoint * bytesPerPoint;
        loopLength = lengthPoints * bytesPerPoint;
        return *this;
    }

    void writeHeader(std::vector<uint8_t>& out) const {
        putU32(out, length.value_or(uint32_t(data.size())));
        putU32(out, loopStart);
        putU32(out, loopLength);
        putU8(out, volume);
        putU8(out, uint8_t(finetune));
        putU8(out, type);
        putU8(out, pan);
        putU8(out, uint8_t(relativeNote));
        putU8(out, 0);
        putText(out, name, 22);
    }
};

struct XmEnvelope {
    std::vector<EnvelopePoint> points;  // up to 12 are written
    std::optional<uint8_t> pointCount;  // default points.size()
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;
};

struct XmInstrument {
    std::optional<uint32_t> headerSize;   // default 263 with samples, 29 without
    std::optional<uint16_t> sampleCount;  // default samples.size()
    std::vector<XmSample> samples;
    uint8_t noteSampleMap[96] = {};
    XmEnvelope volumeEnvelope;
    XmEnvelope panningEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;
    std::string name;

    static XmInstrument withSample(XmSample sample) {
        XmInstrument instrument;
        instrument.samples.push_back(std::move(sample));
        return instrument;
    }

    void write(std::vector<uint8_t>& out) const {
        const uint16_t count = sampleCount.value_or(uint16_t(samples.size()));
        const uint32_t size = headerSize.value_or(samples.empty() ? 29 : 263);
        std::vector<uint8_t> header;
        putU32(header, size);
        putText(header, name, 22);
        putU8(header, 0);
        putU16(header, count);
        putU32(header, 40);
        header.insert(header.end(), noteSampleMap, noteSampleMap + 96);
        writePoints(header, volumeEnvelope);
        writePoints(header, panningEnvelope);
        putU8(header, volumeEnvelope.pointCount.value_or(uint8_t(volumeEnvelope.points.size())));
        putU8(header, panningEnvelope.pointCount.value_or(uint8_t(panningEnvelope.points.size())));
        for (const XmEnvelope* e : {&volumeEnvelope, &panningEnvelope}) {
            putU8(header, e->sustain);
            putU8(header, e->loopStart);
            putU8(header, e->loopEnd);
        }
        putU8(header, volumeEnvelope.flags);
        putU8(header, panningEnvelope.flags);
        putU8(header, vibratoType);
        putU8(header, vibratoSweep);
        putU8(header, vibratoDepth);
        putU8(header, vibratoRate);
        putU16(header, fadeout);
        header.resize(size, 0);  // reserved bytes, or a header cut short
        out.insert(out.end(), header.begin(), header.end());
        for (const XmSample& sample : samples) sample.writeHeader(out);
        for (const XmSample& sample : samples) out.insert(out.end(), sample.data.begin(), sample.data.end());
    }

private:
    static void writePoints(std::vector<uint8_t>& out, const XmEnvelope& envelope) {
        for (size_t i = 0; i < 12; ++i) {
            EnvelopePoint point = i < envelope.points.size() ? envelope.points[i] : EnvelopePoint{0, 0};
            putU16(out, point.position);
            putU16(out, point.value);
        }
    }
};

struct XmModule {
    std::string signature = "Extended Module: ";  // written as its first 17 bytes
    std::string name = "test module";             // 20 bytes, padded with zeros
    std::string tracker = "tramuxm tests";        // 20 bytes, padded with zeros
    uint16_t version = 0x0104;
    uint32_t headerSize = 276;                // where the patterns begin, from offset 60
    std::optional<uint32_t> headerSizeField;  // written instead of headerSize
    std::optional<uint16_t> songLength;       // default orders.size()
    uint16_t restartPosition = 0;
    uint16_t channels = 4;
    std::optional<uint16_t> patternCount;     // default patterns.size()
    std::optional<uint16_t> instrumentCount;  // default instruments.size()
    uint16_t flags = 1;
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders = {0};  // the rest of the 256 entries are 0
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        putText(out, signature, 17);
        putText(out, name, 20);
        putU8(out, 0x1A);
        putText(out, tracker, 20);
        putU16(out, version);
        std::vector<uint8_t> header;
        putU32(header, headerSizeField.value_or(headerSize));
        putU16(header, songLength.value_or(uint16_t(orders.size())));
        putU16(header, restartPosition);
        putU16(header, channels);
        putU16(header, patternCount.value_or(uint16_t(patterns.size())));
        putU16(header, instrumentCount.value_or(uint16_t(instruments.size())));
        putU16(header, flags);
        putU16(header, speed);
        putU16(header, bpm);
        for (size_t i = 0; i < 256; ++i) header.push_back(i < orders.size() ? orders[i] : 0);
        // The header size counts from its own field; pad (or cut) to it.
        header.resize(headerSize, 0);
        out.insert(out.end(), header.begin(), header.end());
        for (const XmPattern& pattern : patterns) pattern.write(out);
        for (const XmInstrument& instrument : instruments) instrument.write(out);
        return out;
    }
};

// Releases a loaded song. A song that played in a context is freed as the
// engine frees it there (the engine stopped, the context's voices that play
// its samples silenced); one that played nowhere is only released.
struct SongDeleter {
    PlayContext* context = nullptr;
    void operator()(Song* song) const {
        if (context != nullptr) {
            songFree(*context, song);
        } else {
            songRelease(song);
        }
    }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Reads bytes into a Song through a byte source; null when refused.
inline Song* loadBytes(const std::vector<uint8_t>& bytes, LoadStatus* status, bool samplesDecoded, bool reportSize) {
    VectorSource source(bytes, reportSize);
    LoadOptions options;
    options.samplesDecoded = samplesDecoded;
    return loadModule(source, status, options);
}
inline SongPtr loadXm(const std::vector<uint8_t>& bytes, XmLoadStatus* status = nullptr,
                      bool samplesDecoded = false, bool reportSize = true) {
    return SongPtr(loadBytes(bytes, status, samplesDecoded, reportSize));
}

// The same, for a song to be played in `context`, which must outlive it.
inline SongPtr loadXm(PlayContext& context, const std::vector<uint8_t>& bytes, XmLoadStatus* status = nullptr,
                      bool samplesDecoded = false, bool reportSize = true) {
    return SongPtr(loadBytes(bytes, status, samplesDecoded, reportSize), SongDeleter{&context});
}

}  // namespace tramuxm_test
