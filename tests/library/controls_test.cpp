// What a program sets over the song as it plays: a channel's volume, the
// tempo factor and the pitch factor. Each at its default changes no bit; each
// is held to a song written to sound the same way (half the note volume,
// twice the BPM); each, and the volume and stereo width, take effect at the
// next tick of the next block rendered; a load keeps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two channels, each a note of a looping sawtooth at volume `volume` (the
// volume column's 0x10 + volume), 8 rows at `bpm`; a vibrato on channel 1.
// Every point of the sawtooth differs from the next, so a voice's step shows
// at once.
XmModule twoNotes(int bpm = 125, uint8_t volume = 64) {
    XmModule module = oneSquarePattern(2, 8,
                                       {{0, 0, XmCell{kNoteC4, 1, uint8_t(0x10 + volume)}},
                                        {0, 1, XmCell{kNoteG4, 1, 0x50, 0x04, 0x46}},
                                        {4, 0, XmCell{kNoteE4, 1, uint8_t(0x10 + volume)}}});
    module.bpm = uint16_t(bpm);
    std::vector<int8_t> saw;
    for (int i = 0; i < 32; ++i) saw.push_back(int8_t(i * 6 - 96));
    module.instruments[0].samples[0] = XmSample::pcm8(saw);
    module.instruments[0].samples[0].loop(tramuxm_test::kXmForwardLoop, 0, 32);
    return module;
}

std::vector<float> renderWith(const std::vector<uint8_t>& bytes, void (*set)(tramuxm_player*), int64_t frames = -1) {
    PlayerPtr player = playerWith(bytes);
    if (set != nullptr) set(player.get());
    return renderFloats(player.get(), frames, {4096});
}

TEST(Controls, RefuseWhatIsOutOfRange) {
    PlayerPtr player = playerWith(twoNotes().bytes());
    tramuxm_player* p = player.get();
    struct Case {
        int result;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {tramuxm_set_channel_volume(p, 0, 0.0f), TRAMUXM_OK, "volume 0"},
        {tramuxm_set_channel_volume(p, 31, 1.0f), TRAMUXM_OK, "channel 31, volume 1"},
        {tramuxm_set_channel_volume(p, 32, 1.0f), TRAMUXM_ERROR_ARGUMENT, "channel 32"},
        {tramuxm_set_channel_volume(p, -1, 1.0f), TRAMUXM_ERROR_ARGUMENT, "channel -1"},
        {tramuxm_set_channel_volume(p, 0, 1.0001f), TRAMUXM_ERROR_ARGUMENT, "volume above 1"},
        {tramuxm_set_channel_volume(p, 0, -0.0001f), TRAMUXM_ERROR_ARGUMENT, "volume below 0"},
        {tramuxm_set_channel_volume(p, 0, float(kNaN)), TRAMUXM_ERROR_ARGUMENT, "volume NaN"},
        {tramuxm_set_channel_volume(nullptr, 0, 1.0f), TRAMUXM_ERROR_ARGUMENT, "no player"},
        {tramuxm_set_tempo_factor(p, 0.25), TRAMUXM_OK, "tempo 0.25"},
        {tramuxm_set_tempo_factor(p, 4.0), TRAMUXM_OK, "tempo 4"},
        {tramuxm_set_tempo_factor(p, 0.2499), TRAMUXM_ERROR_ARGUMENT, "tempo below 0.25"},
        {tramuxm_set_tempo_factor(p, 4.0001), TRAMUXM_ERROR_ARGUMENT, "tempo above 4"},
        {tramuxm_set_tempo_factor(p, 0.0), TRAMUXM_ERROR_ARGUMENT, "tempo 0"},
        {tramuxm_set_tempo_factor(p, kNaN), TRAMUXM_ERROR_ARGUMENT, "tempo NaN"},
        {tramuxm_set_tempo_factor(p, kInfinity), TRAMUXM_ERROR_ARGUMENT, "tempo infinite"},
        {tramuxm_set_tempo_factor(nullptr, 1.0), TRAMUXM_ERROR_ARGUMENT, "tempo, no player"},
        {tramuxm_set_pitch_factor(p, 0.25), TRAMUXM_OK, "pitch 0.25"},
        {tramuxm_set_pitch_factor(p, 4.0), TRAMUXM_OK, "pitch 4"},
        {tramuxm_set_pitch_factor(p, 0.2499), TRAMUXM_ERROR_ARGUMENT, "pitch below 0.25"},
        {tramuxm_set_pitch_factor(p, 4.0001), TRAMUXM_ERROR_ARGUMENT, "pitch above 4"},
        {tramuxm_set_pitch_factor(p, -1.0), TRAMUXM_ERROR_ARGUMENT, "pitch negative"},
        {tramuxm_set_pitch_factor(p, kNaN), TRAMUXM_ERROR_ARGUMENT, "pitch NaN"},
        {tramuxm_set_pitch_factor(nullptr, 1.0), TRAMUXM_ERROR_ARGUMENT, "pitch, no player"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // Refused values change nothing: the last ones set hold.
    tramuxm_set_tempo_factor(p, 1.0);
    tramuxm_set_pitch_factor(p, 1.0);
    tramuxm_set_channel_volume(p, 0, 1.0f);
    EXPECT_TRUE(sameFloats(renderWith(twoNotes().bytes(), nullptr), renderToEnd(p)));
}

// Set to something else and back before a render, or set to their defaults
// in the middle of one: the same bits as never set.
TEST(Controls, DefaultsChangeNoBit) {
    const std::vector<uint8_t> bytes = twoNotes().bytes();
    const std::vector<float> plain = renderWith(bytes, nullptr);
    EXPECT_TRUE(sameFloats(plain, renderWith(bytes, [](tramuxm_player* p) {
        tramuxm_set_tempo_factor(p, 3.0);
        tramuxm_set_pitch_factor(p, 0.3);
        tramuxm_set_channel_volume(p, 1, 0.2f);
        tramuxm_set_tempo_factor(p, 1.0);
        tramuxm_set_pitch_factor(p, 1.0);
        tramuxm_set_channel_volume(p, 1, 1.0f);
    })));
    PlayerPtr player = playerWith(bytes);
    std::vector<float> frames = renderFloats(player.get(), 10000, {4096});
    for (int c = 0; c < 32; ++c) ASSERT_EQ(tramuxm_set_channel_volume(player.get(), c, 1.0f), TRAMUXM_OK);
    ASSERT_EQ(tramuxm_set_tempo_factor(player.get(), 1.0), TRAMUXM_OK);
    ASSERT_EQ(tramuxm_set_pitch_factor(player.get(), 1.0), TRAMUXM_OK);
    const std::vector<float> rest = renderToEnd(player.get());
    frames.insert(frames.end(), rest.begin(), rest.end());
    EXPECT_TRUE(sameFloats(plain, frames));
}

// Half a channel's volume is the song with its notes at half the volume;
// 0 is a mute; muting and volume combine.
TEST(Controls, ChannelVolumeScalesTheChannelsGains) {
    const std::vector<uint8_t> bytes = twoNotes().bytes();
    EXPECT_TRUE(sameFloats(renderWith(twoNotes(125, 32).bytes(), nullptr),
                           renderWith(bytes, [](tramuxm_player* p) { tramuxm_set_channel_volume(p, 0, 0.5f); })));
    const std::vector<float> muted = renderWith(bytes, [](tramuxm_player* p) { tramuxm_mute_channel(p, 1, 1); });
    EXPECT_TRUE(sameFloats(muted, renderWith(bytes, [](tramuxm_player* p) { tramuxm_set_channel_volume(p, 1, 0.0f); })));
    EXPECT_TRUE(sameFloats(muted, renderWith(bytes, [](tramuxm_player* p) {
        tramuxm_set_channel_volume(p, 1, 0.7f);
        tramuxm_mute_channel(p, 1, 1);
    })));
    EXPECT_FALSE(allZero(muted));

    // Down to 0 and up again in the middle: as a mute and an unmute there.
    auto midway = [&bytes](bool byVolume) {
        PlayerPtr player = playerWith(bytes);
        std::vector<float> frames = renderFloats(player.get(), 8192, {4096});
        byVolume ? tramuxm_set_channel_volume(player.get(), 0, 0.0f) : tramuxm_mute_channel(player.get(), 0, 1);
        std::vector<float> more = renderFloats(player.get(), 8192, {4096});
        frames.insert(frames.end(), more.begin(), more.end());
        byVolume ? tramuxm_set_channel_volume(player.get(), 0, 1.0f) : tramuxm_mute_channel(player.get(), 0, 0);
        more = renderToEnd(player.get());
        frames.insert(frames.end(), more.begin(), more.end());
        return frames;
    };
    EXPECT_TRUE(sameFloats(midway(false), midway(true)));
}

// Twice the tempo is the song at twice the BPM, bit for bit; passes, the end
// and a seek follow the factor.
TEST(Controls, TempoFactorShortensEveryTick) {
    struct Case {
        int bpm;
        double factor;
        int sameAsBpm;
        int64_t tickFrames;
    };
    const Case cases[] = {{125, 2.0, 250, 441}, {100, 0.5, 50, 2205}, {125, 4.0, 0, 220}, {125, 0.25, 0, 3528}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        PlayerPtr player = playerWith(twoNotes(c.bpm).bytes());
        ASSERT_EQ(tramuxm_set_tempo_factor(player.get(), c.factor), TRAMUXM_OK);
        tramuxm_info info{};
        ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
        EXPECT_EQ(info.pass_frames, 8 * 6 * c.tickFrames);
        ASSERT_EQ(tramuxm_seek_position(player.get(), 0, 5), TRAMUXM_OK);
        tramuxm_position position{};
        ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
        EXPECT_EQ(position.frame, 5 * 6 * c.tickFrames);
        EXPECT_EQ(position.end_frame, 8 * 6 * c.tickFrames);
        if (c.sameAsBpm == 0) continue;
        ASSERT_EQ(tramuxm_seek_seconds(player.get(), 0.0), TRAMUXM_OK);
        EXPECT_TRUE(sameFloats(renderWith(twoNotes(c.sameAsBpm).bytes(), nullptr), renderToEnd(player.get())));
    }
}

// Twice the pitch: a one-shot sample ends in half the frames.
TEST(Controls, PitchFactorStepsEveryVoiceFaster) {
    std::vector<int8_t> points(8000, 90);
    XmModule module = oneSquarePattern(1, 16, {{0, 0, XmCell{kNoteC4, 1}}});
    module.instruments[0].samples[0] = XmSample::pcm8(points);
    auto soundingFrames = [&module](double factor) {
        PlayerPtr player = playerWith(module.bytes());
        tramuxm_set_pitch_factor(player.get(), factor);
        const std::vector<float> frames = renderToEnd(player.get());
        int64_t last = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i] != 0.0f) last = int64_t(i / 2);
        }
        return last;
    };
    const int64_t plain = soundingFrames(1.0);
    ASSERT_GT(plain, 30000);
    for (const double factor : {2.0, 4.0, 0.5}) {
        EXPECT_NEAR(double(soundingFrames(factor)), double(plain) / factor, 300.0) << factor;
    }
}

// Set between two render calls, a factor or a channel's volume is taken with
// the next block and takes effect at that block's first tick: the frames
// before it are those of a render without the change.
TEST(Controls, TakeEffectAtTheNextTickOfTheNextBlock) {
    const std::vector<uint8_t> bytes = twoNotes().bytes();
    // The second block starts at 5500; its first tick, at 6174, is row 1's
    // second: a tick on which the song changes neither volume nor pitch.
    constexpr int kBlock = 5500;
    PlayerPtr reference = playerWith(bytes);
    tramuxm_set_block(reference.get(), kBlock);
    const std::vector<float> expected = renderFloats(reference.get(), 3 * kBlock, {kBlock});
    struct Case {
        void (*change)(tramuxm_player*);
        size_t firstChanged;
        const char* what;
    };
    const Case cases[] = {
        // A ramp or a new step from the tick: the frame after it differs.
        {[](tramuxm_player* p) { tramuxm_set_channel_volume(p, 0, 0.5f); }, 7 * 882 + 1, "volume"},
        {[](tramuxm_player* p) { tramuxm_set_pitch_factor(p, 1.5); }, 7 * 882 + 1, "pitch"},
        // The tick at 6174 is the first to last 588 frames: row 4's note
        // comes at 6174 + 17 * 588 (not at 4 * 5292).
        {[](tramuxm_player* p) { tramuxm_set_tempo_factor(p, 1.5); }, 7 * 882 + 17 * 588 + 1, "tempo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void (*const change)(tramuxm_player*) = c.change;
        PlayerPtr player = playerWith(bytes);
        tramuxm_set_block(player.get(), kBlock);
        std::vector<float> frames = renderFloats(player.get(), 3000, {3000});
        change(player.get());
        const std::vector<float> more = renderFloats(player.get(), 3 * kBlock - 3000, {kBlock});
        frames.insert(frames.end(), more.begin(), more.end());
        size_t first = 0;
        while (first < frames.size() && std::memcmp(&frames[first], &expected[first], sizeof(float)) == 0) ++first;
        EXPECT_EQ(first / 2, c.firstChanged) << "the first frame changed";
    }
}

// The song of twoNotes with its channels panned apart, so that the stereo
// width shows: channel 0 toward the left, channel 1 toward the right.
XmModule pannedNotes() {
    XmModule module = twoNotes();
    module.patterns[0] = XmPattern::fromCells(8, 2,
                                              {{0, 0, XmCell{kNoteC4, 1, 0x50, 0x08, 0x30}},
                                               {0, 1, XmCell{kNoteG4, 1, 0xCC, 0x04, 0x46}},
                                               {4, 0, XmCell{kNoteE4, 1, 0x50}}});
    return module;
}

// The floats of `before` up to frame `at`, then those of `after`.
std::vector<float> spliced(const std::vector<float>& before, const std::vector<float>& after, int64_t at) {
    std::vector<float> out(before.begin(), before.begin() + 2 * at);
    out.insert(out.end(), after.begin() + 2 * at, after.end());
    return out;
}

// A mix and each channel's stem, taken in calls of `chunk` frames.
struct Stems {
    std::vector<float> mix;
    std::vector<std::vector<float>> stems;
};
void renderStemsInto(tramuxm_player* player, Stems& out, int64_t frames, int64_t chunk) {
    out.stems.resize(2);
    for (int64_t done = 0; done < frames;) {
        const int64_t ask = std::min(chunk, frames - done);
        std::vector<float> mix(2 * size_t(ask));
        std::vector<std::vector<float>> stems(2, std::vector<float>(2 * size_t(ask)));
        float* const pointers[] = {stems[0].data(), stems[1].data()};
        ASSERT_EQ(tramuxm_render_stems(player, mix.data(), pointers, 2, ask), ask);
        out.mix.insert(out.mix.end(), mix.begin(), mix.end());
        for (int c = 0; c < 2; ++c) out.stems[size_t(c)].insert(out.stems[size_t(c)].end(), stems[size_t(c)].begin(), stems[size_t(c)].end());
        done += ask;
    }
}

// Set between two render calls, the volume and the stereo width are taken
// with the next block, as the other controls are, and sound from that
// block's first tick on (ticks at every 882nd frame): the frames before it
// are a render's with the old values, those from it on one's with the new,
// in the mix and in each stem (each still its channel alone). Volume and
// width act on the mixed floats only, so the two renders line up exactly.
TEST(Controls, VolumeAndStereoSoundFromTheNextTickOfTheNextBlock) {
    const std::vector<uint8_t> bytes = pannedNotes().bytes();
    using Set = void (*)(tramuxm_player*);
    struct Case {
        const char* what;
        int block;
        int64_t before;    // frames taken before the change
        Set old;           // the values before it (null: as created)
        Set change;
        int64_t boundary;  // the tick from which the change sounds
    };
    const Set asCreated = nullptr;
    const Case cases[] = {
        // The block in hand ends at 5500; the next one's first tick is at 6174.
        {"volume", 5500, 3000, asCreated, [](tramuxm_player* p) { tramuxm_set_volume(p, 0.5f); }, 6174},
        {"stereo", 5500, 3000, asCreated, [](tramuxm_player* p) { tramuxm_set_stereo(p, 30); }, 6174},
        // The block in hand is used up; the next, 3000 to 4000, has a tick at 3528.
        {"both, from others", 1000, 3000,
         [](tramuxm_player* p) {
             tramuxm_set_volume(p, 1.5f);
             tramuxm_set_stereo(p, 0);
         },
         [](tramuxm_player* p) {
             tramuxm_set_volume(p, 0.25f);
             tramuxm_set_stereo(p, 200);
         },
         3528},
        // The next block, 1764 on, starts on a tick.
        {"on a block's first frame", 882, 1000, asCreated, [](tramuxm_player* p) { tramuxm_set_stereo(p, 150); }, 1764},
        // The next block, 600 to 900, has no tick before 882: the change waits for it.
        {"a block without a tick", 300, 400, asCreated, [](tramuxm_player* p) { tramuxm_set_volume(p, 2.0f); }, 882},
        // Set and set back: nothing changes.
        {"back to the old", 1000, 3000, asCreated,
         [](tramuxm_player* p) {
             tramuxm_set_volume(p, 0.5f);
             tramuxm_set_volume(p, 1.0f);
         },
         0},
    };
    constexpr int64_t kFrames = 12000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Solo renders mute the other channel (-1: none).
        auto render = [&](Set first, Set second, int solo) {
            PlayerPtr player = playerWith(bytes);
            tramuxm_set_block(player.get(), c.block);
            if (solo >= 0) tramuxm_mute_channel(player.get(), 1 - solo, 1);
            if (first != nullptr) first(player.get());
            if (second != nullptr) second(player.get());
            return renderFloats(player.get(), kFrames, {c.block});
        };
        const std::vector<float> expected = spliced(render(c.old, nullptr, -1), render(c.old, c.change, -1), c.boundary);

        PlayerPtr player = playerWith(bytes);
        tramuxm_set_block(player.get(), c.block);
        if (c.old != nullptr) c.old(player.get());
        std::vector<float> frames = renderFloats(player.get(), c.before, {777});
        c.change(player.get());
        const std::vector<float> rest = renderFloats(player.get(), kFrames - c.before, {1, 2500});
        frames.insert(frames.end(), rest.begin(), rest.end());
        EXPECT_TRUE(sameFloats(expected, frames)) << "rendered";

        PlayerPtr stemmed = playerWith(bytes);
        tramuxm_set_block(stemmed.get(), c.block);
        if (c.old != nullptr) c.old(stemmed.get());
        Stems stems;
        renderStemsInto(stemmed.get(), stems, c.before, 777);
        c.change(stemmed.get());
        renderStemsInto(stemmed.get(), stems, kFrames - c.before, 2500);
        EXPECT_TRUE(sameFloats(expected, stems.mix)) << "the mix beside the stems";
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float> alone =
                spliced(render(c.old, nullptr, channel), render(c.old, c.change, channel), c.boundary);
            EXPECT_FALSE(allZero(alone));
            EXPECT_TRUE(sameFloats(alone, stems.stems[size_t(channel)])) << "the stem of channel " << channel;
        }
    }
}

TEST(Controls, ALoadKeepsThem) {
    const std::vector<uint8_t> bytes = twoNotes().bytes();
    auto set = [](tramuxm_player* p) {
        tramuxm_set_channel_volume(p, 0, 0.25f);
        tramuxm_set_tempo_factor(p, 1.25);
        tramuxm_set_pitch_factor(p, 0.75);
    };
    const std::vector<float> expected = renderWith(bytes, set);
    PlayerPtr player = playerWithFile(kDemoModule);
    set(player.get());
    renderFloats(player.get(), 30000, {4096});
    ASSERT_EQ(tramuxm_load_memory(player.get(), bytes.data(), bytes.size()), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(expected, renderToEnd(player.get())));
}

}  // namespace
