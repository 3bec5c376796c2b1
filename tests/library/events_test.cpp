// The event queue: each row and order that starts, each pass's end and the
// song's end, at the output frame where it happens; handed out once the
// frames before it are; an order's frame is where a seek to it goes; a seek
// empties the queue; a program that never polls loses the oldest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

std::vector<tramuxm_event> pollAll(tramuxm_player* player) {
    std::vector<tramuxm_event> events;
    tramuxm_event event{};
    while (tramuxm_poll_event(player, &event) == 1) events.push_back(event);
    return events;
}

std::string describe(const tramuxm_event& e) {
    static const char* const kNames[] = {"?", "row", "order", "pass end", "song end"};
    return std::string(kNames[e.kind >= 1 && e.kind <= 4 ? e.kind : 0]) + " " + std::to_string(e.order) + "/" +
           std::to_string(e.row) + " @" + std::to_string(e.frame);
}

std::string describe(const std::vector<tramuxm_event>& events) {
    std::string text;
    for (const tramuxm_event& e : events) text += describe(e) + "\n";
    return text;
}

// Orders 0 (3 rows) and 1 (2 rows), the song restarting at order 1; row 1 of
// order 0 loops back once (E60, E61), which starts no order.
XmModule restartingSong() {
    XmModule module = oneSquarePattern(1, 3,
                                       {{0, 0, XmCell{kNoteC4, 1, 0, 0x0E, 0x60}},
                                        {1, 0, XmCell{0, 0, 0, 0x0E, 0x61}}});
    module.patterns.push_back(XmPattern::fromCells(2, 1, {{0, 0, XmCell{kNoteE4, 1}}}));
    module.orders = {0, 1};
    module.restartPosition = 1;
    return module;
}

constexpr int64_t R = kRowFrames;

TEST(Events, RowsOrdersPassesAndTheEndAtTheirFrames) {
    PlayerPtr player = playerWith(restartingSong().bytes());
    ASSERT_EQ(tramuxm_set_repeat(player.get(), 1), TRAMUXM_OK);
    renderToEnd(player.get(), {1000, 3333});
    const std::vector<tramuxm_event> expected = {
        {TRAMUXM_EVENT_ORDER, 0, 0, 0},         {TRAMUXM_EVENT_ROW, 0, 0, 0},
        {TRAMUXM_EVENT_ROW, 0, 1, R},           {TRAMUXM_EVENT_ROW, 0, 0, 2 * R},  // the loop back
        {TRAMUXM_EVENT_ROW, 0, 1, 3 * R},       {TRAMUXM_EVENT_ROW, 0, 2, 4 * R},
        {TRAMUXM_EVENT_ORDER, 1, 0, 5 * R},     {TRAMUXM_EVENT_ROW, 1, 0, 5 * R},
        {TRAMUXM_EVENT_ROW, 1, 1, 6 * R},       {TRAMUXM_EVENT_PASS_END, 1, 0, 7 * R},
        {TRAMUXM_EVENT_ORDER, 1, 0, 7 * R},     {TRAMUXM_EVENT_ROW, 1, 0, 7 * R},
        {TRAMUXM_EVENT_ROW, 1, 1, 8 * R},       {TRAMUXM_EVENT_PASS_END, 1, 0, 9 * R},
        {TRAMUXM_EVENT_SONG_END, 1, 1, 9 * R},
    };
    const std::vector<tramuxm_event> events = pollAll(player.get());
    EXPECT_EQ(describe(events), describe(expected));
    tramuxm_event event{};
    EXPECT_EQ(tramuxm_poll_event(player.get(), &event), 0);
    EXPECT_EQ(tramuxm_poll_event(player.get(), nullptr), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_poll_event(nullptr, &event), TRAMUXM_ERROR_ARGUMENT);
}

// The blocks run ahead of the frames handed out: an event comes once its
// frame is handed out (a row's with its first frame, a pass end's with the
// frame before it).
TEST(Events, WaitForTheirFramesToBeHandedOut) {
    PlayerPtr player = playerWith(restartingSong().bytes());
    ASSERT_EQ(tramuxm_set_block(player.get(), 100000), TRAMUXM_OK);
    tramuxm_event event{};
    EXPECT_EQ(tramuxm_poll_event(player.get(), &event), 0) << "nothing rendered";
    struct Step {
        int64_t handOut;     // frames to render next
        size_t events;       // events then handed out in all
    };
    // The pass ends at 7 * R, where the song ends too (no repeat).
    const Step steps[] = {{1, 2}, {R - 1, 2}, {1, 3}, {6 * R - 2, 9}, {1, 11}, {1, 11}};
    std::vector<tramuxm_event> seen;
    for (const Step& step : steps) {
        renderFloats(player.get(), step.handOut, {step.handOut});
        const std::vector<tramuxm_event> more = pollAll(player.get());
        seen.insert(seen.end(), more.begin(), more.end());
        EXPECT_EQ(seen.size(), step.events) << describe(seen);
    }
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_EQ(describe(seen[9]), describe(tramuxm_event{TRAMUXM_EVENT_PASS_END, 1, 0, 7 * R}));
    EXPECT_EQ(describe(seen[10]), describe(tramuxm_event{TRAMUXM_EVENT_SONG_END, 1, 1, 7 * R}));
}

// An order's event lies where a seek to its row 0 goes, and after that seek
// the queue starts there; in the demo module, and at another tempo.
TEST(Events, AnOrdersFrameIsWhereASeekToItGoes) {
    for (const double tempo : {1.0, 1.7}) {
        SCOPED_TRACE(tempo);
        PlayerPtr player = playerWithFile(kDemoModule, 22050);
        ASSERT_EQ(tramuxm_set_tempo_factor(player.get(), tempo), TRAMUXM_OK);
        renderToEnd(player.get(), {8192});
        std::vector<tramuxm_event> orders;
        for (const tramuxm_event& e : pollAll(player.get())) {
            if (e.kind == TRAMUXM_EVENT_ORDER) orders.push_back(e);
        }
        ASSERT_EQ(orders.size(), 25u);
        for (const tramuxm_event& order : orders) {
            ASSERT_EQ(tramuxm_seek_position(player.get(), order.order, 0), TRAMUXM_OK);
            tramuxm_position position{};
            ASSERT_EQ(tramuxm_get_position(player.get(), &position), TRAMUXM_OK);
            EXPECT_EQ(position.frame, order.frame) << describe(order);
            renderFloats(player.get(), 1, {1});
            tramuxm_event first{};
            ASSERT_EQ(tramuxm_poll_event(player.get(), &first), 1);
            EXPECT_EQ(describe(first), describe(order));
        }
    }
}

// A seek empties the queue, also of events not handed out yet; events go on
// from its target, and none of the frames before it.
TEST(Events, ASeekEmptiesTheQueue) {
    PlayerPtr player = playerWith(restartingSong().bytes());
    ASSERT_EQ(tramuxm_set_repeat(player.get(), -1), TRAMUXM_OK);
    renderFloats(player.get(), 3 * R + 10, {4096});
    ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(20 * R + 5) / 44100), TRAMUXM_OK);
    tramuxm_event event{};
    EXPECT_EQ(tramuxm_poll_event(player.get(), &event), 0) << "at once, before the next render";
    renderFloats(player.get(), 2 * R, {4096});
    const std::vector<tramuxm_event> events = pollAll(player.get());
    ASSERT_FALSE(events.empty());
    for (const tramuxm_event& e : events) EXPECT_GT(e.frame, 20 * R + 5) << describe(e);
    // Later passes last 2 rows: one ends at 21 * R.
    EXPECT_EQ(describe({events[0], events[1], events[2]}),
              describe({{TRAMUXM_EVENT_PASS_END, 1, 0, 21 * R}, {TRAMUXM_EVENT_ORDER, 1, 0, 21 * R},
                        {TRAMUXM_EVENT_ROW, 1, 0, 21 * R}}));

    // A seek to a pass's end gives that pass's end no event: its frames were not rendered.
    ASSERT_EQ(tramuxm_seek_seconds(player.get(), double(7 * R) / 44100), TRAMUXM_OK);
    renderFloats(player.get(), 10, {10});
    EXPECT_EQ(describe(pollAll(player.get())),
              describe({{TRAMUXM_EVENT_ORDER, 1, 0, 7 * R}, {TRAMUXM_EVENT_ROW, 1, 0, 7 * R}}));
}

// Stems after frames taken without them mix the block in hand again: its
// events come once all the same.
TEST(Events, StemsAfterAMixGiveNoEventTwice) {
    PlayerPtr plain = playerWith(restartingSong().bytes());
    renderToEnd(plain.get(), {1000});
    const std::vector<tramuxm_event> expected = pollAll(plain.get());

    PlayerPtr player = playerWith(restartingSong().bytes());
    std::vector<float> frames(2 * 3000), stem(2 * 3000);
    float* stems[] = {stem.data()};
    int64_t got;
    do {
        got = tramuxm_render_float(player.get(), frames.data(), 1000);
        ASSERT_GE(got, 0);
        if (got == 1000) got = tramuxm_render_stems(player.get(), frames.data(), stems, 1, 3000);
    } while (got > 0);
    EXPECT_EQ(describe(pollAll(player.get())), describe(expected));
}

// A program that never polls: the queue keeps the latest events, in order,
// and holds no more than its 4096 (the last few of which, in the block
// rendered ahead, wait for their frames).
TEST(Events, ThoseNeverTakenMakeRoomForTheLatest) {
    XmModule module = restartingSong();
    module.speed = 1;
    module.bpm = 255;  // a row every 432 frames
    PlayerPtr player = playerWith(module.bytes());
    ASSERT_EQ(tramuxm_set_repeat(player.get(), -1), TRAMUXM_OK);
    const int64_t frames = 20000 * 432;
    renderFloats(player.get(), frames, {65536});
    const std::vector<tramuxm_event> events = pollAll(player.get());
    ASSERT_LE(events.size(), 4096u);
    ASSERT_GE(events.size(), 4090u);
    for (size_t i = 1; i < events.size(); ++i) ASSERT_LE(events[i - 1].frame, events[i].frame) << i;
    EXPECT_GT(events.front().frame, frames - 4096 * 432);
    EXPECT_LT(events.back().frame, frames);
}

}  // namespace
