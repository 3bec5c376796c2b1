// The module header and the patterns: what the reader takes from the file,
// the limits it puts on counts the engine cannot hold, the patterns it makes
// up for order entries the file lacks, and how packed cells are unpacked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "module/byte_reader.h"
#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// Builds small modules in memory, has them written out as file bytes, loads those bytes and
// compares the resulting Song with what the reader must deliver. A test starts from this
// one-pattern module or assembles its own, changes the fields it is about, and passes bytes() to
// loadXm; cellAt and allCellsEmpty then look into the unpacked patterns. One test goes below
// loadXm and calls readXm on a ByteReader, because it needs to see the Song that a refused file
// leaves behind. Tests share no state, and a loaded song is asserted to exist before it is
// dereferenced.
XmModule onePatternModule(uint16_t channels = 4) {
    XmModule m;
    m.channels = channels;
    m.patterns.push_back(XmPattern::empty(64));
    return m;
}

// Cells lie row by row with the channels side by side, so row 5, channel 1 of a 3-channel song is
// cell 5 * 3 + 1 = 16. Nothing is range-checked here, and the reference points into the song,
// which must outlive it.
const NoteCell& cellAt(const Song& song, int pattern, int row, int channel) {
    return song.patterns[pattern].cells[row * song.channelCount + channel];
}

bool cellIsEmpty(const NoteCell& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.parameter == 0;
}

// A pattern of 0 rows would pass as empty, so the callers check rowCount as well.
bool allCellsEmpty(const Song& song, int pattern) {
    const Pattern& p = song.patterns[pattern];
    for (int i = 0; i < p.rowCount * song.channelCount; ++i) {
        if (!cellIsEmpty(p.cells[i])) return false;
    }
    return true;
}

TEST(XmHeader, TakesTheHeaderFieldsAndAllOfTheOrderTable) {
    XmModule m = onePatternModule(6);
    m.orders = {0, 0, 0};
    m.restartPosition = 2;
    m.flags = 0;
    m.speed = 3;
    m.bpm = 150;
    // Pads with zeros behind the three entries set above, so that index 200 exists.
    m.orders.resize(256, 0);
    m.orders[200] = 77;  // beyond the song length: kept, but adds no pattern
    // Three positions count, and they name pattern 0, so the used count must be 0 + 1 = 1. If
    // entry 200 counted, it would be 77 + 1 = 78.
    m.songLength = 3;
    // Starts as a failure, so that kXmOk afterwards proves the loader wrote it.
    XmLoadStatus status = kXmOutOfMemory;
    SongPtr song = loadXm(m.bytes(), &status, true);
    ASSERT_TRUE(song);
    EXPECT_EQ(status, kXmOk);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->channelCount, 6);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 150);
    EXPECT_EQ(song->orderTable[200], 77);
    EXPECT_EQ(song->usedPatternCount, 1);
    EXPECT_EQ(song->patternCount, 1);
    EXPECT_EQ(song->defaultGlobalVolume, 64);
    // Comes from the true passed to loadXm, not from the file.
    EXPECT_NE(song->samplesDecoded, 0);
    EXPECT_EQ(song->instrumentCount, 0);
}

TEST(XmHeader, RefusesAnythingButTheExactSignature) {
    struct Case {
        std::string signature;
        const char* why;
    } cases[] = {
        {"Extended Module:\x01", "17th byte differs"},
        {"Extended Module:", "a colon without the space (17th byte 0)"},
        {"extended Module: ", "first byte differs"},
        {"Extended Modulo: ", "a byte in the middle"},
    };
    for (const Case& c : cases) {
        XmModule m = onePatternModule();
        m.signature = c.signature;
        // Starts as success, the opposite of what is expected, so a status left unwritten fails
        // the test.
        XmLoadStatus status = kXmOk;
        EXPECT_FALSE(loadXm(m.bytes(), &status)) << c.why;
        EXPECT_EQ(status, kXmBadSignature) << c.why;
    }
}

TEST(XmHeader, ReadXmLeavesTheSongUntouchedOnAWrongSignature) {
    XmModule m = onePatternModule();
    // The first 16 bytes are right and the 17th is wrong, so the refusal comes as late in the
    // signature as it can.
    m.signature = "Extended Module:-";
    VectorSource source(m.bytes());
    ByteReader input(source);
    Song song{};
    LoadStatus status = kLoadOk;
    EXPECT_FALSE(readXm(&song, input, LoadOptions{}, &status));
    EXPECT_EQ(status, kLoadBadSignature);
    Song zero{};
    // Comparing the objects as raw bytes catches a stray write without a list of the fields that
    // has to be kept up to date.
    EXPECT_EQ(std::memcmp(&song, &zero, sizeof(Song)), 0);
}

TEST(XmHeader, RefusesMoreThan32Channels) {
    XmLoadStatus status = kXmOk;
    EXPECT_TRUE(loadXm(onePatternModule(32).bytes(), &status));
    EXPECT_EQ(status, kXmOk);
    EXPECT_FALSE(loadXm(onePatternModule(33).bytes(), &status));
    EXPECT_EQ(status, kXmTooManyChannels);
    // Read as a signed 16-bit number, 0xFFFF would be -1 and slip under a plain "more than 32"
    // check.
    EXPECT_FALSE(loadXm(onePatternModule(0xFFFF).bytes(), &status)) << "channel count is unsigned";
    EXPECT_EQ(status, kXmTooManyChannels);
}

TEST(XmHeader, LimitsSongLengthAndRestartPosition) {
    struct Case {
        // The file values are written unsigned but expected back as signed 16-bit numbers: 0xFFFF
        // means -1 and 0xFFFE means -2.
        uint16_t songLength, restart;
        int16_t expectedLength, expectedRestart;
        const char* why;
    } cases[] = {
        {0, 0, 1, 0, "a song of no positions plays one"},
        {0xFFFF, 0, 1, 0, "a negative length likewise"},
        {300, 0, 256, 0, "no more positions than the order table has"},
        {256, 255, 256, 255, "the full table"},
        {3, 2, 3, 2, "a restart inside the song is kept"},
        {3, 3, 3, 0, "a restart at the song's end goes to 0"},
        {0, 1, 1, 0, "compared with the limited length"},
        {3, 0xFFFE, 3, -2, "a negative restart is kept"},
    };
    // The length is limited first and the restart is then compared with the result. For {0, 1} the
    // length becomes 1, so restart 1 is no longer inside the song and goes to 0. The restart has
    // no lower limit, which is why -2 stays.
    for (const Case& c : cases) {
        XmModule m = onePatternModule();
        m.songLength = c.songLength;
        m.restartPosition = c.restart;
        SongPtr song = loadXm(m.bytes());
        ASSERT_TRUE(song) << c.why;
        EXPECT_EQ(song->songLength, c.expectedLength) << c.why;
        EXPECT_EQ(song->restartPosition, c.expectedRestart) << c.why;
    }
}

TEST(XmHeader, MakesUpEmptyPatternsThatTheOrderTableNamesButTheFileLacks) {
    XmModule m;
    m.channels = 3;
    for (int i = 0; i < 3; ++i) m.patterns.push_back(XmPattern::fromCells(2, 3, {{0, 0, {10, 1}}}));
    // The highest entry within the song is 5, so patterns 0 to 5 must exist. The file brings 0 to
    // 2; 3 and 4 are named nowhere but are made up too, because the pattern array has no gaps.
    m.orders = {0, 5, 1, 2};
    m.orders.resize(10, 0);
    // If this entry counted, there would be 10 patterns instead of 6.
    m.orders[4] = 9;  // beyond the song length
    m.songLength = 4;
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->usedPatternCount, 6);
    EXPECT_EQ(song->patternCount, 6);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(song->patterns[p].rowCount, 2);
        EXPECT_EQ(cellAt(*song, p, 0, 0).note, 10);
    }
    for (int p = 3; p < 6; ++p) {
        EXPECT_EQ(song->patterns[p].rowCount, 64) << p;
        EXPECT_TRUE(allCellsEmpty(*song, p)) << p;
    }
}

TEST(XmHeader, PatternCountIsTheLargerOfTheFilesAndTheUsedOne) {
    XmModule m;
    for (int i = 0; i < 4; ++i) m.patterns.push_back(XmPattern::empty(8));
    // The highest pattern named is 1, so two are used, while the file's other two are still read
    // and kept.
    m.orders = {1, 0};
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->usedPatternCount, 2);
    EXPECT_EQ(song->patternCount, 4);
    EXPECT_EQ(song->patterns[3].rowCount, 8);
}

TEST(XmHeader, PatternsBeginWhereTheHeaderSizeSays) {
    XmModule m;
    m.channels = 1;
    m.headerSize = 300;  // 24 bytes beyond the order table
    m.patterns.push_back(XmPattern::fromCells(1, 1, {{0, 0, {20}}}));
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    // A reader that went on right after the order table would take the 24 extra bytes for a
    // pattern header and not find this note.
    EXPECT_EQ(cellAt(*song, 0, 0, 0).note, 20);
}

TEST(XmHeader, NegativeInstrumentCountMeansNoInstruments) {
    XmModule m = onePatternModule();
    m.instrumentCount = 0xFFFF;
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    // The count is stored as it was read, not raised to 0, so code that loops over instruments has
    // to compare it as a signed number.
    EXPECT_EQ(song->instrumentCount, -1);
}

TEST(XmHeader, EveryStatusHasAText) {
    EXPECT_STREQ(xmLoadStatusText(kXmBadSignature), "wrong signature");
    // With kXmBadSignature above, this list is kept by hand: a new status is not tested until it
    // is added here.
    for (XmLoadStatus s : {kXmOk, kXmTooManyChannels, kXmTooManySamples, kXmTruncated,
                           kXmSampleTooLarge, kXmOutOfMemory}) {
        // ASSERT, not EXPECT, because strlen on the next line must not get a null pointer.
        ASSERT_NE(xmLoadStatusText(s), nullptr);
        EXPECT_GT(std::strlen(xmLoadStatusText(s)), 3u);
    }
}

// ---- Patterns ------------------------------------------------------------

TEST(XmPatterns, PackedSizeZeroGivesEmptyCellsOfTheFilesRowCount) {
    XmModule m;
    m.channels = 2;
    m.patterns.push_back(XmPattern::empty(10));
    m.patterns.push_back(XmPattern::fromCells(1, 2, {{0, 1, {30}}}));
    m.orders = {0, 1};
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    // The row count comes from the file even without cell data; 64 rows are for patterns that the
    // file lacks or gives 0 rows.
    EXPECT_EQ(song->patterns[0].rowCount, 10);
    EXPECT_TRUE(allCellsEmpty(*song, 0));
    EXPECT_EQ(cellAt(*song, 1, 0, 1).note, 30) << "no data was read for the empty pattern";
}

TEST(XmPatterns, UnpacksMaskAndFullCells) {
    // Two rows of two channels, each cell in a different packed form.
    std::vector<uint8_t> packed = {
        0x80,                           // mask without fields: an empty cell of one byte
        0x00, 2, 3, 4, 5,               // full cell whose note is 0: five bytes all the same
        0x9A, 7, 0x0C, 0x33,            // instrument, effect, parameter
        49, 1, 0x40, 0x0F, 0x06,        // full cell with a note
    };
    XmModule m;
    m.channels = 2;
    m.patterns.push_back(XmPattern::raw(2, packed));
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    // Compares the whole cell in one go, which relies on NoteCell having no padding between or
    // after its five fields.
    auto expect = [&](int row, int channel, NoteCell want) {
        const NoteCell& c = cellAt(*song, 0, row, channel);
        EXPECT_EQ(std::memcmp(&c, &want, sizeof c), 0) << "row " << row << " channel " << channel;
    };
    expect(0, 0, {0, 0, 0, 0, 0});
    // The first byte, 0x00, has its top bit clear, so it is no mask but the note itself, and four
    // more bytes follow.
    expect(0, 1, {0, 2, 3, 4, 5});
    // 0x9A is 0x80 + 0x10 + 0x08 + 0x02: the mask mark, then parameter, effect and instrument. The
    // note and volume bits are clear, so those fields take no bytes and stay 0.
    expect(1, 0, {0, 7, 0, 0x0C, 0x33});
    expect(1, 1, {49, 1, 0x40, 0x0F, 0x06});
}

TEST(XmPatterns, UnpacksByCellCountWhateverThePackedSizeSays) {
    XmModule m;
    m.channels = 1;
    // 0x81 announces a note and nothing else, so a cell takes two bytes and the two rows take
    // four.
    XmPattern first = XmPattern::raw(2, {0x81, 5, 0x81, 6});
    first.packedSize = 1;
    m.patterns.push_back(first);
    m.patterns.push_back(XmPattern::raw(1, {0x81, 7}));
    m.orders = {0, 1};
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(cellAt(*song, 0, 1, 0).note, 6);
    EXPECT_EQ(cellAt(*song, 1, 0, 0).note, 7) << "the next pattern starts after the cells";
}

TEST(XmPatterns, StoresNoteAndInstrumentValues) {
    struct Case {
        uint8_t note, instrument, expectedNote, expectedInstrument;
        const char* why;
    } cases[] = {
        {97, 1, 255, 1, "note 97 is key off"},
        {96, 128, 96, 128, "the highest note and instrument are kept"},
        {1, 129, 1, 0, "an instrument above 128 is none"},
        {98, 255, 0, 0, "notes beyond key off are no note"},
        {127, 200, 0, 0, "likewise in a full cell"},
        {254, 0, 0, 0, "the highest of them"},
        {255, 0, 255, 0, "255 is already the stored key off"},
    };
    // Together the cases fix the borders: 96 is kept, 97 becomes 255, 98 to 254 become 0, and 255
    // stays. For instruments the border lies between 128 and 129.
    for (const Case& c : cases) {
        XmModule m;
        m.channels = 1;
        // 0x83 is the mask mark with the note and instrument bits. The mask is needed for notes
        // such as 254 and 255, whose top bit would make them look like a mask if they came first.
        m.patterns.push_back(XmPattern::raw(1, {0x83, c.note, c.instrument}));
        SongPtr song = loadXm(m.bytes());
        ASSERT_TRUE(song) << c.why;
        EXPECT_EQ(cellAt(*song, 0, 0, 0).note, c.expectedNote) << c.why;
        EXPECT_EQ(cellAt(*song, 0, 0, 0).instrument, c.expectedInstrument) << c.why;
    }
}

TEST(XmPatterns, ZeroRowPatternBecomes64EmptyRowsAndItsDataIsPassedOver) {
    XmModule m;
    m.channels = 2;
    // With no rows there are no cells to count, so here the packed size of 6 bytes decides how far
    // to skip. Where a pattern has rows, the cells decide instead.
    XmPattern noRows = XmPattern::raw(0, {0x81, 40, 0x81, 41, 0x81, 42});
    m.patterns.push_back(noRows);
    m.patterns.push_back(XmPattern::fromCells(1, 2, {{0, 0, {50}}}));
    m.orders = {0, 1};
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].rowCount, 64);
    EXPECT_TRUE(allCellsEmpty(*song, 0));
    EXPECT_EQ(cellAt(*song, 1, 0, 0).note, 50);
}

TEST(XmPatterns, BuilderCellsRoundTrip) {
    // The builder's packing (used by other tests) against the reader.
    XmModule m;
    m.channels = 3;
    // A placed cell is row, channel, then note, instrument, volume, effect and parameter. Places
    // not listed, such as row 3, channel 1, must come back empty.
    std::vector<XmPlacedCell> placed = {
        {0, 0, {1, 2, 3, 4, 5}}, {0, 2, {0, 0, 0x10, 0, 0}}, {5, 1, {97, 0, 0, 0x0D, 0}},
        {7, 2, {0, 0, 0, 0, 0x11}},
    };
    m.patterns.push_back(XmPattern::fromCells(8, 3, placed));
    SongPtr song = loadXm(m.bytes());
    ASSERT_TRUE(song);
    EXPECT_EQ(cellAt(*song, 0, 0, 0).parameter, 5);
    EXPECT_EQ(cellAt(*song, 0, 0, 2).volume, 0x10);
    EXPECT_EQ(cellAt(*song, 0, 5, 1).note, kNoteKeyOff);
    EXPECT_EQ(cellAt(*song, 0, 5, 1).effect, 0x0D);
    EXPECT_EQ(cellAt(*song, 0, 7, 2).parameter, 0x11);
    EXPECT_TRUE(cellIsEmpty(cellAt(*song, 0, 3, 1)));
}

}  // namespace
