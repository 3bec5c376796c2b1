// Releasing songs: songFree stops the engine and silences every voice still
// playing one of the song's samples; the release of a refused or replaced song
// silences those voices too but leaves the engine playing.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/xm_reader.h"
#include "support/xm_builder.h"

namespace {

using namespace tramuxm_test;

std::vector<uint8_t> twoInstrumentModule() {
    XmModule m;
    m.patterns.push_back(XmPattern::empty(4));
    XmInstrument a;
    a.samples = {XmSample::pcm8({1, 2}), XmSample::pcm8({3, 4})};
    m.instruments = {a, XmInstrument{}, XmInstrument::withSample(XmSample::pcm16({5, 6}))};
    return m.bytes();
}

Song* load(const std::vector<uint8_t>& bytes) {
    VectorStream stream(bytes);
    return songCreate(false, &stream);
}

class SongRelease : public testing::Test {
protected:
    void SetUp() override {
        a = load(twoInstrumentModule());
        b = load(twoInstrumentModule());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (Voice& v : voices) v.sample = nullptr;
        voices[0].sample = a->instruments[0].samples[0];
        voices[5].sample = a->instruments[0].samples[1];
        voices[200].sample = a->instruments[2].samples[0];  // beyond the mixed voices too
        voices[1].sample = b->instruments[0].samples[0];
        voices[2].sample = &emptySample;
    }
    void TearDown() override {
        for (Voice& v : voices) v.sample = nullptr;
        currentSong = nullptr;
        songRelease(a);
        songRelease(b);
    }
    void expectOnlyTheOtherSongsVoicesLeft() {
        EXPECT_EQ(voices[0].sample, nullptr);
        EXPECT_EQ(voices[5].sample, nullptr);
        EXPECT_EQ(voices[200].sample, nullptr);
        EXPECT_EQ(voices[1].sample, b->instruments[0].samples[0]);
        EXPECT_EQ(voices[2].sample, &emptySample);
    }
    Song* a = nullptr;
    Song* b = nullptr;
};

TEST_F(SongRelease, SongFreeStopsTheEngineAndSilencesTheSongsVoices) {
    currentSong = a;
    EXPECT_TRUE(songFree(a));
    a = nullptr;
    EXPECT_EQ(currentSong, nullptr);
    expectOnlyTheOtherSongsVoicesLeft();
}

TEST_F(SongRelease, SongFreeStopsTheEngineWhicheverSongIsCurrent) {
    currentSong = b;
    EXPECT_TRUE(songFree(a));
    a = nullptr;
    EXPECT_EQ(currentSong, nullptr);
    expectOnlyTheOtherSongsVoicesLeft();
}

TEST_F(SongRelease, ReleaseLeavesTheEnginePlaying) {
    currentSong = b;
    songRelease(a);
    a = nullptr;
    EXPECT_EQ(currentSong, b);
    expectOnlyTheOtherSongsVoicesLeft();
}

TEST_F(SongRelease, ARefusedModuleLeavesTheEnginePlaying) {
    XmModule m;
    m.patterns.push_back(XmPattern::empty(1));
    XmInstrument many;
    for (int s = 0; s < 17; ++s) many.samples.push_back(XmSample::pcm8({1}));
    m.instruments = {XmInstrument::withSample(XmSample::pcm8({1, 2, 3})), many};
    currentSong = b;
    VectorStream stream(m.bytes());
    XmLoadStatus status = kXmOk;
    EXPECT_EQ(songCreate(false, &stream, &status), nullptr);
    EXPECT_EQ(status, kXmTooManySamples);
    EXPECT_EQ(currentSong, b);
    EXPECT_EQ(voices[1].sample, b->instruments[0].samples[0]);
}

TEST(SongFree, NullSong) {
    EXPECT_FALSE(songFree(nullptr));
    songRelease(nullptr);
}

}  // namespace
