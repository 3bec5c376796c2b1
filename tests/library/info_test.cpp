// Module facts as the C API reports them: the song's counts, speed, tempo and
// frequency table, each instrument's sample count, each sample's length, loop,
// bits, volume, finetune, panning and relative note, and the pattern cells;
// read from a crafted module whose every value is known, and from the demo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

// Three channels, Amiga frequencies, speed 5 at 140 BPM, orders 0 1 0 with a
// restart at order 1, patterns of 16 and 8 rows, and three instruments with
// two samples, none and one.
XmModule knownSong() {
    XmModule module;
    module.channels = 3;
    module.flags = 0;
    module.speed = 5;
    module.bpm = 140;
    module.orders = {0, 1, 0};
    module.restartPosition = 1;
    module.patterns.push_back(XmPattern::fromCells(16, 3,
                                                   {{0, 0, XmCell{kNoteC4, 1, 0x40, 0x0F, 0x03}},
                                                    {2, 1, XmCell{97}},
                                                    {3, 2, XmCell{96, 3, 0, 35, 0xFF}}}));
    module.patterns.push_back(XmPattern::fromCells(8, 3, {{7, 2, XmCell{1, 128, 0x10, 0x0E, 0x5F}}}));

    std::vector<int8_t> forty;
    for (int i = 0; i < 40; ++i) forty.push_back(int8_t(i * 3 - 60));
    XmSample eightBit = XmSample::pcm8(forty);
    eightBit.loop(tramuxm_test::kXmForwardLoop, 8, 24);
    eightBit.volume = 40;
    eightBit.finetune = -16;
    eightBit.pan = 200;
    eightBit.relativeNote = -12;

    std::vector<int16_t> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(int16_t(i * 1000 - 15000));
    XmSample sixteenBit = XmSample::pcm16(thirty);
    sixteenBit.loop(tramuxm_test::kXmPingPongLoop, 4, 20);
    sixteenBit.finetune = 127;
    sixteenBit.pan = 0;
    sixteenBit.relativeNote = 24;

    // No loop bits: the loop fields in the file mean nothing.
    XmSample plain = XmSample::pcm8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    plain.loopStart = 3;
    plain.loopLength = 5;
    plain.volume = 0;
    plain.finetune = -128;
    plain.pan = 255;

    XmInstrument two = XmInstrument::withSample(eightBit);
    two.samples.push_back(sixteenBit);
    module.instruments.push_back(two);
    module.instruments.push_back(XmInstrument{});
    module.instruments.push_back(XmInstrument::withSample(plain));
    return module;
}

// At 44100 Hz and 140 BPM a tick is 787 frames; the first row sets speed 3.
// One pass plays orders 0, 1 and 0 again (40 rows); the restart at order 1
// would play a row played before.
constexpr int64_t kKnownPass = 40 * 3 * 787;

TEST(ModuleFacts, TheSongsCountsSpeedTempoAndLength) {
    PlayerPtr player = playerWith(knownSong().bytes());
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.orders, 3);
    EXPECT_EQ(info.restart, 1);
    EXPECT_EQ(info.patterns, 2);
    EXPECT_EQ(info.instruments, 3);
    EXPECT_EQ(info.samples, 3);
    EXPECT_EQ(info.linear, 0);
    EXPECT_EQ(info.speed, 5);
    EXPECT_EQ(info.bpm, 140);
    EXPECT_EQ(info.pass_frames, kKnownPass);
    EXPECT_DOUBLE_EQ(info.pass_seconds, kKnownPass / 44100.0);
    EXPECT_EQ(info.pass_cut, 0);

    // The initial speed and tempo, not those the song sets as it plays.
    renderFloats(player.get(), 3 * 787 * 3);
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    EXPECT_EQ(info.speed, 5);
    tramuxm_position position{};
    ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
    EXPECT_EQ(position.speed, 3) << "row 0 sets speed 3";
    EXPECT_EQ(position.bpm, 140);
}

// A first pass of 1024 rows at speed 1 and 255 BPM (about 11 s), whose last row
// sets speed 31 and 32 BPM: every later pass plays the rows for 41 minutes
// and is cut at 30.
XmModule slowAfterTheFirstPass() {
    XmModule module;
    module.channels = 2;
    module.speed = 1;
    module.bpm = 255;
    module.patterns.push_back(XmPattern::fromCells(256, 2, {}));
    module.patterns.push_back(
        XmPattern::fromCells(256, 2, {{255, 0, XmCell{0, 0, 0, 0xF, 31}}, {255, 1, XmCell{0, 0, 0, 0xF, 32}}}));
    module.orders = {0, 0, 0, 1};
    return module;
}

TEST(ModuleFacts, PassesCutAreCountedOverThePassesAsked) {
    constexpr int kRate = 345;
    PlayerPtr player = playerWith(slowAfterTheFirstPass().bytes(), kRate);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    EXPECT_EQ(info.pass_cut, 0);
    EXPECT_LT(info.pass_seconds, 12.0);
    for (const auto& [passes, cut] : {std::pair{1, 0}, {2, 1}, {5, 1}, {100000, 1}}) {
        EXPECT_EQ(tramuxm_passes_cut(player.get(), passes), cut) << passes;
    }
    // The second pass ends where it is cut.
    ASSERT_EQ(tramuxm_set_repeat(player.get(), 1), TRAMUXM_OK);
    tramuxm_position position{};
    ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
    EXPECT_EQ(position.end_frame, info.pass_frames + int64_t{TRAMUXM_MAX_PASS_SECONDS} * kRate);

    PlayerPtr known = playerWith(knownSong().bytes());
    EXPECT_EQ(tramuxm_passes_cut(known.get(), 1), 0);
    EXPECT_EQ(tramuxm_passes_cut(known.get(), 7), 0);
    EXPECT_EQ(tramuxm_passes_cut(known.get(), 0), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_passes_cut(nullptr, 1), TRAMUXM_ERROR_ARGUMENT);
    PlayerPtr empty = makePlayer();
    EXPECT_EQ(tramuxm_passes_cut(empty.get(), 1), TRAMUXM_ERROR_NO_MODULE);
}

TEST(ModuleFacts, EachInstrumentsSamples) {
    PlayerPtr player = playerWith(knownSong().bytes());
    struct Case {
        int instrument, sample;
        tramuxm_sample expected;
    };
    // name, length, loop start, loop length, loop mode, bits, volume, finetune, panning, relative note
    const Case cases[] = {
        {0, 0, {"", 40, 8, 24, 1, 8, 40, -16, 200, -12}},
        {0, 1, {"", 30, 4, 20, 2, 16, 64, 127, 0, 24}},
        {2, 0, {"", 10, 0, 0, 0, 8, 0, -128, 255, 0}},
    };
    const int sampleCounts[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        char name[23] = "not written";
        EXPECT_EQ(tramuxm_get_instrument(player.get(), i, name), sampleCounts[i]) << "instrument " << i;
        EXPECT_LT(std::strlen(name), 23u);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("instrument " + std::to_string(c.instrument) + " sample " + std::to_string(c.sample));
        tramuxm_sample s{};
        ASSERT_EQ(tramuxm_get_sample(player.get(), c.instrument, c.sample, &s), TRAMUXM_OK);
        EXPECT_EQ(s.length, c.expected.length);
        EXPECT_EQ(s.loop_start, c.expected.loop_start);
        EXPECT_EQ(s.loop_length, c.expected.loop_length);
        EXPECT_EQ(s.loop_mode, c.expected.loop_mode);
        EXPECT_EQ(s.volume, c.expected.volume);
        EXPECT_EQ(s.finetune, c.expected.finetune);
        EXPECT_EQ(s.panning, c.expected.panning);
        EXPECT_EQ(s.relative_note, c.expected.relative_note);
    }
}

// The bits of a sample as the file stores them, although the library widens
// every sample to 16 bits.
TEST(ModuleFacts, SampleBitsAreThoseOfTheFile) {
    PlayerPtr known = playerWith(knownSong().bytes());
    PlayerPtr demo = playerWithFile(kDemoModule);
    struct Case {
        tramuxm_player* player;
        int instrument, sample;
        int bits;
    };
    const Case cases[] = {{known.get(), 0, 0, 8}, {known.get(), 0, 1, 16}, {known.get(), 2, 0, 8}, {demo.get(), 0, 0, 8}};
    for (const Case& c : cases) {
        tramuxm_sample s{};
        ASSERT_EQ(tramuxm_get_sample(c.player, c.instrument, c.sample, &s), TRAMUXM_OK);
        EXPECT_EQ(s.bits, c.bits) << (c.player == demo.get() ? "demo" : "crafted") << " instrument " << c.instrument
                                  << " sample " << c.sample;
    }
}

// E5y sets the finetune of the sample that plays; the library reports the
// sample as loaded.
TEST(ModuleFacts, SamplesAreReportedAsLoadedWhateverTheSongChanged) {
    XmModule module = oneSquarePattern(1, 4, {{1, 0, XmCell{kNoteC4, 1, 0, 0x0E, 0x5C}}});
    module.instruments[0].samples[0].finetune = -40;
    PlayerPtr player = playerWith(module.bytes());
    renderToEnd(player.get());
    tramuxm_sample s{};
    ASSERT_EQ(tramuxm_get_sample(player.get(), 0, 0, &s), TRAMUXM_OK);
    EXPECT_EQ(s.finetune, -40);
}

TEST(ModuleFacts, PatternCells) {
    PlayerPtr player = playerWith(knownSong().bytes());
    struct Case {
        int order, row, channel;
        tramuxm_cell expected;  // note, instrument, volume, effect, parameter
    };
    const Case cases[] = {
        {0, 0, 0, {kNoteC4, 1, 0x40, 0x0F, 0x03}},
        {0, 0, 1, {0, 0, 0, 0, 0}},
        {0, 2, 1, {97, 0, 0, 0, 0}},             // key off
        {0, 3, 2, {96, 3, 0, 35, 0xFF}},         // the highest note and effect
        {1, 7, 2, {1, 128, 0x10, 0x0E, 0x5F}},   // order 1 plays pattern 1
        {2, 0, 0, {kNoteC4, 1, 0x40, 0x0F, 0x03}}, // order 2 plays pattern 0 again
    };
    EXPECT_EQ(tramuxm_get_pattern_rows(player.get(), 0), 16);
    EXPECT_EQ(tramuxm_get_pattern_rows(player.get(), 1), 8);
    EXPECT_EQ(tramuxm_get_pattern_rows(player.get(), 2), 16);
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " row " + std::to_string(c.row) + " channel " +
                     std::to_string(c.channel));
        tramuxm_cell cell{-1, -1, -1, -1, -1};
        ASSERT_EQ(tramuxm_get_cell(player.get(), c.order, c.row, c.channel, &cell), TRAMUXM_OK);
        EXPECT_EQ(cell.note, c.expected.note);
        EXPECT_EQ(cell.instrument, c.expected.instrument);
        EXPECT_EQ(cell.volume, c.expected.volume);
        EXPECT_EQ(cell.effect, c.expected.effect);
        EXPECT_EQ(cell.parameter, c.expected.parameter);
    }
}

TEST(ModuleFacts, TheDemoModule) {
    PlayerPtr player = playerWithFile(kDemoModule);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    EXPECT_EQ(info.channels, 8);
    EXPECT_EQ(info.orders, 25);
    EXPECT_EQ(info.restart, 5);
    EXPECT_EQ(info.patterns, 11);
    EXPECT_EQ(info.instruments, 8);
    EXPECT_EQ(info.samples, 6);
    EXPECT_EQ(info.linear, 1);
    EXPECT_EQ(info.speed, 3);
    EXPECT_EQ(info.bpm, 120);
    EXPECT_NEAR(info.pass_seconds, 96.421, 0.001);
    struct Case {
        int instrument;
        int samples;
        int64_t length, loopStart, loopLength;
        int volume, panning;
    };
    const Case cases[] = {
        {0, 1, 400, 0, 0, 64, 128},  {1, 1, 400, 0, 0, 64, 92},    {2, 1, 400, 0, 0, 56, 193},
        {3, 1, 100, 0, 100, 64, 77}, {5, 1, 100, 0, 100, 64, 185}, {6, 0, 0, 0, 0, 0, 0},
        {7, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("instrument " + std::to_string(c.instrument));
        char name[23];
        ASSERT_EQ(tramuxm_get_instrument(player.get(), c.instrument, name), c.samples);
        if (c.samples == 0) continue;
        tramuxm_sample s{};
        ASSERT_EQ(tramuxm_get_sample(player.get(), c.instrument, 0, &s), TRAMUXM_OK);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.loop_start, c.loopStart);
        EXPECT_EQ(s.loop_length, c.loopLength);
        EXPECT_EQ(s.loop_mode, c.loopLength > 0 ? 1 : 0);
        EXPECT_EQ(s.volume, c.volume);
        EXPECT_EQ(s.panning, c.panning);
    }
}

// The module's, instruments' and samples' names, as the file stores them
// without trailing spaces.
TEST(ModuleFacts, Names) {
    XmModule module = knownSong();
    module.instruments[0].name = "two samples";
    module.instruments[0].samples[0].name = "eight bits";
    module.instruments[0].samples[1].name = "sixteen bits   ";  // trailing spaces go
    module.instruments[2].name = std::string(22, 'x');         // all 22 bytes
    PlayerPtr player = playerWith(module.bytes());
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);

    EXPECT_STREQ(info.name, "test module");
    EXPECT_STREQ(info.tracker, "tramuxm tests");
    char name[23];
    ASSERT_EQ(tramuxm_get_instrument(player.get(), 0, name), 2);
    EXPECT_STREQ(name, "two samples");
    ASSERT_EQ(tramuxm_get_instrument(player.get(), 1, name), 0);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(tramuxm_get_instrument(player.get(), 2, name), 1);
    EXPECT_EQ(std::string(name), std::string(22, 'x'));
    tramuxm_sample s{};
    ASSERT_EQ(tramuxm_get_sample(player.get(), 0, 0, &s), TRAMUXM_OK);
    EXPECT_STREQ(s.name, "eight bits");
    ASSERT_EQ(tramuxm_get_sample(player.get(), 0, 1, &s), TRAMUXM_OK);
    EXPECT_STREQ(s.name, "sixteen bits");

    PlayerPtr demo = playerWithFile(kDemoModule);
    ASSERT_EQ(tramuxm_get_info(demo.get(), &info), TRAMUXM_OK);
    EXPECT_STREQ(info.tracker, "MilkyTracker");
    EXPECT_STREQ(info.name, "") << "the demo's name field holds only zeros";
    ASSERT_EQ(tramuxm_get_instrument(demo.get(), 0, name), 1);
    EXPECT_STREQ(name, "Kick");
    ASSERT_EQ(tramuxm_get_instrument(demo.get(), 7, name), 0);
    EXPECT_STREQ(name, "B.A.L.L.Z.");
}

// The message: the instrument names a line each, in UTF-8, without trailing
// spaces and trailing empty lines; cut where it must be, never inside a
// character, and its whole length told whatever fits.
TEST(ModuleFacts, MessageJoinsTheInstrumentNames) {
    XmModule module = knownSong();
    module.instruments[0].name = "Greetings  ";
    module.instruments[1].name = "";
    module.instruments[2].name = "caf\x82";  // code page 437: e acute
    module.instruments.push_back(XmInstrument{});
    module.instruments.back().name = "   ";
    PlayerPtr player = playerWith(module.bytes());
    const std::string expected = "Greetings\n\ncaf\xC3\xA9";

    char out[64];
    ASSERT_EQ(tramuxm_get_message(player.get(), out, sizeof out), long(expected.size()));
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(tramuxm_get_message(player.get(), nullptr, 0), long(expected.size())) << "the size asked for";
    struct Cut {
        long size;
        const char* kept;
    };
    for (const Cut& cut : {Cut{1, ""}, Cut{4, "Gre"}, Cut{15, "Greetings\n\ncaf"}, Cut{16, "Greetings\n\ncaf"},
                           Cut{17, "Greetings\n\ncaf\xC3\xA9"}}) {
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(tramuxm_get_message(player.get(), out, cut.size), long(expected.size())) << cut.size;
        EXPECT_STREQ(out, cut.kept) << cut.size;
    }

    PlayerPtr demo = playerWithFile(kDemoModule);
    const long length = tramuxm_get_message(demo.get(), nullptr, 0);
    ASSERT_GT(length, 0);
    std::string text(size_t(length) + 1, '\0');
    ASSERT_EQ(tramuxm_get_message(demo.get(), &text[0], length + 1), length);
    EXPECT_EQ(text.substr(0, 5), "Kick\n");
    EXPECT_EQ(text.substr(size_t(length) - 11, 11), "\nB.A.L.L.Z.");

    PlayerPtr empty = makePlayer();
    EXPECT_EQ(tramuxm_get_message(empty.get(), out, sizeof out), TRAMUXM_ERROR_NO_MODULE);
    EXPECT_EQ(tramuxm_get_message(player.get(), nullptr, 5), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_get_message(player.get(), out, -1), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_get_message(nullptr, out, sizeof out), TRAMUXM_ERROR_ARGUMENT);
}

TEST(ModuleFacts, OrderTable) {
    XmModule module = knownSong();
    module.orders = {1, 0, 1, 5};  // 5: a pattern the file lacks, played as an empty one
    PlayerPtr player = playerWith(module.bytes());
    const int expected[] = {1, 0, 1, 5};
    for (int order = 0; order < 4; ++order) EXPECT_EQ(tramuxm_get_order(player.get(), order), expected[order]);
    EXPECT_EQ(tramuxm_get_order(player.get(), 4), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_get_order(player.get(), -1), TRAMUXM_ERROR_ARGUMENT);
    PlayerPtr empty = makePlayer();
    EXPECT_EQ(tramuxm_get_order(empty.get(), 0), TRAMUXM_ERROR_NO_MODULE);
}

}  // namespace
