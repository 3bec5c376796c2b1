// Module texts in the code page their tracker wrote them in, and the facts
// that info tells beyond tramuxm_info: the effects the patterns use, the
// format version and how one pass ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

// Two channels, the square wave struck on row 0 of a pattern of 4 rows.
XmModule toneModule() { return oneSquarePattern(2, 4, {{0, 0, XmCell{kNoteC4, 1, 0, 0, 0}}}); }

PlayerPtr playerFor(const XmModule& module) { return playerWith(module.bytes()); }

std::string utf8(const std::string& bytes, int codePage) {
    char out[3 * 32 + 1];
    const long length = tramuxm_text_to_utf8(bytes.data(), long(bytes.size()), codePage, out, sizeof out);
    return length < 0 ? "<refused>" : std::string(out, size_t(length));
}

TEST(CodePages, TheTrackerNamedChoosesThem) {
    struct Case {
        const char* tracker;
        int codePage;
    };
    for (const Case& c : {Case{"FastTracker v2.00", 437}, Case{"MilkyTracker", 437}, Case{"", 437},
                          Case{"Converted by MID2XM", 437}, Case{"MadTracker 2.0", 1252},
                          Case{"ModPlug Tracker 1.16", 1252}, Case{"OpenMPT 1.28.01.00", 1252},
                          Case{"openmpt 1.30", 1252}, Case{"Sk@le Tracker", 1252}, Case{"rst's SoundTracker", 1252},
                          Case{"DigiBooster Pro 2.21", 1252}, Case{"MadTrack", 437}}) {
        EXPECT_EQ(tramuxm_code_page_of_tracker(c.tracker, 20), c.codePage) << c.tracker;
    }
    // Only the length given counts.
    EXPECT_EQ(tramuxm_code_page_of_tracker("OpenMPT", 4), 437);
    EXPECT_EQ(tramuxm_code_page_of_tracker(nullptr, 20), TRAMUXM_ERROR_ARGUMENT);

    // MadTracker's "Beno\xEEt" is Benoît in Windows-1252 (and Benoεt in 437).
    EXPECT_EQ(utf8("Beno\xEEt", 1252), "Beno\xC3\xAEt");
    EXPECT_EQ(utf8("Beno\xEEt", 437), "Beno\xCE\xB5t");
    // 1252's own upper half: the euro, quotes, dashes; its unassigned bytes and controls show as U+FFFD.
    EXPECT_EQ(utf8("\x80\x93\x96\x97\x9F\xA0\xFF", 1252), "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x93\xE2\x80\x94\xC5\xB8\xC2\xA0\xC3\xBF");
    EXPECT_EQ(utf8("\x81\x01", 1252), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8("x", 850), "<refused>");
}

TEST(CodePages, TheInfoOfAModuleTellsItsOwn) {
    XmModule module = toneModule();
    module.tracker = "MadTracker 2.0";
    PlayerPtr player = playerFor(module);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    EXPECT_EQ(info.code_page, TRAMUXM_CODE_PAGE_1252);
    EXPECT_EQ(tramuxm_get_code_page(player.get()), TRAMUXM_CODE_PAGE_1252);
    module.tracker = "FastTracker v2.00";
    EXPECT_EQ(tramuxm_get_code_page(playerFor(module).get()), TRAMUXM_CODE_PAGE_437);
}

TEST(Details, EffectsVersionAndTheEndOfAPass) {
    // Order 0 plays pattern 0 (3xx, E61 playing rows 0-1 twice, X1x, a
    // volume column, effect byte 40) and order 1 pattern 1 (B01 back to
    // order 1); pattern 2 is in no order.
    XmModule module = toneModule();
    module.version = 0x0103;
    module.patterns = {XmPattern::fromCells(4, 2,
                                            {{0, 0, XmCell{49, 1, 0x30, 0x3, 0x10}},
                                             {1, 1, XmCell{0, 0, 0x65, 0xE, 0x61}},
                                             {2, 0, XmCell{0, 0, 0, 0x21, 0x12}},
                                             {3, 1, XmCell{0, 0, 0, 40, 0x00}}}),
                       XmPattern::fromCells(4, 2, {{3, 0, XmCell{0, 0, 0, 0xB, 1}}}),
                       XmPattern::fromCells(4, 2, {{0, 0, XmCell{0, 0, 0, 0x7, 0x11}}})};
    module.orders = {0, 1};
    PlayerPtr player = playerFor(module);
    const int count = tramuxm_get_effects(player.get(), nullptr, 0);
    std::vector<int> codes(static_cast<size_t>(count));
    ASSERT_EQ(tramuxm_get_effects(player.get(), codes.data(), count), count);
    EXPECT_EQ(codes, (std::vector<int>{0x30, 0xB0, 0xE6, 0x211, 40 * 16, 0x1001, 0x1006}));
    EXPECT_STREQ(tramuxm_effect_name(0x30), "tone portamento");
    EXPECT_STREQ(tramuxm_effect_name(0xE6), "pattern loop");
    EXPECT_STREQ(tramuxm_effect_name(0x1001), "set volume");
    EXPECT_EQ(tramuxm_effect_name(40 * 16), nullptr);
    EXPECT_EQ(tramuxm_effect_name(-1), nullptr);
    // Fewer asked for than there are: as many as fit, and the whole count.
    int first = 0;
    EXPECT_EQ(tramuxm_get_effects(player.get(), &first, 1), count);
    EXPECT_EQ(first, 0x30);

    tramuxm_details details{};
    ASSERT_EQ(tramuxm_get_details(player.get(), &details), TRAMUXM_OK);
    EXPECT_EQ(details.version, 0x0103);
    EXPECT_EQ(details.pass_rows, 6 + 4);
    EXPECT_EQ(details.end_order, 1);
    EXPECT_EQ(details.end_row, 0);
    EXPECT_EQ(details.endless_loop, 0);
    EXPECT_NEAR(details.exact_tempo_seconds, 10 * 6 * 2.5 / 125, 1e-9);

    PlayerPtr empty(tramuxm_create(44100));
    EXPECT_EQ(tramuxm_get_details(empty.get(), &details), TRAMUXM_ERROR_NO_MODULE);
    EXPECT_EQ(tramuxm_get_effects(empty.get(), nullptr, 0), TRAMUXM_ERROR_NO_MODULE);
    EXPECT_EQ(tramuxm_get_effects(player.get(), nullptr, 1), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_get_details(nullptr, &details), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_get_code_page(empty.get()), TRAMUXM_ERROR_NO_MODULE);
}

TEST(Clipping, SixteenBitSamplesAsRenderS16AndWhatTheyClip) {
    // Loud: the square wave at a volume of 12 passes full scale.
    PlayerPtr floats = playerFor(toneModule());
    PlayerPtr plain = playerFor(toneModule());
    PlayerPtr measured = playerFor(toneModule());
    for (tramuxm_player* p : {floats.get(), plain.get(), measured.get()}) tramuxm_set_volume(p, 12.0f);
    const int64_t frames = 5000;
    std::vector<float> expected(2 * frames);
    ASSERT_EQ(tramuxm_render_float(floats.get(), expected.data(), frames), frames);
    int64_t clipped = 0;
    float peak = 0;
    for (float f : expected) {
        if (f >= 1.0f || f < -1.0f) {
            ++clipped;
            peak = std::max(peak, std::fabs(f));
        }
    }
    ASSERT_GT(clipped, 100);
    std::vector<int16_t> a(2 * frames), b(2 * frames);
    ASSERT_EQ(tramuxm_render_s16(plain.get(), a.data(), frames), frames);
    tramuxm_clipping lost{};
    // In odd counts, across blocks.
    int64_t done = 0;
    for (int64_t step : {int64_t(1), int64_t(999), int64_t(2500), int64_t(1500)}) {
        ASSERT_EQ(tramuxm_render_s16_clipping(measured.get(), b.data() + 2 * done, step, &lost), step);
        done += step;
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(lost.samples, clipped);
    EXPECT_EQ(lost.peak, peak);

    // Quiet: nothing clips, and the samples are the same again.
    PlayerPtr quiet = playerFor(toneModule());
    tramuxm_clipping none{};
    ASSERT_EQ(tramuxm_render_s16_clipping(quiet.get(), b.data(), frames, &none), frames);
    EXPECT_EQ(none.samples, 0);
    EXPECT_EQ(tramuxm_render_s16_clipping(quiet.get(), b.data(), frames, nullptr), TRAMUXM_ERROR_ARGUMENT);
}

}  // namespace
