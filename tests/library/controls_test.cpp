// What a program sets over the song as it plays: a channel's volume, the
// tempo factor and the pitch factor. Each at its default changes no bit; each
// is held to a song written to sound the same way (half the note volume,
// twice the BPM); each takes effect at the next tick of the next block
// rendered; a load keeps them.
#include <gtest/gtest.h>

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

// Set between two render calls, a factor or volume is taken with the next
// block and takes effect at that block's first tick: the frames before it
// are those of a render without the change.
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
