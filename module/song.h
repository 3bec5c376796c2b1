// The in-memory form of one XM module. All records are plain data; the XM
// reader fills them, and from then on they are read-only: the engine and the
// mixer read them through const references, and what playing changes lives
// in the play context (engine/context.h), so one loaded module serves any
// number of players at once.
#pragma once

#include <cstddef>
#include <cstdint>

// One channel of one row: five bytes in XM cell order.
struct NoteCell {
    uint8_t note;        // 0 none, 1..96 C-0..B-7, 255 key off
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte, 0 none
    uint8_t effect;      // 0..35 (0-9, A-Z)
    uint8_t parameter;
};

constexpr uint8_t kNoteKeyOff = 255;

struct Pattern {
    int32_t rowCount;
    NoteCell* cells;  // rowCount * channelCount cells, row-major
};

struct EnvelopePoint {
    uint16_t position;  // tick, counted from the note's start
    uint16_t value;     // 0..64 (panning: 32 is the centre)
};

constexpr int kEnvelopePointSlots = 20;  // points held per envelope
constexpr int kEnvelopePointsRead = 12;  // points an XM file stores

// Envelope flag bits (volumeEnvelopeFlags, panningEnvelopeFlags).
enum EnvelopeFlag : uint8_t {
    kEnvelopeOn = 1,
    kEnvelopeSustain = 2,
    kEnvelopeLoop = 4,
};

// Sample loop modes: exactly one bit is set in a loaded sample.
enum LoopMode : uint8_t {
    kLoopNone = 1,
    kLoopForward = 2,
    kLoopPingPong = 4,
};

constexpr uint32_t kSampleSparePoints = 8;  // points after `length` in every data buffer

// Texts of the file, kept as its bytes (not made printable, not trimmed): the
// name fields have this many bytes and one more slot, always 0, after them.
constexpr int kModuleNameBytes = 20;
constexpr int kTrackerNameBytes = 20;
constexpr int kInstrumentNameBytes = 22;
constexpr int kSampleNameBytes = 22;

struct Sample {
    int16_t* data;        // length points + 8 spare points; null when length is 0
    uint32_t length;      // in points
    uint32_t loopStart;   // 0 when not looping
    uint32_t loopLength;  // length when not looping
    uint8_t volume;       // 0..64
    int8_t finetune;
    int32_t pan;          // 0..255
    uint8_t bits;         // 8 or 16 in the file; 16 once widened
    uint8_t loopMode;     // LoopMode
    int8_t relativeNote;
    // What only describes the sample (after the fields above, which keep their places).
    uint8_t fileBits;  // 8 or 16: the width of its points in the file, widened or not
    char name[kSampleNameBytes + 1];
};

constexpr int kMaxSamplesPerInstrument = 16;
constexpr int kNoteCount = 96;

struct Instrument {
    int32_t sampleCount;  // 0..16
    Sample* samples[kMaxSamplesPerInstrument];  // slots >= sampleCount point to emptySample
    uint8_t noteSampleMap[kNoteCount];
    EnvelopePoint volumePoints[kEnvelopePointSlots];
    EnvelopePoint panningPoints[kEnvelopePointSlots];
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustain;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeEnvelopeFlags;
    uint8_t panningEnvelopeFlags;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;  // per tick after key off, 1/65536 of full volume (twice the file's value)
    char name[kInstrumentNameBytes + 1];  // describes the instrument only
};

constexpr int kOrderTableSize = 256;

struct Song {
    Pattern* patterns;        // patternCount entries
    Instrument* instruments;  // instrumentCount entries
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t usedPatternCount;
    int32_t patternCount;
    int16_t instrumentCount;
    uint16_t flags;  // bit 0: linear frequency table
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orderTable[kOrderTableSize];
    uint8_t defaultGlobalVolume;
    int32_t samplesDecoded;  // non-zero: sample data in the stream is absolute, not delta-coded
    // What only describes the module.
    char name[kModuleNameBytes + 1];
    char trackerName[kTrackerNameBytes + 1];
    uint16_t version;  // the file's version word, such as 0x0104
};

constexpr uint16_t kSongLinearFrequencies = 1;

// Shared stand-ins for references that lead nowhere. Never freed, and never
// written: every context reads the same ones.
extern Sample emptySample;
extern Instrument emptyInstrument;

constexpr int kMaxChannels = 32;  // channels a song may have

// The cells of every pattern without cell data (a packed size of 0, 0 rows, or
// missing from the file). The engine only reads cells, so all such patterns
// share this one zero block, large enough for any of them: a pattern header
// cannot make a reader allocate megabytes. Untouched pages of it cost no memory.
extern NoteCell blankCells[size_t(UINT16_MAX) * kMaxChannels];

// Releases everything the song owns. Null is ignored. Voices that may still
// play its samples are the engine's business: songFree and songDiscard
// (engine/engine.h) silence them first.
void songRelease(Song* song);
