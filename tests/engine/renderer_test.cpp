// The renderer: tick lengths (also against their float-constant form), ticks
// at exact frame positions across block edges whatever the block size, play
// time per chunk, and the published position. The tick the renderer runs is
// a recording stand-in, so each test sees exactly where the ticks fall.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "mixer/mixer_fixture.h"

namespace {

// ---- Tempo ----------------------------------------------------------------------

struct TempoCase {
    int32_t rate;
    int32_t bpm;
    int32_t samplesPerTick;
};

class TempoTest : public MixerTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(TempoTest, TickLasts2Point5OverBpmSeconds) {
    const TempoCase c = GetParam();
    ASSERT_TRUE(mixerInit(mixer, c.rate, 1024));
    setTempo(context, c.bpm);
    EXPECT_EQ(context.engine.sequencer.samplesPerTick, c.samplesPerTick);
    EXPECT_EQ(context.engine.sequencer.bpm, c.bpm);  // kept as given, even where it is computed as 1
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, TempoTest,
    ::testing::Values(TempoCase{44100, 125, 882}, TempoCase{44100, 100, 1102},
                      TempoCase{48000, 125, 960}, TempoCase{44100, 40, 2756},
                      TempoCase{44100, 255, 432},
                      TempoCase{44100, 1, 110250},        // the slowest tempo
                      TempoCase{44100, 0, 110250},        // below 1: computed as 1
                      TempoCase{44100, -7, 110250},       // below 1: computed as 1
                      TempoCase{44100, 1000000, 1},       // no whole frame: one frame
                      TempoCase{400000, 32, 31250}));

TEST_F(MixerTest, TickLengthEqualsItsFloatConstantFormForEveryBpm) {
    // 5 * rate / (2 * bpm) rounded down is also 1000 / (bpm * 0.4) * rate *
    // 0.001 in double with 0.4 and 0.001 as floats, truncated.
    for (int32_t rate : {345, 8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000,
                         399999, 400000}) {
        ASSERT_TRUE(mixerInit(mixer, rate, 1024));
        for (int32_t bpm = 1; bpm <= 255; ++bpm) {
            setTempo(context, bpm);
            const auto viaFloats = static_cast<int32_t>(1000.0 / (bpm * double{0.4f}) * rate *
                                                        double{0.001f});
            ASSERT_EQ(context.engine.sequencer.samplesPerTick, viaFloats) << rate << " Hz, " << bpm << " BPM";
        }
    }
}

// ---- Block rendering ---------------------------------------------------------------

// A probe voice plays silence at step 1 from position 0, so its position is the
// number of frames mixed so far: the tick hook records it as the tick's frame.
constexpr int kProbeVoice = 63;

struct TickLog {
    std::vector<uint32_t> frames;
    void (*onTick)(PlayContext&, int tick) = nullptr;
};
TickLog tickLog;

void recordTick(PlayContext& context, const Song*) {
    const int tick = static_cast<int>(tickLog.frames.size());
    tickLog.frames.push_back(context.mixer.voices[kProbeVoice].samplePosition);
    if (tickLog.onTick) tickLog.onTick(context, tick);
}

class BlockRenderTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        tickLog = TickLog{};
        probe = makeSample(std::vector<int16_t>(1 << 18, 0));
        song = Song{};
        context.engine.tickHook = recordTick;
        setTempo(context, 125);
        context.engine.currentSong = &song;
        startProbe();
    }
    void TearDown() override { tickLog = TickLog{}; }
    void startProbe() { setSteadyVolumes(startVoice(kProbeVoice, probe->sample, 1), 0, 0); }

    // Renders `blocks` blocks of MIXOUT_BlockSize frames into one buffer.
    std::vector<float> render(int blocks) {
        std::vector<float> out(2 * static_cast<size_t>(mixer.MIXOUT_BlockSize) * blocks, 0.0f);
        for (int b = 0; b < blocks; ++b) renderBlock(context, out.data() + 2 * mixer.MIXOUT_BlockSize * b);
        return out;
    }

    std::unique_ptr<TestSample> probe;
    Song song{};
};

TEST_F(BlockRenderTest, TicksFallOnExactFramesAcrossBlockEdges) {
    std::vector<float> block(2 * 1024, 0.0f);

    renderBlock(context, block.data());
    // A tick at frame 0, 882 frames, a tick, 142 frames.
    EXPECT_EQ(tickLog.frames, (std::vector<uint32_t>{0, 882}));
    EXPECT_EQ(context.engine.sequencer.tickSamplesLeft, 740);

    renderBlock(context, block.data());
    // 740 frames, a tick at the block's frame 740, 284 frames.
    EXPECT_EQ(tickLog.frames, (std::vector<uint32_t>{0, 882, 1024 + 740}));
    EXPECT_EQ(context.engine.sequencer.tickSamplesLeft, 882 - 284);
}

TEST_F(BlockRenderTest, TempoSetDuringATickSetsThatTicksLength) {
    tickLog.onTick = [](PlayContext& context, int tick) {
        if (tick == 1) setTempo(context, 100);  // 1102 frames from this tick on
    };
    render(4);
    EXPECT_EQ(tickLog.frames, (std::vector<uint32_t>{0, 882, 882 + 1102, 882 + 2 * 1102}));
}

// The hook changes a voice's pitch on every tick (and the tempo now and then),
// so the frames show exactly where each tick fell.
void changePitchAndTempo(PlayContext& context, int tick) {
    context.mixer.voices[0].stepFraction = (tick % 2) ? 0x60000000u : 0x0u;
    if (tick == 3) setTempo(context, 97);
    if (tick == 6) setTempo(context, 211);
}

// The same, with the volume changing too, so that ramps cross block edges.
void changePitchTempoAndVolume(PlayContext& context, int tick) {
    changePitchAndTempo(context, tick);
    context.mixer.voices[0].targetVolume0 = (tick % 3 == 0) ? 40 : 255;
    context.mixer.voices[0].targetVolume1 = (tick % 2 == 0) ? 200 : 3;
}

struct BlockRun {
    std::vector<float> frames;
    std::vector<uint32_t> ticks;
};

class BlockSizeTest : public BlockRenderTest {
protected:
    BlockRun renderWithBlockSize(int32_t blockSize, int32_t totalFrames,
                                 void (*onTick)(PlayContext&, int)) {
        mixerInit(mixer, 44100, blockSize);
        tickLog = TickLog{};
        tickLog.onTick = onTick;
        context.engine.sequencer.tickSamplesLeft = 0;
        context.engine.sequencer.playTime = 0;
        setTempo(context, 125);
        startProbe();
        std::vector<int16_t> points(64);
        for (int i = 0; i < 64; ++i) points[i] = static_cast<int16_t>((i * 7919) % 20001 - 10000);
        if (!loop) loop = makeSample(points, kLoopForward, 16, 48);
        Voice& v = startVoice(0, loop->sample, 1);
        setSteadyVolumes(v, 255, 90);
        BlockRun run;
        run.frames = render(totalFrames / blockSize);
        run.ticks = tickLog.frames;
        return run;
    }
    std::unique_ptr<TestSample> loop;
};

TEST_F(BlockSizeTest, SmallAndLargeBlocksGiveTheSameTicksAndFrames) {
    const BlockRun small = renderWithBlockSize(256, 8192, changePitchAndTempo);
    const BlockRun large = renderWithBlockSize(1024, 8192, changePitchAndTempo);
    EXPECT_EQ(small.ticks, large.ticks);
    ASSERT_GE(large.ticks.size(), 8u);
    ASSERT_EQ(small.frames.size(), large.frames.size());
    EXPECT_EQ(std::memcmp(small.frames.data(), large.frames.data(),
                          small.frames.size() * sizeof(float)),
              0);
}

TEST_F(BlockSizeTest, RampsAcrossBlockEdgesDifferOnlyByTheirStoredVolumesRounding) {
    const BlockRun small = renderWithBlockSize(256, 8192, changePitchTempoAndVolume);
    const BlockRun large = renderWithBlockSize(1024, 8192, changePitchTempoAndVolume);
    EXPECT_EQ(small.ticks, large.ticks);
    ASSERT_EQ(small.frames.size(), large.frames.size());
    // A ramp volume is kept with 8 fraction bits between spans: a gain error
    // below 1/65280 per block edge, at points of at most 10000.
    int differing = 0;
    for (size_t i = 0; i < small.frames.size(); ++i) {
        EXPECT_NEAR(small.frames[i], large.frames[i], 0.5) << "float " << i;
        differing += small.frames[i] != large.frames[i];
    }
    EXPECT_LT(differing, static_cast<int>(small.frames.size() / 4));
}

struct PlayTimeCase {
    int32_t rate;
    int32_t bpm;
    int32_t blockSize;
    int32_t blocks;
    int32_t expectedMs;
};

class PlayTimeTest : public BlockRenderTest,
                     public ::testing::WithParamInterface<PlayTimeCase> {};

TEST_P(PlayTimeTest, EachChunkAddsItsWholeMilliseconds) {
    const PlayTimeCase c = GetParam();
    ASSERT_TRUE(mixerInit(mixer, c.rate, c.blockSize));
    startProbe();
    setTempo(context, c.bpm);
    render(c.blocks);
    EXPECT_EQ(context.engine.sequencer.playTime, c.expectedMs);
    EXPECT_EQ(context.engine.playPosition.time, static_cast<uint32_t>(c.expectedMs));
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PlayTimeTest,
    ::testing::Values(
        PlayTimeCase{44100, 125, 882, 1, 19},    // 882 * (float)(1/44100) * 1000 lies below 20
        PlayTimeCase{44100, 125, 882, 10, 190},  // one tick per block
        PlayTimeCase{48000, 125, 960, 1, 19},
        PlayTimeCase{44100, 125, 1, 300, 0},     // 1-frame chunks add nothing
        PlayTimeCase{44100, 125, 1024, 1, 22},   // chunks of 882 and 142: 19 + 3
        PlayTimeCase{44100, 125, 1024, 2, 22 + 16 + 6}));  // 740 and 284

TEST_F(BlockRenderTest, PublishesTheLowBytesOfOrderAndRowAndThePlayTime) {
    context.engine.sequencer.row = 0x1FF;
    context.engine.sequencer.order = 0x102;
    context.engine.sequencer.playTime = 5000;
    mixer.MIXOUT_BlockSize = 882;
    context.engine.sequencer.tickSamplesLeft = 882;  // no tick in this block
    render(1);
    EXPECT_EQ(context.engine.playPosition.row, 0xFF);
    EXPECT_EQ(context.engine.playPosition.order, 0x02);
    EXPECT_EQ(context.engine.playPosition.time, 5019u);
    EXPECT_TRUE(tickLog.frames.empty());
}

TEST_F(BlockRenderTest, BlockSizeZeroMixesNothingAndStillPublishes) {
    for (int32_t blockSize : {0, -5}) {
        mixer.MIXOUT_BlockSize = blockSize;
        context.engine.sequencer.row = 7;
        context.engine.sequencer.order = 3;
        context.engine.sequencer.playTime = 1234;
        context.engine.sequencer.tickSamplesLeft = 0;
        context.engine.playPosition = PlayPosition{};
        float guard[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        renderBlock(context, guard);
        EXPECT_TRUE(tickLog.frames.empty());
        EXPECT_EQ(context.engine.sequencer.tickSamplesLeft, 0);
        EXPECT_EQ(mixer.voices[kProbeVoice].samplePosition, 0u);
        EXPECT_EQ(context.engine.playPosition.row, 7);
        EXPECT_EQ(context.engine.playPosition.order, 3);
        EXPECT_EQ(context.engine.playPosition.time, 1234u);
        EXPECT_EQ(guard[0], 1.0f);
        EXPECT_EQ(guard[3], 4.0f);
    }
}

TEST_F(BlockRenderTest, AddsToThePreviousContentOfTheBuffer) {
    mixer.MIXOUT_BlockSize = 16;
    std::vector<float> out(32, 1.0f);
    renderBlock(context, out.data());  // every voice but the silent probe is off
    for (float f : out) EXPECT_EQ(f, 1.0f);

    auto s = makeSample({1000, -2000, 3000, -4000});
    startVoice(0, s->sample, 1);
    setSteadyVolumes(mixer.voices[0], 255, 0);
    renderBlock(context, out.data());
    EXPECT_EQ(out[0], 1001.0f);
    EXPECT_EQ(out[2], -1999.0f);
    EXPECT_EQ(out[6], -3999.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[8], 1.0f);  // the sample has ended
}

// Fresh frames are those a render adds to a cleared buffer, whatever the
// buffer held (-0.0 and NaN included, which adding to would show), on both
// paths, with no voice, one (planar from one voice on) and two, and in calls
// longer than the planar copy holds.
TEST_F(BlockRenderTest, FreshFramesAreThoseAddedToAClearedBuffer) {
    auto ramp = makeSample({1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000}, kLoopForward, 2, 6);
    for (MixerPath path : {MixerPath::Fast, MixerPath::Reference}) {
        for (int voices : {0, 1, 2}) {
            for (int32_t frames : {16, 1024, 5000}) {
                SCOPED_TRACE(testing::Message() << (path == MixerPath::Fast ? "fast" : "reference") << ", "
                                                << voices << " voices, " << frames << " frames");
                mixer.path = path;
                for (int v = 0; v < voices; ++v) setSteadyVolumes(startVoice(v, ramp->sample, 1, 0x5000'0000u), 200, 77);
                auto twin = std::make_unique<PlayContext>(context);
                std::vector<float> expected(2 * static_cast<size_t>(frames), 0.0f);
                renderFrames(*twin, expected.data(), frames, true, 0.5f);
                std::vector<float> fresh(2 * static_cast<size_t>(frames), std::nanf(""));
                for (size_t i = 0; i < fresh.size(); i += 3) fresh[i] = -0.0f;
                const int32_t blockStart = 0;
                const float half = 0.5f;
                renderFreshFrames(context, fresh.data(), frames, GainRuns{&blockStart, &half, 1});
                ASSERT_EQ(std::memcmp(fresh.data(), expected.data(), fresh.size() * sizeof(float)), 0);
                for (int v = 0; v < voices; ++v) mixer.voices[v].sample = nullptr;
            }
        }
    }
}

TEST_F(MixerTest, NoCurrentSongLeavesTheBufferUntouched) {
    context.engine.currentSong = nullptr;
    std::vector<float> out(2 * 1024, 0.25f);
    EXPECT_DEBUG_DEATH(renderBlock(context, out.data()), "current song");
    for (float f : out) ASSERT_EQ(f, 0.25f);
}

}  // namespace
