// Players share nothing mutable: eight threads, each rendering a different
// module with its own player at the same time, give exactly the frames each
// gives alone, and so do two threads whose players play one shared module.
// And while one thread renders a player, others set its controls, seek it and
// poll its events; a volume or width set meanwhile sounds from a tick. (scripts/tsan.sh runs these tests under ThreadSanitizer.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

struct Job {
    std::string path;
    int rate;
    int block;
    float volume;
};

// Renders with the job's settings what the player holds.
std::vector<float> renderWith(tramuxm_player* player, const Job& job, int64_t frames) {
    tramuxm_set_block(player, job.block);
    tramuxm_set_volume(player, job.volume);
    tramuxm_set_repeat(player, -1);
    std::vector<float> out(2 * size_t(frames));
    static const int64_t kChunks[] = {1000, 1, 4999};
    for (int64_t done = 0, next = 0; done < frames; ++next) {
        const int64_t ask = std::min(kChunks[next % 3], frames - done);
        const int64_t got = tramuxm_render_float(player, out.data() + 2 * done, ask);
        if (got != ask) return {};
        done += got;
    }
    return out;
}

// Renders the job's module with a player and a load of its own.
std::vector<float> renderJob(const Job& job, int64_t frames) {
    PlayerPtr player(tramuxm_create(job.rate));
    if (!player || tramuxm_load_file(player.get(), job.path.c_str()) != TRAMUXM_OK) return {};
    return renderWith(player.get(), job, frames);
}

TEST(Threads, EightPlayersAtOnceRenderWhatEachRendersAlone) {
    const int kRates[] = {44100, 48000, 22050, 8000, 44100, 11025, 96000, 32000};
    const int kBlocks[] = {1024, 77, 4096, 1, 1000, 333, 2048, 64};
    std::vector<Job> jobs;
    const std::vector<std::string> corpus = corpusModules();
    for (size_t i = 0; i < corpus.size() && jobs.size() < 8; ++i) {
        const size_t n = jobs.size();
        jobs.push_back({corpusPath(corpus[i]), kRates[n], kBlocks[n], 1.0f});
    }
    if (jobs.size() < 8) {
        // No corpus: the demo module, played eight different ways.
        std::printf("fewer than eight corpus modules at %s: the demo module, eight ways\n", corpusDirectory().c_str());
        jobs.clear();
        for (int i = 0; i < 8; ++i) jobs.push_back({kDemoModule, kRates[i], kBlocks[i], 0.5f + 0.25f * float(i)});
    }
    const int64_t kSeconds = 10;

    // Together first: whatever the library sets up on its first render is
    // set up by eight threads at once.
    std::vector<std::vector<float>> together(jobs.size());
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            // All start together.
            ready.fetch_add(1);
            while (ready.load() < int(jobs.size())) std::this_thread::yield();
            together[i] = renderJob(jobs[i], kSeconds * jobs[i].rate);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<std::vector<float>> alone;
    for (const Job& job : jobs) {
        alone.push_back(renderJob(job, kSeconds * job.rate));
        ASSERT_FALSE(alone.back().empty()) << job.path;
    }
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(sameFloats(alone[i], together[i])) << jobs[i].path;
}

// One thread renders; another mutes, sets channel volumes, volume, stereo,
// tempo and pitch and seeks all the while; a third polls the events. Then,
// all set back and sought to the start, the player renders what a new one
// renders.
TEST(Threads, ControlsAndEventsFromOtherThreadsWhileOneRenders) {
    PlayerPtr player = playerWithFile(kDemoModule, 22050);
    ASSERT_EQ(tramuxm_set_repeat(player.get(), -1), TRAMUXM_OK);
    std::atomic<bool> done{false};
    std::atomic<int64_t> rendered{0};
    std::thread renderer([&] {
        std::vector<float> chunk(2 * 512);
        for (int i = 0; i < 600; ++i) rendered += tramuxm_render_float(player.get(), chunk.data(), 512);
        done = true;
    });
    std::thread controller([&] {
        for (uint32_t n = 0; !done; ++n) {
            const int channel = int(n % 32);
            tramuxm_mute_channel(player.get(), channel, n % 3 == 0);
            tramuxm_set_channel_volume(player.get(), channel, float(n % 5) / 4.0f);
            tramuxm_set_volume(player.get(), 0.5f + float(n % 3) / 4.0f);
            tramuxm_set_stereo(player.get(), int(n % 201));
            tramuxm_set_tempo_factor(player.get(), 0.25 + double(n % 16) / 4.0);
            tramuxm_set_pitch_factor(player.get(), 4.0 - double(n % 16) / 4.0);
            if (n % 50 == 0) tramuxm_seek_seconds(player.get(), double(n % 7));
            if (n % 50 == 25) tramuxm_seek_position(player.get(), int(n % 25), 0);
            std::this_thread::yield();
        }
    });
    int64_t polled = 0;
    std::thread poller([&] {
        tramuxm_event event{};
        while (!done) {
            while (tramuxm_poll_event(player.get(), &event) == 1) {
                ++polled;
                EXPECT_TRUE(event.kind >= TRAMUXM_EVENT_ROW && event.kind <= TRAMUXM_EVENT_SONG_END) << event.kind;
                EXPECT_GE(event.frame, 0);
            }
            std::this_thread::yield();
        }
    });
    renderer.join();
    controller.join();
    poller.join();
    EXPECT_EQ(rendered.load(), 600 * 512);

    for (int c = 0; c < 32; ++c) {
        tramuxm_mute_channel(player.get(), c, 0);
        tramuxm_set_channel_volume(player.get(), c, 1.0f);
    }
    tramuxm_set_volume(player.get(), 1.0f);
    tramuxm_set_stereo(player.get(), 100);
    tramuxm_set_tempo_factor(player.get(), 1.0);
    tramuxm_set_pitch_factor(player.get(), 1.0);
    ASSERT_EQ(tramuxm_seek_seconds(player.get(), 0.0), TRAMUXM_OK);
    PlayerPtr fresh = playerWithFile(kDemoModule, 22050);
    ASSERT_EQ(tramuxm_set_repeat(fresh.get(), -1), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(renderFloats(fresh.get(), 3 * 22050), renderFloats(player.get(), 3 * 22050)));
    tramuxm_event first{};
    ASSERT_EQ(tramuxm_poll_event(player.get(), &first), 1) << "polled before: " << polled;
    EXPECT_EQ(first.kind, TRAMUXM_EVENT_ORDER);
    EXPECT_EQ(first.frame, 0);
}

// A volume or a stereo width set from another thread while one long block
// renders sounds from a tick inside the block: the frames are a render's
// with the old value up to a tick (every 882nd frame) and one's with the new
// from there. Where the call lands varies with the scheduler: each try waits
// for another fraction (1/2, 1/4, 3/4, 1/8, ...) of what the last render of
// the block took, until one lands inside. Thirty-two sounding channels make
// the render last long enough that a busy machine still runs the controller
// while it renders.
TEST(Threads, VolumeAndStereoSetWhileABlockRendersSoundFromATickInIt) {
    constexpr int kChannels = 32;
    std::vector<XmPlacedCell> cells = {{0, 0, XmCell{kNoteC4, 1, 0x50, 0x08, 0x30}},
                                       {0, 1, XmCell{kNoteG4, 1, 0xCC}}};
    for (int channel = 2; channel < kChannels; ++channel) {
        cells.push_back({0, channel, XmCell{uint8_t(kNoteC4 + channel % 12), 1, uint8_t(0x20 + channel)}});
    }
    const std::vector<uint8_t> bytes = oneSquarePattern(kChannels, 16, cells).bytes();
    constexpr int kBlock = 1 << 20;
    auto player = [&bytes] {
        PlayerPtr made = playerWith(bytes);
        tramuxm_set_block(made.get(), kBlock);
        tramuxm_set_repeat(made.get(), -1);
        return made;
    };
    using Set = void (*)(tramuxm_player*);
    struct Case {
        const char* what;
        Set change;
    };
    const Case cases[] = {
        {"volume", [](tramuxm_player* p) { tramuxm_set_volume(p, 0.5f); }},
        {"stereo", [](tramuxm_player* p) { tramuxm_set_stereo(p, 20); }},
    };
    using Clock = std::chrono::steady_clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> before(2 * size_t(kBlock));
        std::vector<float> after(2 * size_t(kBlock));
        PlayerPtr old = player();
        Clock::time_point start = Clock::now();
        ASSERT_EQ(tramuxm_render_float(old.get(), before.data(), kBlock), kBlock);
        Clock::duration took = Clock::now() - start;
        PlayerPtr changed = player();
        c.change(changed.get());
        ASSERT_EQ(tramuxm_render_float(changed.get(), after.data(), kBlock), kBlock);

        bool inside = false;
        std::vector<float> frames(2 * size_t(kBlock));
        for (int attempt = 1; attempt <= 100 && !inside; ++attempt) {
            // The attempt-th fraction of the halves, quarters, eighths...
            int denominator = 1;
            while (denominator <= attempt) denominator *= 2;
            const double fraction = double(2 * (attempt - denominator / 2) + 1) / denominator;
            const Clock::duration wait =
                std::chrono::duration_cast<Clock::duration>(took * fraction);
            PlayerPtr rendered = player();
            std::atomic<int> stage{0};  // 1: the controller waits, 2: the render starts
            std::thread controller([&] {
                stage = 1;
                while (stage.load() != 2) {
                }
                const Clock::time_point from = Clock::now();
                while (Clock::now() - from < wait) {
                }
                c.change(rendered.get());
            });
            while (stage.load() != 1) std::this_thread::yield();
            start = Clock::now();
            stage = 2;
            const int64_t got = tramuxm_render_float(rendered.get(), frames.data(), kBlock);
            took = Clock::now() - start;
            controller.join();
            ASSERT_EQ(got, kBlock);
            // The frames that match the old render from the start, and where
            // those that match the new one to the end begin.
            int64_t oldUpTo = 0;
            while (oldUpTo < kBlock && std::memcmp(&frames[2 * oldUpTo], &before[2 * oldUpTo], 8) == 0) ++oldUpTo;
            int64_t newFrom = kBlock;
            while (newFrom > 0 && std::memcmp(&frames[2 * (newFrom - 1)], &after[2 * (newFrom - 1)], 8) == 0) --newFrom;
            if (oldUpTo == kBlock) continue;  // set after the block rendered
            const int64_t tick = (newFrom + 881) / 882 * 882;
            ASSERT_LE(tick, oldUpTo) << "no tick at which the old frames end and the new begin: old up to "
                                     << oldUpTo << ", new from " << newFrom;
            inside = tick > 0;
        }
        EXPECT_TRUE(inside) << "no try set it while the block rendered";
    }
}

// One module, loaded once, played by two players in two threads at once with
// different rates and blocks, the caller letting go of it while they play:
// each renders what a player with a load of its own renders.
TEST(Threads, TwoPlayersOnOneModuleRenderWhatEachRendersAlone) {
    const std::vector<std::string> corpus = corpusModules();
    const std::string path = corpus.empty() ? kDemoModule : corpusPath(corpus.front());
    const Job jobs[] = {{path, 44100, 1024, 1.0f}, {path, 48000, 77, 0.75f}};
    int error = -1;
    tramuxm_module* module = tramuxm_module_load_file(path.c_str(), &error);
    ASSERT_NE(module, nullptr) << tramuxm_error_text(error);
    const int64_t kSeconds = 10;

    std::vector<float> together[2];
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            PlayerPtr player(tramuxm_create(jobs[i].rate));
            if (tramuxm_use_module(player.get(), module) != TRAMUXM_OK) player.reset();
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            if (player) together[i] = renderWith(player.get(), jobs[i], kSeconds * jobs[i].rate);
        });
    }
    while (ready.load() < 2) std::this_thread::yield();
    tramuxm_module_release(module);  // the players' holds keep it
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < 2; ++i) {
        const std::vector<float> alone = renderJob(jobs[i], kSeconds * jobs[i].rate);
        ASSERT_FALSE(alone.empty()) << path;
        EXPECT_TRUE(sameFloats(alone, together[i])) << jobs[i].rate << " Hz";
        EXPECT_FALSE(allZero(alone));
    }
}

}  // namespace
