// The library's rendering settings as the tool uses them: stems rendered in
// one pass are the renders of each channel alone and add up to the mix; the
// stereo width, the fade-out, subsongs and texts as UTF-8; and what the new
// calls refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli_test {
namespace {

struct PlayerDeleter {
    void operator()(tramuxm_player* player) const { tramuxm_destroy(player); }
};
using PlayerPtr = std::unique_ptr<tramuxm_player, PlayerDeleter>;

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The settings a player gets before it renders.
struct Settings {
    int stereo = 100;
    float volume = 1.0f;
    std::vector<int> muted;  // channels from 0
};

PlayerPtr playerFor(const std::string& path, const Settings& settings = {}) {
    PlayerPtr player(tramuxm_create(44100));
    EXPECT_EQ(tramuxm_load_file(player.get(), path.c_str()), TRAMUXM_OK) << path;
    tramuxm_set_stereo(player.get(), settings.stereo);
    tramuxm_set_volume(player.get(), settings.volume);
    for (int c : settings.muted) tramuxm_mute_channel(player.get(), c, 1);
    return player;
}

PlayerPtr playerFor(const XmModule& module) {
    PlayerPtr player(tramuxm_create(44100));
    const std::vector<uint8_t> bytes = module.bytes();
    EXPECT_EQ(tramuxm_load_memory(player.get(), bytes.data(), bytes.size()), TRAMUXM_OK);
    return player;
}

// Renders up to `frames` frames (all of them, to the end, with -1) in
// chunks of varying size, so that chunks end inside blocks and on their edges.
std::vector<float> renderAll(tramuxm_player* player, long frames = -1) {
    std::vector<float> out;
    const long chunks[] = {1, 777, 1024, 4000, 3};
    for (int i = 0; frames < 0 || long(out.size() / 2) < frames; ++i) {
        long count = chunks[i % 5];
        if (frames >= 0) count = std::min(count, frames - long(out.size() / 2));
        std::vector<float> chunk(2 * size_t(count));
        const long got = tramuxm_render_float(player, chunk.data(), count);
        EXPECT_GE(got, 0);
        if (got <= 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * got);
    }
    return out;
}

// A mix and the stems of all the module's channels from one pass (the stems
// from frame firstPlain on).
struct StemRender {
    std::vector<float> mix;
    std::vector<std::vector<float>> stems;
};

StemRender renderStems(tramuxm_player* player, int channels, long frames, long firstPlain = 0) {
    StemRender out;
    out.stems.resize(size_t(channels));
    // Frames taken without stems first: the block in hand is mixed again.
    if (firstPlain > 0) out.mix = renderAll(player, firstPlain);
    const long chunks[] = {500, 1024, 1, 3000};
    for (int i = 0; long(out.mix.size() / 2) < frames; ++i) {
        const long count = std::min(chunks[i % 4], frames - long(out.mix.size() / 2));
        std::vector<float> mix(2 * size_t(count));
        std::vector<std::vector<float>> stems(size_t(channels), std::vector<float>(2 * size_t(count)));
        std::vector<float*> pointers;
        for (auto& stem : stems) pointers.push_back(stem.data());
        const long got = tramuxm_render_stems(player, mix.data(), pointers.data(), channels, count);
        EXPECT_EQ(got, count);
        if (got <= 0) break;
        out.mix.insert(out.mix.end(), mix.begin(), mix.begin() + 2 * got);
        for (int c = 0; c < channels; ++c) {
            out.stems[size_t(c)].insert(out.stems[size_t(c)].end(), stems[size_t(c)].begin(),
                                        stems[size_t(c)].begin() + 2 * got);
        }
    }
    return out;
}

int channelsOf(tramuxm_player* player) {
    tramuxm_info info{};
    EXPECT_EQ(tramuxm_get_info(player, &info), TRAMUXM_OK);
    return info.channels;
}

TEST(LibraryStems, EachStemIsTheChannelAloneAndTheyAddUpToTheMix) {
    struct Case {
        std::string path;
        Settings settings;
        long frames;
        long firstPlain;  // frames rendered without stems before
    };
    std::vector<Case> cases = {{kDemo, {}, 600000, 0}, {kDemo, {150, 0.5f, {1}}, 400000, 1500}};
    if (fileExists(corpusDir())) {
        cases.push_back({corpusDir() + "/music__song2.xm", {}, 120000, 0});  // 32 channels
        cases.push_back({corpusDir() + "/mod__heroes02.xm", {0, 2.0f, {}}, 100000, 10});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + ", stereo " + std::to_string(c.settings.stereo));
        if (!fileExists(c.path)) continue;
        PlayerPtr player = playerFor(c.path, c.settings);
        const int channels = channelsOf(player.get());
        const StemRender render = renderStems(player.get(), channels, c.frames, c.firstPlain);

        PlayerPtr plain = playerFor(c.path, c.settings);
        EXPECT_TRUE(sameBits(render.mix, renderAll(plain.get(), c.frames))) << "the mix";

        std::vector<double> sum(render.mix.size(), 0.0);
        int sounding = 0;
        for (int channel = 0; channel < channels; ++channel) {
            const std::vector<float>& stem = render.stems[size_t(channel)];
            for (size_t i = 0; i < stem.size(); ++i) sum[2 * size_t(c.firstPlain) + i] += stem[i];
            Settings alone = c.settings;
            alone.muted.clear();
            for (int other = 0; other < channels; ++other) {
                const bool mutedAnyway =
                    std::find(c.settings.muted.begin(), c.settings.muted.end(), other) != c.settings.muted.end();
                if (other != channel || mutedAnyway) alone.muted.push_back(other);
            }
            PlayerPtr solo = playerFor(c.path, alone);
            const std::vector<float> soloFrames = renderAll(solo.get(), c.frames);
            ASSERT_TRUE(sameBits(stem, std::vector<float>(soloFrames.begin() + 2 * c.firstPlain, soloFrames.end())))
                << "channel " << channel;
            sounding += std::any_of(stem.begin(), stem.end(), [](float f) { return f != 0.0f; }) ? 1 : 0;
        }
        EXPECT_GE(sounding, 2);
        double worst = 0;
        for (size_t i = 2 * size_t(c.firstPlain); i < sum.size(); ++i) {
            worst = std::max(worst, std::fabs(sum[i] - render.mix[i]));
        }
        EXPECT_LT(worst, 1e-5);
    }
}

// A block size changed inside a block: the rest of the block in hand, and its
// stems, are handed out first, as a plain render and a solo render hand them.
TEST(LibraryStems, ABlockSizeChangedInsideABlockKeepsTheStemsInHand) {
    auto sequence = [](tramuxm_player* player, bool stems, std::vector<float>& mix, std::vector<float>& first) {
        for (const long count : {700L, 900L, 3000L}) {
            std::vector<float> frames(2 * size_t(count));
            std::vector<float> stem(2 * size_t(count));
            // Channel 8: the demo's first seconds have no other.
            float* pointers[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, stem.data()};
            const long got = stems ? tramuxm_render_stems(player, frames.data(), pointers, 8, count)
                                   : tramuxm_render_float(player, frames.data(), count);
            ASSERT_EQ(got, count);
            mix.insert(mix.end(), frames.begin(), frames.end());
            first.insert(first.end(), stem.begin(), stem.end());
            if (count == 700) {
                ASSERT_EQ(tramuxm_set_block(player, 4096), TRAMUXM_OK);
            }
        }
    };
    PlayerPtr player = playerFor(kDemo);
    std::vector<float> mix, stem, unused;
    sequence(player.get(), true, mix, stem);
    PlayerPtr plain = playerFor(kDemo);
    std::vector<float> plainMix;
    sequence(plain.get(), false, plainMix, unused);
    EXPECT_TRUE(sameBits(mix, plainMix));
    Settings alone;
    for (int c = 0; c < 7; ++c) alone.muted.push_back(c);
    PlayerPtr solo = playerFor(kDemo, alone);
    std::vector<float> soloMix;
    sequence(solo.get(), false, soloMix, unused);
    EXPECT_TRUE(sameBits(stem, soloMix));
    EXPECT_TRUE(std::any_of(stem.begin(), stem.end(), [](float f) { return f != 0.0f; }));
}

// A module of one pattern, a square wave panned hard left on channel 0 and a
// quieter one at the centre on channel 1.
XmModule unevenPair(uint16_t rows = 16) {
    XmModule module = toneModule({0, 128}, rows);
    module.instruments[1].samples[0].volume = 24;
    return module;
}

TEST(LibraryStereo, WidthReshapesTheLeftRightPair) {
    const XmModule module = unevenPair();
    PlayerPtr reference = playerFor(module);
    const std::vector<float> asMixed = renderAll(reference.get());
    ASSERT_FALSE(asMixed.empty());
    for (int percent : {0, 37, 100, 200}) {
        SCOPED_TRACE("stereo " + std::to_string(percent));
        PlayerPtr player = playerFor(module);
        ASSERT_EQ(tramuxm_set_stereo(player.get(), percent), TRAMUXM_OK);
        const std::vector<float> shaped = renderAll(player.get());
        ASSERT_EQ(shaped.size(), asMixed.size());
        if (percent == 100) {
            EXPECT_TRUE(sameBits(shaped, asMixed));
            continue;
        }
        double sideSeen = 0;
        for (size_t i = 0; i < shaped.size(); i += 2) {
            const double mid = (double(asMixed[i]) + asMixed[i + 1]) / 2;
            const double side = (double(asMixed[i]) - asMixed[i + 1]) / 2;
            sideSeen = std::max(sideSeen, std::fabs(side));
            // The middle stays, the difference scales.
            ASSERT_NEAR((double(shaped[i]) + shaped[i + 1]) / 2, mid, 1e-6) << i;
            ASSERT_NEAR((double(shaped[i]) - shaped[i + 1]) / 2, side * percent / 100.0, 1e-6) << i;
            if (percent == 0) {
                ASSERT_EQ(shaped[i], shaped[i + 1]) << i;
            }
        }
        EXPECT_GT(sideSeen, 0.05);
    }
}

TEST(LibraryFade, PlaysOnAfterThePassesWithAFallingLevel) {
    const XmModule module = unevenPair(8);  // 8 rows of 5292 frames
    const long pass = 8 * 6 * 882;
    const long fade = 30000;  // 0.68 s
    for (int repeat : {0, 2}) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        PlayerPtr player = playerFor(module);
        tramuxm_set_repeat(player.get(), repeat);
        ASSERT_EQ(tramuxm_set_fade(player.get(), fade / 44100.0), TRAMUXM_OK);
        tramuxm_position position{};
        tramuxm_get_position(player.get(), &position);
        const long passes = pass * (repeat + 1);
        EXPECT_EQ(position.end_frame, passes + fade);
        const std::vector<float> faded = renderAll(player.get());
        ASSERT_EQ(faded.size(), size_t(2 * (passes + fade)));

        PlayerPtr plain = playerFor(module);
        tramuxm_set_repeat(plain.get(), -1);
        const std::vector<float> unfaded = renderAll(plain.get(), passes + fade);
        // Untouched up to the end of the passes.
        EXPECT_TRUE(std::equal(faded.begin(), faded.begin() + 2 * passes, unfaded.begin()));
        // Then each stretch's peak, against the song's own, only falls, to nothing.
        double previous = 1.0;
        const long stretch = 1500;
        for (long at = passes; at + stretch <= passes + fade; at += stretch) {
            double peak = 0;
            double plainPeak = 0;
            for (long i = 2 * at; i < 2 * (at + stretch); ++i) {
                peak = std::max(peak, double(std::fabs(faded[size_t(i)])));
                plainPeak = std::max(plainPeak, double(std::fabs(unfaded[size_t(i)])));
            }
            ASSERT_GT(plainPeak, 0.01);
            const double ratio = peak / plainPeak;
            EXPECT_LE(ratio, previous + 1e-6) << "at frame " << at;
            previous = ratio;
        }
        EXPECT_LT(previous, 0.01);
    }
    // A song that repeats for ever has no end to fade after.
    PlayerPtr endless = playerFor(module);
    tramuxm_set_repeat(endless.get(), -1);
    tramuxm_set_fade(endless.get(), 1.0);
    tramuxm_position position{};
    tramuxm_get_position(endless.get(), &position);
    EXPECT_EQ(position.end_frame, -1);
}

// Patterns of a few rows with a square wave; a pattern whose last row jumps
// (Bxx) to `jump`, or none with -1.
XmPattern rowsJumping(uint16_t rows, int jump, int instrument) {
    std::vector<tramuxm_test::XmPlacedCell> cells = {{0, 0, XmCell{49, uint8_t(instrument), 0, 0, 0}}};
    if (jump >= 0) cells.push_back({rows - 1, 1, XmCell{0, 0, 0, 0x0B, uint8_t(jump)}});
    return XmPattern::fromCells(rows, 2, cells);
}

// Songs in one order table: each part loops back to its own start.
//   two:   orders 0-1 (8 rows, back to 0), orders 2-3 (10 rows, back to 2)
//   three: the same and order 4 (3 rows, back to 4)
XmModule subsongModule(int parts) {
    XmModule module = toneModule({64, 192}, 4);
    module.patterns.clear();
    module.patterns.push_back(rowsJumping(4, -1, 1));
    module.patterns.push_back(rowsJumping(4, 0, 1));
    module.patterns.push_back(rowsJumping(8, -1, 2));
    module.patterns.push_back(rowsJumping(2, 2, 2));
    module.orders = {0, 1, 2, 3};
    if (parts == 3) {
        module.patterns.push_back(rowsJumping(3, 4, 1));
        module.orders.push_back(4);
    }
    return module;
}

constexpr long kRow = 6 * 882;  // frames of a row at speed 6, 125 BPM, 44100 Hz

TEST(LibrarySubsongs, EachPartOfTheOrderTableIsFoundWithItsLength) {
    struct Case {
        const char* what;
        XmModule module;
        std::vector<int> starts;
        std::vector<long> rows;
    };
    XmModule single = toneModule({128}, 4);
    XmModule unreached = subsongModule(2);
    unreached.orders = {0, 1, 2, 3, 1};
    const std::vector<Case> cases = {
        {"one song", single, {0}, {4}},
        {"two", subsongModule(2), {0, 2}, {8, 10}},
        {"three", subsongModule(3), {0, 2, 4}, {8, 10, 3}},
        // Order 4 plays no earlier subsong's order, though its pattern leads into the first.
        {"an order leading into the first", unreached, {0, 2, 4}, {8, 10, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerPtr player = playerFor(c.module);
        ASSERT_EQ(tramuxm_count_subsongs(player.get()), int(c.starts.size()));
        for (size_t n = 0; n < c.starts.size(); ++n) {
            SCOPED_TRACE("subsong " + std::to_string(n));
            tramuxm_subsong subsong{};
            ASSERT_EQ(tramuxm_get_subsong(player.get(), int(n), &subsong), TRAMUXM_OK);
            EXPECT_EQ(subsong.start_order, c.starts[n]);
            EXPECT_EQ(subsong.pass_frames, c.rows[n] * kRow);
            EXPECT_EQ(subsong.pass_cut, 0);

            ASSERT_EQ(tramuxm_select_subsong(player.get(), int(n)), TRAMUXM_OK);
            tramuxm_position position{};
            tramuxm_get_position(player.get(), &position);
            EXPECT_EQ(position.order, c.starts[n]);
            EXPECT_EQ(position.end_frame, c.rows[n] * kRow);
            EXPECT_EQ(long(renderAll(player.get()).size()), 2 * c.rows[n] * kRow);
        }
    }
}

TEST(LibrarySubsongs, ASubsongSoundsAsTheSameOrdersDoAtTheStart) {
    // Subsong 2 of the two-part module against a module that holds only its
    // orders, its last pattern jumping back to order 0 instead of 2.
    XmModule alone = subsongModule(2);
    alone.patterns[3] = rowsJumping(2, 0, 2);
    alone.orders = {2, 3};
    PlayerPtr reference = playerFor(alone);
    tramuxm_set_repeat(reference.get(), 1);
    tramuxm_set_stereo(reference.get(), 40);

    PlayerPtr player = playerFor(subsongModule(2));
    ASSERT_EQ(tramuxm_select_subsong(player.get(), 1), TRAMUXM_OK);
    tramuxm_set_repeat(player.get(), 1);
    tramuxm_set_stereo(player.get(), 40);
    const std::vector<float> second = renderAll(player.get());
    EXPECT_EQ(second.size(), size_t(2 * 2 * 10 * kRow));
    EXPECT_TRUE(sameBits(second, renderAll(reference.get())));

    // A seek inside the subsong counts from its start.
    ASSERT_EQ(tramuxm_seek_position(player.get(), 3, 1), TRAMUXM_OK);
    tramuxm_position position{};
    tramuxm_get_position(player.get(), &position);
    EXPECT_EQ(position.frame, 9 * kRow);
    EXPECT_EQ(tramuxm_seek_position(player.get(), 0, 0), TRAMUXM_ERROR_POSITION);

    // Back to the first: as loaded.
    ASSERT_EQ(tramuxm_select_subsong(player.get(), 0), TRAMUXM_OK);
    tramuxm_set_repeat(player.get(), 0);
    EXPECT_EQ(renderAll(player.get()).size(), size_t(2 * 8 * kRow));
}

// Another player, run as a black box, finds the same subsongs with the same
// durations (openmpt123 --info --subsong N; it counts from 0).
TEST(LibrarySubsongs, AnotherPlayerFindsTheSameSubsongs) {
    if (std::system("openmpt123 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openmpt123";
    ScratchDir dir;
    for (int parts : {2, 3}) {
        SCOPED_TRACE(std::to_string(parts) + " subsongs");
        const std::string path = dir.file("parts.xm");
        writeBytes(path, subsongModule(parts).bytes());
        PlayerPtr player = playerFor(subsongModule(parts));
        ASSERT_EQ(tramuxm_count_subsongs(player.get()), parts);
        for (int n = 0; n < parts; ++n) {
            const std::string command = "openmpt123 --info --subsong " + std::to_string(n) + " '" + path + "' 2>&1";
            const std::string text = commandOutput(command);
            int count = 0, minutes = 0;
            double seconds = 0;
            ASSERT_EQ(std::sscanf(text.c_str() + text.find("Subsongs"), "Subsongs...: %d", &count), 1) << text;
            ASSERT_EQ(std::sscanf(text.c_str() + text.find("Duration"), "Duration...: %d:%lf", &minutes, &seconds), 1 + 1)
                << text;
            EXPECT_EQ(count, parts);
            tramuxm_subsong subsong{};
            tramuxm_get_subsong(player.get(), n, &subsong);
            EXPECT_NEAR(subsong.pass_seconds, minutes * 60 + seconds, 0.002) << "subsong " << n;
        }
    }
}

TEST(LibraryRenderSettings, BadValuesAreRefusedAndChangeNothing) {
    PlayerPtr empty(tramuxm_create(44100));
    PlayerPtr player = playerFor(subsongModule(3));
    float frames[16];
    float* stems[33] = {};
    tramuxm_subsong subsong{};
    struct Case {
        const char* what;
        long result;
        long expected;
    };
    const Case cases[] = {
        {"stereo below 0", tramuxm_set_stereo(player.get(), -1), TRAMUXM_ERROR_ARGUMENT},
        {"stereo above 200", tramuxm_set_stereo(player.get(), 201), TRAMUXM_ERROR_ARGUMENT},
        {"stereo without a player", tramuxm_set_stereo(nullptr, 100), TRAMUXM_ERROR_ARGUMENT},
        {"negative fade", tramuxm_set_fade(player.get(), -0.5), TRAMUXM_ERROR_ARGUMENT},
        {"fade of NaN", tramuxm_set_fade(player.get(), std::nan("")), TRAMUXM_ERROR_ARGUMENT},
        {"endless fade", tramuxm_set_fade(player.get(), INFINITY), TRAMUXM_ERROR_ARGUMENT},
        {"fade without a player", tramuxm_set_fade(nullptr, 1), TRAMUXM_ERROR_ARGUMENT},
        {"subsongs without a module", tramuxm_count_subsongs(empty.get()), TRAMUXM_ERROR_NO_MODULE},
        {"subsongs without a player", tramuxm_count_subsongs(nullptr), TRAMUXM_ERROR_ARGUMENT},
        {"subsong below 0", tramuxm_get_subsong(player.get(), -1, &subsong), TRAMUXM_ERROR_ARGUMENT},
        {"subsong past the last", tramuxm_get_subsong(player.get(), 3, &subsong), TRAMUXM_ERROR_ARGUMENT},
        {"subsong into null", tramuxm_get_subsong(player.get(), 0, nullptr), TRAMUXM_ERROR_ARGUMENT},
        {"select past the last", tramuxm_select_subsong(player.get(), 3), TRAMUXM_ERROR_ARGUMENT},
        {"select without a module", tramuxm_select_subsong(empty.get(), 0), TRAMUXM_ERROR_NO_MODULE},
        {"stems of 33 channels", tramuxm_render_stems(player.get(), frames, stems, 33, 8), TRAMUXM_ERROR_ARGUMENT},
        {"stems without their array", tramuxm_render_stems(player.get(), frames, nullptr, 2, 8),
         TRAMUXM_ERROR_ARGUMENT},
        {"stems of a negative count", tramuxm_render_stems(player.get(), frames, stems, 2, -1), TRAMUXM_ERROR_ARGUMENT},
        {"stems without a module", tramuxm_render_stems(empty.get(), frames, stems, 2, 8), TRAMUXM_ERROR_NO_MODULE},
        {"stems without a player", tramuxm_render_stems(nullptr, frames, stems, 2, 8), TRAMUXM_ERROR_ARGUMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    // Nothing changed: the first subsong plays as loaded, without a fade.
    tramuxm_position position{};
    tramuxm_get_position(player.get(), &position);
    EXPECT_EQ(position.end_frame, 8 * kRow);
    PlayerPtr fresh = playerFor(subsongModule(3));
    EXPECT_TRUE(sameBits(renderAll(player.get()), renderAll(fresh.get())));

    // Texts: code page 437 to UTF-8, refused where they do not fit.
    char utf8[8];
    const char* name = "\x82t\xE9";  // é, t, Θ
    EXPECT_EQ(tramuxm_text_to_utf8(name, 3, TRAMUXM_CODE_PAGE_437, utf8, 6), 5);
    EXPECT_STREQ(utf8, "\xC3\xA9t\xCE\x98");
    EXPECT_EQ(tramuxm_text_to_utf8(name, 1, TRAMUXM_CODE_PAGE_437, utf8, 8), 2);  // the length given
    EXPECT_EQ(tramuxm_text_to_utf8("a\0b", 3, TRAMUXM_CODE_PAGE_437, utf8, 8), 1);  // a zero ends it
    EXPECT_EQ(tramuxm_text_to_utf8(name, 3, TRAMUXM_CODE_PAGE_437, utf8, 5), TRAMUXM_ERROR_ARGUMENT);  // no room for the zero
    EXPECT_STREQ(utf8, "");
    EXPECT_EQ(tramuxm_text_to_utf8(nullptr, 3, TRAMUXM_CODE_PAGE_437, utf8, 8), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_text_to_utf8(name, 3, TRAMUXM_CODE_PAGE_437, nullptr, 8), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_text_to_utf8(name, -1, TRAMUXM_CODE_PAGE_437, utf8, 8), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_text_to_utf8(name, 3, TRAMUXM_CODE_PAGE_437, utf8, 0), TRAMUXM_ERROR_ARGUMENT);

    // Stems beyond the module's channels, or not wanted, are fine.
    PlayerPtr wide = playerFor(subsongModule(2));
    std::vector<float> mix(2 * 100);
    std::vector<std::vector<float>> buffers(4, std::vector<float>(2 * 100, 1.0f));
    float* some[4] = {buffers[0].data(), nullptr, buffers[2].data(), buffers[3].data()};
    ASSERT_EQ(tramuxm_render_stems(wide.get(), nullptr, some, 4, 100), 100);
    EXPECT_TRUE(std::all_of(buffers[2].begin(), buffers[2].end(), [](float f) { return f == 0.0f; }));
    EXPECT_TRUE(std::all_of(buffers[1].begin(), buffers[1].end(), [](float f) { return f == 1.0f; }));
}

}  // namespace
}  // namespace tramuxm_cli_test
