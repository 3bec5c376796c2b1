// Releasing songs: songFree stops a context's engine and silences every voice
// of the context still playing one of the song's samples; songDiscard, the
// release of a refused or replaced song, silences those voices too but leaves
// the engine playing.
#include <gtest/gtest.h>

#include <memory>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

// Checks which voices and which engine state change when one of two loaded songs is released. Both
// songs come from the same module bytes, so their samples hold equal points and differ only by
// address; silencing has to go by the song that owns a sample. The module has an instrument with
// two samples, one with none and one with a single sample, so the search must go on past an empty
// instrument. The fixture points voices at samples of both songs, each test releases or refuses
// something, and a shared check compares the voices afterwards.
std::vector<uint8_t> twoInstrumentModule() {
    XmModule m;
    m.patterns.push_back(XmPattern::empty(4));
    XmInstrument a;
    a.samples = {XmSample::pcm8({1, 2}), XmSample::pcm8({3, 4})};
    m.instruments = {a, XmInstrument{}, XmInstrument::withSample(XmSample::pcm16({5, 6}))};
    return m.bytes();
}

Song* load(const std::vector<uint8_t>& bytes) {
    return loadBytes(bytes, nullptr, false, true);
}

class SongRelease : public testing::Test {
protected:
    // If a load fails, the fatal assertion skips the test body, but TearDown still runs and may
    // pass null to songRelease.
    void SetUp() override {
        a = load(twoInstrumentModule());
        b = load(twoInstrumentModule());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        context.mixer.voices[0].sample = a->instruments[0].samples[0];
        context.mixer.voices[5].sample = a->instruments[0].samples[1];
        context.mixer.voices[200].sample = a->instruments[2].samples[0];  // beyond the mixed voices too
        context.mixer.voices[1].sample = b->instruments[0].samples[0];
        // emptySample belongs to neither song, so releasing either one must leave this voice
        // alone.
        context.mixer.voices[2].sample = &emptySample;
    }
    // Releases whatever a test has left in a and b, so a test that gives a song away must set its
    // pointer to null first, or it would be released twice.
    void TearDown() override {
        songRelease(a);
        songRelease(b);
    }
    void expectOnlyTheOtherSongsVoicesLeft() {
        EXPECT_EQ(context.mixer.voices[0].sample, nullptr);
        EXPECT_EQ(context.mixer.voices[5].sample, nullptr);
        EXPECT_EQ(context.mixer.voices[200].sample, nullptr);
        EXPECT_EQ(context.mixer.voices[1].sample, b->instruments[0].samples[0]);
        EXPECT_EQ(context.mixer.voices[2].sample, &emptySample);
    }
    // Large: on the heap, value-initialised (no current song, no voice sounding).
    std::unique_ptr<PlayContext> ownedContext = std::make_unique<PlayContext>();
    PlayContext& context = *ownedContext;
    Song* a = nullptr;
    Song* b = nullptr;
};

TEST_F(SongRelease, SongFreeStopsTheEngineAndSilencesTheSongsVoices) {
    context.engine.currentSong = a;
    EXPECT_TRUE(songFree(context, a));
    a = nullptr;
    EXPECT_EQ(context.engine.currentSong, nullptr);
    expectOnlyTheOtherSongsVoicesLeft();
}

TEST_F(SongRelease, SongFreeStopsTheEngineWhicheverSongIsCurrent) {
    // The song being freed is not the current one, yet the engine must stop; the voice on b's
    // sample still keeps its pointer.
    context.engine.currentSong = b;
    EXPECT_TRUE(songFree(context, a));
    a = nullptr;
    EXPECT_EQ(context.engine.currentSong, nullptr);
    expectOnlyTheOtherSongsVoicesLeft();
}

TEST_F(SongRelease, DiscardLeavesTheEnginePlaying) {
    context.engine.currentSong = b;
    songDiscard(context, a);
    a = nullptr;
    EXPECT_EQ(context.engine.currentSong, b);
    expectOnlyTheOtherSongsVoicesLeft();
}

TEST_F(SongRelease, ARefusedModuleLeavesTheEnginePlaying) {
    XmModule m;
    m.patterns.push_back(XmPattern::empty(1));
    XmInstrument many;
    // Seventeen samples in the second instrument bring the refusal, while the first instrument is
    // acceptable and comes before it.
    for (int s = 0; s < 17; ++s) many.samples.push_back(XmSample::pcm8({1}));
    m.instruments = {XmInstrument::withSample(XmSample::pcm8({1, 2, 3})), many};
    context.engine.currentSong = b;
    XmLoadStatus status = kXmOk;
    EXPECT_EQ(loadBytes(m.bytes(), &status, false, true), nullptr);
    EXPECT_EQ(status, kXmTooManySamples);
    // Neither fixture song was handed over here, so a and b stay set and TearDown releases both.
    EXPECT_EQ(context.engine.currentSong, b);
    EXPECT_EQ(context.mixer.voices[1].sample, b->instruments[0].samples[0]);
}

// Null is accepted by all three release functions; songFree alone reports it, by returning false.
TEST(SongFree, NullSong) {
    auto context = std::make_unique<PlayContext>();
    EXPECT_FALSE(songFree(*context, nullptr));
    songDiscard(*context, nullptr);
    songRelease(nullptr);
}

}  // namespace
