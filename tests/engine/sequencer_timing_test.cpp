// The sequencer's timing alone (sequencerTimingTick) against full play
// (sequencerTick): for the corpus modules, for crafted songs that work the
// effects that steer the sequencer (B, D, E6, EE, F) and the order table's
// edges, and for every fuzz input that loads, the song-length measurement
// gives the same result field by field, for several passes and for each
// subsong; and the two sequencers, stepped side by side, hold the same state
// that decides the rows (position, requests, tick, speed, tempo, pattern
// delay, every channel's pattern loop) on every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/song_length.h"
#include "mixer/mixer.h"
#include "support/corpus.h"
#include "support/xm_builder.h"

namespace {

using tramuxm_test::loadXm;
using tramuxm_test::SongPtr;
using tramuxm_test::XmCell;
using tramuxm_test::XmInstrument;
using tramuxm_test::XmModule;
using tramuxm_test::XmPattern;
using tramuxm_test::XmPlacedCell;
using tramuxm_test::XmSample;

// ---- The comparisons ----------------------------------------------------------

void expectSameLength(const SongLength& timing, const SongLength& full) {
    EXPECT_EQ(timing.frames, full.frames);
    EXPECT_EQ(timing.passFrames, full.passFrames);
    EXPECT_EQ(timing.capped, full.capped);
    // To the bit: the same ticks summed in the same order.
    EXPECT_EQ(timing.exactSeconds, full.exactSeconds);
    EXPECT_EQ(timing.rows, full.rows);
    EXPECT_EQ(timing.ordersPlayed, full.ordersPlayed);
    EXPECT_EQ(timing.endOrder, full.endOrder);
    EXPECT_EQ(timing.endRow, full.endRow);
    EXPECT_EQ(timing.endlessLoop, full.endlessLoop);
}

// Measures `passes` passes from order 0 both ways, and the subsongs both ways;
// with everyStart, also one pass from every start order. Returns the
// timing's measurement.
SongLength expectSameMeasurements(const Song& song, int32_t rate, int passes, bool everyStart) {
    const SongLength timing = measureSongLength(song, rate, passes, 0, MeasureBy::kTiming);
    const SongLength full = measureSongLength(song, rate, passes, 0, MeasureBy::kFullPlay);
    {
        SCOPED_TRACE("from the start");
        expectSameLength(timing, full);
    }

    const std::vector<Subsong> timingSubsongs = findSubsongs(song, rate, timing, MeasureBy::kTiming);
    const std::vector<Subsong> fullSubsongs = findSubsongs(song, rate, full, MeasureBy::kFullPlay);
    EXPECT_EQ(timingSubsongs.size(), fullSubsongs.size());
    for (size_t i = 0; i < timingSubsongs.size() && i < fullSubsongs.size(); ++i) {
        SCOPED_TRACE("subsong " + std::to_string(i));
        EXPECT_EQ(timingSubsongs[i].startOrder, fullSubsongs[i].startOrder);
        EXPECT_EQ(timingSubsongs[i].frames, fullSubsongs[i].frames);
        EXPECT_EQ(timingSubsongs[i].capped, fullSubsongs[i].capped);
    }

    if (everyStart) {
        for (int order = 1; order < song.songLength; ++order) {
            SCOPED_TRACE("from order " + std::to_string(order));
            expectSameLength(measureSongLength(song, rate, 1, order, MeasureBy::kTiming),
                             measureSongLength(song, rate, 1, order, MeasureBy::kFullPlay));
        }
    }
    return timing;
}

// What decides the rows, as the measurement sees it between ticks.
struct SequencerView {
    int32_t order, row, tick, speed, bpm, samplesPerTick, patternDelayTicks, nextOrder, nextRow;
    RowPosition upcoming;
    RowPosition tickRow;
    int32_t tickOfRow;
    const NoteCell* playingCells;
    int32_t loopStartRow[kChannelCount];
    int32_t loopRepeatsLeft[kChannelCount];

    SequencerView(const PlayContext& context, const Song& song)
        : order(context.engine.sequencer.order),
          row(context.engine.sequencer.row),
          tick(context.engine.sequencer.tick),
          speed(context.engine.sequencer.speed),
          bpm(context.engine.sequencer.bpm),
          samplesPerTick(context.engine.sequencer.samplesPerTick),
          patternDelayTicks(context.engine.sequencer.patternDelayTicks),
          nextOrder(context.engine.sequencer.nextOrder),
          nextRow(context.engine.sequencer.nextRow),
          upcoming(upcomingRow(context.engine.sequencer, song)),
          tickRow(context.engine.tickRow),
          tickOfRow(context.engine.tickOfRow),
          playingCells(context.engine.playingRow.cells) {
        for (int c = 0; c < kChannelCount; ++c) {
            loopStartRow[c] = context.engine.channels[c].loopStartRow;
            loopRepeatsLeft[c] = context.engine.channels[c].loopRepeatsLeft;
        }
    }
};

// Whether the two views differ; the first difference in `what`.
bool differ(const SequencerView& a, const SequencerView& b, std::string& what) {
    auto check = [&what](const char* name, int64_t x, int64_t y) {
        if (x == y || !what.empty()) return;
        what = std::string(name) + " " + std::to_string(x) + " against " + std::to_string(y);
    };
    check("order", a.order, b.order);
    check("row", a.row, b.row);
    check("tick", a.tick, b.tick);
    check("speed", a.speed, b.speed);
    check("bpm", a.bpm, b.bpm);
    check("samplesPerTick", a.samplesPerTick, b.samplesPerTick);
    check("patternDelayTicks", a.patternDelayTicks, b.patternDelayTicks);
    check("nextOrder", a.nextOrder, b.nextOrder);
    check("nextRow", a.nextRow, b.nextRow);
    check("upcoming order", a.upcoming.order, b.upcoming.order);
    check("upcoming row", a.upcoming.row, b.upcoming.row);
    check("tickRow order", a.tickRow.order, b.tickRow.order);
    check("tickRow row", a.tickRow.row, b.tickRow.row);
    check("tickOfRow", a.tickOfRow, b.tickOfRow);
    if (a.playingCells != b.playingCells && what.empty()) what = "the cells of the playing row";
    for (int c = 0; c < kChannelCount; ++c) {
        check(("loopStartRow of channel " + std::to_string(c)).c_str(), a.loopStartRow[c], b.loopStartRow[c]);
        check(("loopRepeatsLeft of channel " + std::to_string(c)).c_str(), a.loopRepeatsLeft[c], b.loopRepeatsLeft[c]);
    }
    return !what.empty();
}

// Steps full play and the timing alone side by side from `startOrder`, each
// in a context of its own, for `frames` frames of play (but not more than
// maxTicks ticks), and checks their views after every tick.
void expectSameSteps(const Song& song, int32_t rate, int startOrder, int64_t frames, int64_t maxTicks) {
    auto playContext = std::make_unique<PlayContext>();
    auto timingContext = std::make_unique<PlayContext>();
    ASSERT_TRUE(mixerInit(playContext->mixer, rate, 1));
    ASSERT_TRUE(mixerInit(timingContext->mixer, rate, 1));
    enginePlay(*playContext, &song, startOrder);
    enginePlay(*timingContext, &song, startOrder);
    int64_t frame = 0;
    for (int64_t tick = 0; tick < maxTicks && frame < frames; ++tick) {
        sequencerTick(*playContext, &song);
        sequencerTimingTick(*timingContext, &song);
        std::string what;
        if (differ(SequencerView(*playContext, song), SequencerView(*timingContext, song), what)) {
            ADD_FAILURE() << "after tick " << tick << " from order " << startOrder << ": " << what;
            break;
        }
        const int32_t ticked = playContext->engine.sequencer.samplesPerTick;
        frame += ticked > 0 ? ticked : 1;
    }
    engineStop(*playContext, &song);
    engineStop(*timingContext, &song);
}

// Everything for one song: the measurements, and the steps over the frames
// the passes lasted from order 0 and from each subsong's start.
void expectSameTiming(const Song& song, int32_t rate, bool everyStart, int passes = 3, int64_t maxTicks = 4'000'000) {
    const SongLength length = expectSameMeasurements(song, rate, passes, everyStart);
    expectSameSteps(song, rate, 0, length.frames, maxTicks);
    for (const Subsong& subsong : findSubsongs(song, rate, length)) {
        if (subsong.startOrder != 0) expectSameSteps(song, rate, subsong.startOrder, subsong.frames, maxTicks);
    }
}

// ---- Crafted songs ----------------------------------------------------------------

XmCell fx(uint8_t effect, uint8_t parameter) { return XmCell{0, 0, 0, effect, parameter}; }
constexpr uint8_t kJump = 0xB;
constexpr uint8_t kBreak = 0xD;
constexpr uint8_t kExtended = 0xE;
constexpr uint8_t kSpeed = 0xF;

// A note of the one instrument, whose sample plays on in a loop (the full
// play then has voices to update; the timing alone has none).
XmCell note(uint8_t number, uint8_t effect = 0, uint8_t parameter = 0) {
    return XmCell{number, 1, 0x40, effect, parameter};
}

struct CraftedSong {
    std::string what;
    XmModule module;
};

XmModule craft(int channels, std::vector<XmPattern> patterns, std::vector<uint8_t> orders, uint16_t restart = 0) {
    XmModule module;
    module.channels = uint16_t(channels);
    module.patterns = std::move(patterns);
    module.orders = std::move(orders);
    module.restartPosition = restart;
    XmInstrument instrument = XmInstrument::withSample(
        XmSample::pcm8({0, 40, 80, 40, 0, -40, -80, -40}).loop(tramuxm_test::kXmForwardLoop, 0, 8));
    instrument.volumeEnvelope.points = {{0, 64}, {20, 10}, {40, 50}};
    instrument.volumeEnvelope.flags = kEnvelopeOn;
    instrument.fadeout = 300;
    module.instruments.push_back(instrument);
    return module;
}

// A pattern of `rows` rows over `channels` channels, the last channel playing
// a note every fourth row and E5y finetunes now and then.
XmPattern pattern(uint16_t rows, int channels, std::vector<XmPlacedCell> cells) {
    for (int row = 0; row < rows; row += 4) {
        const uint8_t number = uint8_t(25 + (row * 7) % 48);
        cells.push_back({row, channels - 1, row % 8 == 0 ? note(number, kExtended, 0x50 | (row & 15)) : note(number)});
    }
    return XmPattern::fromCells(rows, channels, cells);
}

std::vector<CraftedSong> craftedSongs() {
    std::vector<CraftedSong> songs;
    auto add = [&songs](const std::string& what, XmModule module) { songs.push_back({what, std::move(module)}); };
    const XmPattern plain16 = pattern(16, 4, {});

    // B and D on one row, in both channel orders and with two breaks.
    {
        const XmPattern jumpThenBreak = pattern(16, 4, {{3, 0, fx(kJump, 2)}, {3, 1, fx(kBreak, 0x05)}});
        add("B before D on one row", craft(4, {jumpThenBreak, plain16, plain16}, {0, 1, 2}));
        const XmPattern breakThenJump = pattern(16, 4, {{3, 0, fx(kBreak, 0x05)}, {3, 2, fx(kJump, 2)}});
        add("D before B on one row", craft(4, {breakThenJump, plain16, plain16}, {0, 1, 2}));
        const XmPattern three = pattern(16, 4, {{2, 0, fx(kBreak, 0x10)}, {2, 1, fx(kJump, 1)}, {2, 2, fx(kBreak, 3)}});
        const XmPattern back = pattern(16, 4, {{5, 1, fx(kBreak, 0x07)}, {5, 0, fx(kJump, 0)}});
        add("D, B, D on one row", craft(4, {three, back}, {0, 1, 0, 1}));
    }
    {
        const XmPattern intoPlayed = pattern(8, 3, {{4, 0, fx(kJump, 0)}, {4, 1, fx(kBreak, 0x02)}});
        add("B back into a played order, D into its middle", craft(3, {pattern(8, 3, {}), intoPlayed}, {0, 1}));
        const XmPattern pastTheEnd = pattern(8, 3, {{6, 0, fx(kJump, 0x7F)}});
        const XmPattern toItself = pattern(8, 3, {{2, 1, fx(kJump, 1)}});
        add("B past the song's end, B to itself", craft(3, {pastTheEnd, toItself}, {0, 1}));
    }
    // D past the pattern's rows: row 45 of a 16-row pattern, D99 (past 63),
    // D0F, and a break on the last row of the last order.
    {
        const XmPattern row45 = pattern(16, 3, {{1, 0, fx(kBreak, 0x3F)}});
        const XmPattern d99 = pattern(16, 3, {{0, 1, fx(kBreak, 0x99)}});
        const XmPattern d0f = pattern(16, 3, {{3, 0, fx(kBreak, 0x0F)}});
        const XmPattern lastRow = pattern(32, 3, {{31, 0, fx(kBreak, 0x20)}});
        add("D past the pattern's rows", craft(3, {row45, d99, d0f, lastRow}, {0, 1, 2, 3}));
    }
    // Pattern loops nested over three channels, each with its own start; a
    // loop over a whole pattern; a loop end whose start was set in another
    // pattern (past this one's rows).
    {
        const XmPattern nested = pattern(16, 4,
                                         {{0, 2, fx(kExtended, 0x60)},
                                          {2, 0, fx(kExtended, 0x60)},
                                          {4, 1, fx(kExtended, 0x60)},
                                          {5, 1, fx(kExtended, 0x63)},
                                          {6, 0, fx(kExtended, 0x62)},
                                          {9, 2, fx(kExtended, 0x61)}});
        add("nested pattern loops in several channels", craft(4, {nested, pattern(8, 4, {})}, {0, 1}));
        const XmPattern whole = pattern(8, 2, {{0, 0, fx(kExtended, 0x60)}, {7, 0, fx(kExtended, 0x63)}});
        add("E60 at row 0, the loop end on the last row", craft(2, {whole, pattern(4, 2, {})}, {0, 1, 0}));
        const XmPattern start = pattern(16, 2, {{12, 0, fx(kExtended, 0x60)}});
        const XmPattern end = pattern(8, 2, {{3, 0, fx(kExtended, 0x62)}});
        const XmPattern again = pattern(8, 2, {{5, 0, fx(kExtended, 0x61)}});
        add("a loop end with its start in another pattern", craft(2, {start, end, again}, {0, 1, 2}));
    }
    // A loop end with B or D on the same row (the jump wins), and B inside
    // a loop.
    {
        const XmPattern withJumps = pattern(16, 3,
                                            {{1, 0, fx(kExtended, 0x60)},
                                             {3, 0, fx(kExtended, 0x62)},
                                             {3, 1, fx(kJump, 1)},
                                             {8, 1, fx(kExtended, 0x60)},
                                             {10, 1, fx(kExtended, 0x63)},
                                             {10, 2, fx(kBreak, 0x04)}});
        const XmPattern jumpInside =
            pattern(16, 3, {{2, 0, fx(kExtended, 0x60)}, {6, 0, fx(kJump, 0)}, {7, 0, fx(kExtended, 0x62)}});
        add("pattern loops with B and D", craft(3, {withJumps, jumpInside}, {0, 1}));
    }
    // Two loop ends sharing one channel's count never leave the pattern;
    // two channels' loops that overlap do.
    {
        const XmPattern endless = pattern(6, 2, {{2, 0, fx(kExtended, 0x63)}, {5, 0, fx(kExtended, 0x61)}});
        add("pattern loops that keep restarting each other", craft(2, {endless}, {0}));
        const XmPattern overlapping = pattern(8, 3,
                                              {{0, 0, fx(kExtended, 0x60)},
                                               {2, 1, fx(kExtended, 0x60)},
                                               {4, 0, fx(kExtended, 0x62)},
                                               {6, 1, fx(kExtended, 0x62)}});
        add("two channels' loops that overlap", craft(3, {overlapping}, {0}));
    }
    // EE with E6 on one row; EE before and after F on one row (EE reads the
    // speed in effect when its channel's turn comes).
    {
        const XmPattern delays = pattern(16, 4,
                                         {{0, 0, fx(kExtended, 0x60)},
                                          {1, 0, fx(kExtended, 0xE2)},
                                          {1, 1, fx(kSpeed, 3)},
                                          {3, 0, fx(kSpeed, 5)},
                                          {3, 1, fx(kExtended, 0xE3)},
                                          {4, 0, fx(kExtended, 0x62)},
                                          {4, 1, fx(kExtended, 0xE1)},
                                          {9, 2, fx(kExtended, 0xEF)},
                                          {9, 0, fx(kExtended, 0xE1)}});
        add("EE with E6 and F on the same rows", craft(4, {delays}, {0, 0}));
    }
    // Speed 0 (every tick a row), with and without a pattern delay; tempos
    // from 32 to 255.
    {
        const XmPattern speeds = pattern(16, 3,
                                         {{0, 0, fx(kSpeed, 0x20)},
                                          {2, 1, fx(kSpeed, 0)},
                                          {3, 0, fx(kExtended, 0xE4)},
                                          {5, 0, fx(kSpeed, 0xFF)},
                                          {6, 1, fx(kSpeed, 1)},
                                          {7, 0, fx(kSpeed, 0x7D)},
                                          {8, 1, fx(kSpeed, 0)},
                                          {9, 0, fx(kSpeed, 0x21)},
                                          {12, 1, fx(kSpeed, 31)}});
        const XmPattern more =
            pattern(8, 3, {{0, 0, fx(kSpeed, 0)}, {1, 0, fx(kExtended, 0xE2)}, {4, 1, fx(kSpeed, 2)}});
        add("F00 and tempo changes", craft(3, {speeds, more}, {0, 1}));
        XmModule module = craft(2, {pattern(8, 2, {{4, 0, fx(kSpeed, 0)}, {5, 1, fx(kSpeed, 3)}})}, {0});
        module.speed = 0;
        add("speed 0 from the start", module);
    }
    // The restart position, one past the song (the reader takes it as 0),
    // and reached by a break on the last order.
    {
        const std::vector<XmPattern> three = {pattern(4, 2, {}), pattern(6, 2, {}), pattern(8, 2, {})};
        add("a restart position", craft(2, three, {0, 1, 2, 1}, 2));
        add("a restart position past the song", craft(2, three, {0, 1}, 9));
        const XmPattern lastBreak = pattern(6, 2, {{2, 0, fx(kBreak, 0x03)}});
        add("a break on the last order to the restart position", craft(2, {three[0], lastBreak}, {0, 1}, 1));
    }
    // Orders that name patterns the file lacks (the reader makes them 64
    // empty rows); parts that only their own start order leads to; no
    // orders at all, and a song length of 0 (the reader plays order 0).
    {
        add("patterns past the pattern count", craft(2, {pattern(4, 2, {}), pattern(4, 2, {})}, {0, 5, 1, 3}));
        // Orders 0 and 1 each jump to themselves, 2 leads to 4 and 4 back
        // to 2, and nothing leads to 3: four subsongs.
        const std::vector<XmPattern> parts = {
            pattern(4, 2, {{3, 0, fx(kJump, 0)}}), pattern(6, 2, {{5, 1, fx(kJump, 1)}}),
            pattern(8, 2, {{7, 0, fx(kJump, 4)}}), pattern(4, 2, {}), pattern(4, 2, {{3, 0, fx(kJump, 2)}})};
        add("subsongs", craft(2, parts, {0, 1, 2, 3, 4}));
        add("an empty order list", craft(2, {pattern(4, 2, {})}, {}));
        XmModule module = craft(2, {pattern(4, 2, {{1, 0, fx(kJump, 3)}})}, {0});
        module.songLength = 0;
        add("a song length of 0", module);
    }
    // Four channels' loops nested, 16 times each, at speed 31 and 32 BPM:
    // 65536 rounds of the innermost, far beyond 30 minutes; and 16 orders of
    // a slow pattern, 155 seconds each.
    {
        const XmPattern deep = pattern(8, 4,
                                       {{0, 0, fx(kExtended, 0x60)},
                                        {1, 1, fx(kExtended, 0x60)},
                                        {2, 2, fx(kExtended, 0x60)},
                                        {3, 2, fx(kExtended, 0x6F)},
                                        {4, 1, fx(kExtended, 0x6F)},
                                        {5, 0, fx(kExtended, 0x6F)},
                                        {5, 3, fx(kSpeed, 31)},
                                        {6, 3, fx(kSpeed, 32)}});
        XmModule loops = craft(4, {deep}, {0});
        loops.speed = 31;
        loops.bpm = 32;
        add("nested loops beyond 30 minutes", loops);
        XmModule orders = craft(2, {pattern(64, 2, {})}, std::vector<uint8_t>(16, 0));
        orders.speed = 31;
        orders.bpm = 32;
        add("orders beyond 30 minutes", orders);
    }
    return songs;
}

// ---- The tests ------------------------------------------------------------------

// A test name from a description or a file name: letters and digits, the rest
// turned to '_'.
std::string testName(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

class CraftedSongTiming : public testing::TestWithParam<size_t> {};

TEST_P(CraftedSongTiming, MeasuresAsInFullPlay) {
    const CraftedSong crafted = craftedSongs()[GetParam()];
    SongPtr song = loadXm(crafted.module.bytes());
    ASSERT_NE(song, nullptr);
    for (int32_t rate : {44100, 8000}) {
        SCOPED_TRACE("at " + std::to_string(rate) + " Hz");
        expectSameTiming(*song, rate, true);
    }
}

INSTANTIATE_TEST_SUITE_P(SequencerTiming, CraftedSongTiming, testing::Range<size_t>(0, craftedSongs().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return testName(craftedSongs()[info.param].what);
                         });

TEST(SequencerTiming, CraftedSongsReachTheirCases) {
    // The songs meant to end in endless loops or at the cap do, and the one
    // with subsongs has them.
    for (const CraftedSong& crafted : craftedSongs()) {
        SongPtr song = loadXm(crafted.module.bytes());
        ASSERT_NE(song, nullptr);
        const SongLength length = measureSongLength(*song, 8000, 1);
        if (crafted.what.find("beyond 30 minutes") != std::string::npos) {
            EXPECT_TRUE(length.capped) << crafted.what;
        }
        if (crafted.what.find("restarting each other") != std::string::npos) {
            EXPECT_TRUE(length.endlessLoop) << crafted.what;
        }
        if (crafted.what == "subsongs") {
            std::vector<int> starts;
            for (const Subsong& subsong : findSubsongs(*song, 8000, length)) starts.push_back(subsong.startOrder);
            EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3}));
        }
    }
}

class CorpusModuleTiming : public testing::TestWithParam<std::string> {};

TEST_P(CorpusModuleTiming, MeasuresAsInFullPlay) {
    if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << tramuxm_test::corpusDirectory();
    SongPtr song = loadXm(tramuxm_test::readFile(tramuxm_test::corpusPath(GetParam())));
    ASSERT_NE(song, nullptr);
    expectSameTiming(*song, 48000, false);
}

std::vector<std::string> corpusOrPlaceholder() {
    std::vector<std::string> names = tramuxm_test::corpusModules();
    if (names.empty()) names.push_back("");  // one test that reports the skip
    return names;
}

INSTANTIATE_TEST_SUITE_P(SequencerTiming, CorpusModuleTiming, testing::ValuesIn(corpusOrPlaceholder()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("NoCorpus")
                                                       : testName(info.param.substr(0, info.param.size() - 3));
                         });

// The fuzzers' crash inputs and seeds: XM files as they are, the API
// fuzzer's with the module after its control bytes.
struct FuzzInput {
    std::filesystem::path file;
    std::vector<uint8_t> module;
};

std::vector<FuzzInput> fuzzInputs() {
    namespace fs = std::filesystem;
    struct Folder {
        const char* path;
        size_t controlBytes;
    };
    const Folder folders[] = {{"tests/hardening/inputs/xm", 0},
                              {"tests/hardening/inputs/api", 16},
                              {"fuzz/corpus/xm", 0},
                              {"fuzz/corpus/api", 16}};
    std::vector<FuzzInput> inputs;
    for (const Folder& folder : folders) {
        const fs::path directory = fs::path(TRAMUXM_SOURCE_DIR) / folder.path;
        if (!fs::is_directory(directory)) continue;
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::vector<uint8_t> bytes = tramuxm_test::readFile(file.string());
            if (bytes.size() < folder.controlBytes) continue;
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(folder.controlBytes));
            inputs.push_back({file, std::move(bytes)});
        }
    }
    return inputs;
}

// The inputs that load.
const std::vector<FuzzInput>& loadingFuzzInputs() {
    static const std::vector<FuzzInput> loading = [] {
        std::vector<FuzzInput> inputs;
        for (FuzzInput& input : fuzzInputs()) {
            if (loadXm(input.module) != nullptr) inputs.push_back(std::move(input));
        }
        return inputs;
    }();
    return loading;
}

TEST(SequencerTiming, ManyFuzzInputsLoad) { EXPECT_GE(loadingFuzzInputs().size(), 10u); }

class FuzzInputTiming : public testing::TestWithParam<size_t> {};

TEST_P(FuzzInputTiming, MeasuresAsInFullPlay) {
    const FuzzInput& input = loadingFuzzInputs()[GetParam()];
    SongPtr song = loadXm(input.module);
    ASSERT_NE(song, nullptr);
    // At a low rate, as the API fuzzer plays them. Some tick for a single
    // frame, a million ticks a pass: two passes, and the first million ticks
    // side by side.
    expectSameTiming(*song, 2000, false, 2, 1'000'000);
}

INSTANTIATE_TEST_SUITE_P(SequencerTiming, FuzzInputTiming, testing::Range<size_t>(0, loadingFuzzInputs().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // inputs_api_..., corpus_xm_...
                             const std::filesystem::path& file = loadingFuzzInputs()[info.param].file;
                             const std::filesystem::path folder = file.parent_path();
                             return testName(folder.parent_path().filename().string() + "_" +
                                             folder.filename().string() + "_" + file.stem().string());
                         });

}  // namespace
