// Songs and voices built to make playback run away: orders that jump to
// themselves, a speed of 0, tempos at and beyond their range, steps of
// hundreds or millions of points per frame, loops of one point. Each renders
// its blocks with a bounded number of ticks (at most one per frame) and ends
// in a state that stays inside the song and the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "mixer/voice_mixer.h"
#include "support/song_builder.h"

namespace {

using testsong::fx;
using testsong::kC4;

int tickCalls = 0;
void countingTick(PlayContext& context, const Song* song) {
    ++tickCalls;
    sequencerTick(context, song);
}

// Frees a built song as the context it plays in stops it.
struct SongDeleter {
    PlayContext* context;
    void operator()(Song* song) const {
        engineStop(*context, song);
        testsong::freeBuiltSong(*context, song);
    }
};
using BuiltSong = std::unique_ptr<Song, SongDeleter>;

// Each test plays in a play context of its own.
class HangSafety : public ::testing::Test {
protected:
    BuiltSong build(const testsong::Layout& layout) {
        return BuiltSong(testsong::buildSong(layout), SongDeleter{&context});
    }

    // Large: on the heap, value-initialised.
    std::unique_ptr<PlayContext> ownedContext = std::make_unique<PlayContext>();
    PlayContext& context = *ownedContext;
};

struct RenderResult {
    int64_t frames = 0;
    int ticks = 0;
    bool finite = true;
    uint32_t largestStep = 0;  // whole points per frame, over all sounding voices
};

// Plays the song from its start for `blocks` blocks and checks, after each,
// that the position lies inside the song and every sounding voice inside its
// sample.
RenderResult render(PlayContext& context, Song* song, int32_t rate, int32_t blockSize, int blocks) {
    RenderResult result;
    EXPECT_TRUE(mixerInit(context.mixer, rate, blockSize));
    tickCalls = 0;
    EXPECT_TRUE(enginePlay(context, song));
    context.engine.tickHook = countingTick;
    std::vector<float> block(size_t(2 * blockSize));
    for (int b = 0; b < blocks; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        renderBlock(context, block.data());
        result.frames += blockSize;
        for (float value : block) result.finite = result.finite && std::isfinite(value);
        const SequencerState& sequencer = context.engine.sequencer;
        EXPECT_GE(sequencer.order, 0);
        EXPECT_LT(sequencer.order, song->songLength);
        EXPECT_GE(sequencer.samplesPerTick, 1);
        for (int v = 0; v < kMixedVoices; ++v) {
            const Voice& voice = context.mixer.voices[v];
            if (voice.sample == nullptr) continue;
            result.largestStep = std::max(result.largestStep, voice.step);
            EXPECT_LT(voice.samplePosition, voice.sample->loopStart + voice.sample->loopLength) << "voice " << v;
        }
        if (::testing::Test::HasFailure()) break;
    }
    result.ticks = tickCalls;
    return result;
}

// Every row of every order position jumps back to the start of its own
// position, in several ways; the song keeps playing that position for ever.
TEST_F(HangSafety, OrdersThatJumpToThemselvesKeepRendering) {
    struct Case {
        const char* name;
        std::vector<int> patternRows;
        // Cells of each pattern's row 0 (channel 0, channel 1), given the order position.
        NoteCell (*first)(int order);
        NoteCell (*second)(int order);
    };
    const Case cases[] = {
        {"position jump to itself at speed 1", {4, 4, 4},
         [](int order) { return NoteCell{kC4, 1, 0, fx('B'), uint8_t(order)}; },
         [](int) { return NoteCell{0, 0, 0, fx('F'), 1}; }},
        {"position jump and pattern break to row 0", {4, 4, 4},
         [](int order) { return NoteCell{kC4, 1, 0, fx('B'), uint8_t(order)}; },
         [](int) { return NoteCell{0, 0, 0, fx('D'), 0x00}; }},
        {"pattern break past the end of a one-row pattern", {1, 1, 1},
         [](int order) { return NoteCell{kC4, 1, 0, fx('B'), uint8_t(order)}; },
         [](int) { return NoteCell{0, 0, 0, fx('D'), 0x63}; }},
        {"speed 0 with a position jump", {2, 2, 2},
         [](int order) { return NoteCell{kC4, 1, 0, fx('B'), uint8_t(order)}; },
         [](int) { return NoteCell{0, 0, 0, fx('F'), 0}; }},
        {"pattern loop on the jump row", {4, 4, 4},
         [](int order) { return NoteCell{0, 0, 0, fx('B'), uint8_t(order)}; },
         [](int) { return NoteCell{kC4, 1, 0, fx('E'), 0x6F}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsong::Layout layout;
        layout.channels = 2;
        layout.patternRows = c.patternRows;
        BuiltSong song = build(layout);
        for (int p = 0; p < int(c.patternRows.size()); ++p) {
            testsong::setCell(song.get(), p, 0, 0, c.first(p));
            testsong::setCell(song.get(), p, 0, 1, c.second(p));
        }
        const RenderResult result = render(context, song.get(), 8000, 256, 200);
        EXPECT_GT(result.ticks, 0);
        EXPECT_LE(result.ticks, result.frames);
        EXPECT_TRUE(result.finite);
        EXPECT_EQ(context.engine.sequencer.order, 0) << "order 0 jumps to itself";
    }
}

// Speeds and tempos at and beyond what the engine takes: every tick still
// lasts at least one frame, so a block needs at most one tick per frame.
TEST_F(HangSafety, TempoExtremesKeepEveryTickAtLeastOneFrame) {
    struct Case {
        const char* name;
        int16_t speed;
        int16_t bpm;
        int32_t rate;
        NoteCell effect;  // row 0, channel 1
    };
    const Case cases[] = {
        {"speed 0 from the start", 0, 125, 44100, NoteCell{}},
        {"speed 0 set by F00", 6, 125, 44100, NoteCell{0, 0, 0, fx('F'), 0}},
        {"BPM 0", 6, 0, 44100, NoteCell{}},
        {"BPM 255", 1, 255, 44100, NoteCell{}},
        {"BPM 255 at the lowest rate", 1, 255, 345, NoteCell{}},
        {"BPM far above 2.5 x the rate", 1, 32767, 345, NoteCell{}},
        {"negative BPM", 1, -32768, 8000, NoteCell{}},
        {"tempo 255 set by FFF at speed 0", 0, 125, 345, NoteCell{0, 0, 0, fx('F'), 0xFF}},
        {"pattern delay at speed 31", 31, 255, 345, NoteCell{0, 0, 0, fx('E'), 0xEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsong::Layout layout;
        layout.channels = 2;
        layout.patternRows = {8, 3};
        BuiltSong song = build(layout);
        song->defaultSpeed = c.speed;
        song->defaultBpm = c.bpm;
        for (int p = 0; p < 2; ++p) {
            testsong::setCell(song.get(), p, 0, 0, NoteCell{kC4, 1, 0, 0, 0});
            testsong::setCell(song.get(), p, 0, 1, c.effect);
        }
        const RenderResult result = render(context, song.get(), c.rate, 512, 64);
        EXPECT_GT(result.ticks, 0);
        EXPECT_LE(result.ticks, result.frames);
        EXPECT_TRUE(result.finite);
        EXPECT_GE(context.engine.sequencer.samplesPerTick, 1);
    }
}

// A voice at a fixed step over a sample laid out as the reader lays it out:
// points, guard point and spare points in a buffer of exactly that size.
struct StepCase {
    const char* name;
    uint32_t step;
    uint32_t stepFraction;
    LoopMode mode;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
};

TEST_F(HangSafety, HugeStepsStayInsideTheLoop) {
    // 2147483647 Hz, the highest frequency, at 345 Hz is 6224590 points per frame.
    const uint32_t highest = 2147483647u / 345u;
    const StepCase cases[] = {
        {"300 points, forward loop", 300, 0, kLoopForward, 64, 8, 40},
        {"300 points, ping-pong loop", 300, 0x80000000u, kLoopPingPong, 64, 8, 40},
        {"300 points, no loop", 300, 0, kLoopNone, 64, 0, 64},
        {"300 points, ping-pong loop from point 0", 300, 1, kLoopPingPong, 64, 0, 64},
        {"highest pitch, 1-point forward loop", highest, 0x12345678u, kLoopForward, 2, 1, 1},
        {"highest pitch, 1-point ping-pong loop", highest, 0x12345678u, kLoopPingPong, 2, 1, 1},
        {"highest pitch, 1-point ping-pong loop at point 0", highest, 0, kLoopPingPong, 1, 0, 1},
        {"largest step, 1-point forward loop", 0xFFFFFFFFu, 0xFFFFFFFFu, kLoopForward, 1, 0, 1},
        {"largest step, 3-point ping-pong loop", 0xFFFFFFFFu, 0xFFFFFFFFu, kLoopPingPong, 5, 2, 3},
    };
    ASSERT_TRUE(mixerInit(context.mixer, 345, 4096));
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> points(c.length + kSampleSparePoints, 0);
        for (uint32_t i = 0; i < c.length; ++i) points[i] = int16_t(1000 + 100 * i);
        const uint32_t end = c.loopStart + c.loopLength;
        if (c.mode == kLoopForward) points[end] = points[c.loopStart];
        if (c.mode == kLoopPingPong) points[end] = points[end - 1];
        std::unique_ptr<int16_t[]> data(new int16_t[points.size()]);
        std::copy(points.begin(), points.end(), data.get());

        Sample sample{};
        sample.data = data.get();
        sample.length = c.length;
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        sample.loopMode = c.mode;
        sample.bits = 16;

        Voice& voice = context.mixer.voices[0];
        voice = Voice{};
        voice.sample = &sample;
        voice.step = c.step;
        voice.stepFraction = c.stepFraction;
        voice.direction = kForward;
        voice.targetVolume0 = voice.lastTargetVolume0 = 200;
        voice.targetVolume1 = voice.lastTargetVolume1 = 55;
        voice.rampVolume0 = 200 * 256;
        voice.rampVolume1 = 55 * 256;

        std::vector<float> block(2 * 4096, 0.0f);
        for (int call = 0; call < 16; ++call) mixVoices(context.mixer, block.data(), 4096);
        for (float value : block) ASSERT_TRUE(std::isfinite(value));
        if (c.mode == kLoopNone) {
            EXPECT_EQ(voice.sample, nullptr) << "the sample ends after the first frame";
        } else {
            ASSERT_EQ(voice.sample, &sample);
            EXPECT_LT(voice.samplePosition, end);
            EXPECT_TRUE(voice.direction == kForward || (c.mode == kLoopPingPong && voice.direction == kBackward));
        }
        voice = Voice{};
    }
}

// The engine's own way to the highest pitch: B-7 on a sample transposed up,
// with fine portamento up on every row at speed 1, so that the period falls
// without a limit (the linear frequency saturates, the Amiga one passes its
// highest values on the way to period 0); the sample loops over 1 point.
TEST_F(HangSafety, HighestPitchOnAOnePointLoopRendersInBoundedTime) {
    for (bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear frequencies" : "Amiga frequencies");
        testsong::Layout layout;
        layout.channels = 1;
        layout.patternRows = {64};
        layout.linearFrequencies = linear;
        BuiltSong song = build(layout);
        song->defaultSpeed = 1;
        song->defaultBpm = 255;
        Sample& sample = testsong::builtSample(song.get());
        sample.loopStart = 10;
        sample.loopLength = 1;
        sample.data[11] = sample.data[10];  // guard point of the 1-point loop
        sample.relativeNote = 24;
        // Amiga periods of such notes are tiny: slide by 4 a row, from the second row.
        const uint8_t slide = linear ? 0x1F : 0x11;
        testsong::setCell(song.get(), 0, 0, 0, NoteCell{96, 1, 0, uint8_t(linear ? fx('E') : 0), uint8_t(linear ? slide : 0)});
        for (int row = 1; row < 64; ++row) testsong::setCell(song.get(), 0, row, 0, NoteCell{0, 0, 0, fx('E'), slide});

        // Blocks of one tick (3 frames at 345 Hz and 255 BPM), so that every pitch is seen.
        const RenderResult result = render(context, song.get(), 345, 3, 3000);
        EXPECT_LE(result.ticks, result.frames);
        EXPECT_TRUE(result.finite);
        EXPECT_GE(result.largestStep, 256u) << "the note goes far above 256 points per frame";
    }
}

}  // namespace
