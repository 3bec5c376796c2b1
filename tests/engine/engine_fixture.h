// A fixture that plays a built song tick by tick at 44100 Hz, in a play
// context of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "support/song_builder.h"

using testsong::fx;
using testsong::kC4;
using testsong::kC5;
using testsong::kKeyOff;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mixerInit(context.mixer, 44100, 1024)); }

    void TearDown() override { rebuild(); }

    // Builds the song; the test then sets cells and calls play().
    void build(const testsong::Layout& layout = testsong::Layout{}) { song = testsong::buildSong(layout); }
    void set(int pattern, int row, int channel, NoteCell cell) { testsong::setCell(song, pattern, row, channel, cell); }
    void play() { ASSERT_TRUE(enginePlay(context, song)); }
    // Stops the engine and frees the song, so that the test can build another.
    void rebuild() {
        engineStop(context, song);
        testsong::freeBuiltSong(context, song);
        song = nullptr;
    }

    void tick() { sequencerTick(context, song); }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) tick();
    }
    // Runs whole rows at the current speed (no pattern delay).
    void rows(int count) { ticks(count * sequencer().speed); }

    // Where the song is, as the sequencer keeps it in the context.
    SequencerState& sequencer() { return context.engine.sequencer; }
    const SequencerState& sequencer() const { return context.engine.sequencer; }
    // The row and order that the next first tick plays.
    int upcomingRow() const { return sequencer().nextRow >= 0 ? sequencer().nextRow : sequencer().row; }
    int upcomingOrder() const { return sequencer().nextOrder >= 0 ? sequencer().nextOrder : sequencer().order; }

    Channel& channel(int c = 0) { return context.engine.channels[c]; }
    Instrument& instrument() { return testsong::builtInstrument(song); }
    Sample& sample() { return testsong::builtSample(song); }

    // Large: on the heap, value-initialised (no current song).
    std::unique_ptr<PlayContext> ownedContext = std::make_unique<PlayContext>();
    PlayContext& context = *ownedContext;
    Song* song = nullptr;
};
