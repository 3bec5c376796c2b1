// The volume and the stereo width set while a block renders sound from the
// next tick, however many ticks of one block change them. Here a tick
// observer in front of the player's own sets them just before chosen ticks,
// as another thread may at any time; the frames must then be, tick for tick,
// those of renders with each set of values from the start (volume and width
// act on the mixed floats alone), in the mix and in every stem.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/context.h"
#include "library/library_support.h"
#include "library/player.h"
#include "mixer/mixer.h"

namespace {

using namespace tramuxm_library_test;

// Two channels panned apart, each a looping sawtooth (no two points alike).
std::vector<uint8_t> pannedSaws() {
    XmModule module = oneSquarePattern(2, 16,
                                       {{0, 0, XmCell{kNoteC4, 1, 0x50, 0x08, 0x30}},
                                        {0, 1, XmCell{kNoteG4, 1, 0xCC, 0x04, 0x46}},
                                        {8, 0, XmCell{kNoteE4, 1, 0x40}}});
    std::vector<int8_t> saw;
    for (int i = 0; i < 32; ++i) saw.push_back(int8_t(i * 6 - 93));
    module.instruments[0].samples[0] = XmSample::pcm8(saw);
    module.instruments[0].samples[0].loop(tramuxm_test::kXmForwardLoop, 0, 32);
    return module.bytes();
}

struct Step {
    int64_t tick;  // the frame of the tick before which it is set
    float volume;  // < 0: left as it is
    int stereo;    // < 0: left as it is
};

void apply(tramuxm_player* player, const Step& step) {
    if (step.volume >= 0.0f) tramuxm_set_volume(player, step.volume);
    if (step.stereo >= 0) tramuxm_set_stereo(player, step.stereo);
}

// Sets each step just before its tick, then lets the player see the tick.
struct Script {
    tramuxm_player* player;
    const std::vector<Step>* steps;
    size_t next;
};

void scriptedTick(void* user, PlayContext& context, int64_t frame) {
    Script& script = *static_cast<Script*>(user);
    for (; script.next < script.steps->size() && (*script.steps)[script.next].tick <= frame; ++script.next) {
        apply(script.player, (*script.steps)[script.next]);
    }
    library_internal::beforeTick(script.player, context, frame);
}

struct Way {
    const char* what;
    int block;
    MixerPath path;
};

PlayerPtr playerFor(const Way& way, int solo) {
    PlayerPtr player = playerWith(pannedSaws());
    tramuxm_set_block(player.get(), way.block);
    player->context.mixer.path = way.path;
    if (solo >= 0) tramuxm_mute_channel(player.get(), 1 - solo, 1);
    return player;
}

TEST(OutputRuns, VolumeAndStereoSetWhileABlockRendersSoundFromTheNextTick) {
    // Ticks every 882 frames. Before the first tick, at two ticks in a row,
    // back to what was set before, and both at once.
    const std::vector<Step> steps = {
        {0, 0.75f, -1}, {3 * 882, 0.5f, -1}, {4 * 882, -1, 40}, {5 * 882, 0.75f, 100}, {9 * 882, 2.0f, 180},
        {10 * 882, -1, 0},
    };
    constexpr int64_t kFrames = 12 * 882 + 100;
    const Way ways[] = {
        {"a block the fast mixer holds whole", 4000, MixerPath::Fast},
        {"a block larger than that", 9000, MixerPath::Fast},
        {"blocks smaller than a tick", 500, MixerPath::Fast},
        {"the reference mixer", 9000, MixerPath::Reference},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // What sounds from each step's tick on: the steps up to it, set from the start.
        auto expected = [&](int solo) {
            std::vector<float> out;
            for (size_t k = 0; k < steps.size(); ++k) {
                PlayerPtr player = playerFor(way, solo);
                for (size_t j = 0; j <= k; ++j) apply(player.get(), steps[j]);
                const std::vector<float> all = renderFloats(player.get(), kFrames, {way.block});
                const int64_t end = k + 1 < steps.size() ? steps[k + 1].tick : kFrames;
                out.insert(out.end(), all.begin() + 2 * steps[k].tick, all.begin() + 2 * end);
            }
            return out;
        };

        PlayerPtr player = playerFor(way, -1);
        Script script{player.get(), &steps, 0};
        player->context.engine.tickObserver = TickObserver{scriptedTick, &script};
        EXPECT_TRUE(sameFloats(expected(-1), renderFloats(player.get(), kFrames, {1000, 1, 3333})));

        PlayerPtr stemmed = playerFor(way, -1);
        Script stemScript{stemmed.get(), &steps, 0};
        stemmed->context.engine.tickObserver = TickObserver{scriptedTick, &stemScript};
        std::vector<float> mix(2 * kFrames);
        std::vector<std::vector<float>> stems(2, std::vector<float>(2 * kFrames));
        float* const pointers[] = {stems[0].data(), stems[1].data()};
        ASSERT_EQ(tramuxm_render_stems(stemmed.get(), mix.data(), pointers, 2, kFrames), kFrames);
        EXPECT_TRUE(sameFloats(expected(-1), mix)) << "the mix beside the stems";
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float> alone = expected(channel);
            EXPECT_FALSE(allZero(alone));
            EXPECT_TRUE(sameFloats(alone, stems[size_t(channel)])) << "the stem of channel " << channel;
        }
    }
}

}  // namespace
