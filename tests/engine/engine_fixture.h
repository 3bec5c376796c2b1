// A fixture that plays a built song tick by tick at 44100 Hz.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "mixer/mixer.h"
#include "support/song_builder.h"

using testsong::fx;
using testsong::kC4;
using testsong::kKeyOff;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mixerInit(44100, 1024)); }

    void TearDown() override {
        engineStop(song);
        testsong::freeBuiltSong(song);
    }

    // Builds the song; the test then sets cells and calls play().
    void build(const testsong::Layout& layout = testsong::Layout{}) { song = testsong::buildSong(layout); }
    void set(int pattern, int row, int channel, NoteCell cell) { testsong::setCell(song, pattern, row, channel, cell); }
    void play() { ASSERT_TRUE(enginePlay(song)); }

    void tick() { sequencerTick(song); }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) tick();
    }
    // Runs whole rows at the current speed (no pattern delay).
    void rows(int count) { ticks(count * song->speed); }

    // The row and order that the next first tick plays.
    int upcomingRow() const { return song->nextRow >= 0 ? song->nextRow : song->row; }
    int upcomingOrder() const { return song->nextOrder >= 0 ? song->nextOrder : song->order; }

    Channel& channel(int c = 0) { return channels[c]; }
    Instrument& instrument() { return testsong::builtInstrument(song); }
    Sample& sample() { return testsong::builtSample(song); }

    Song* song = nullptr;
};
