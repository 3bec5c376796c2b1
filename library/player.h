// The C API's player record and what the library's parts share.
//
// The C API: a player is one play context, its song, and what the caller set
// (gain, repeats, muted channels, block size, subsong, stereo width, fade).
// It renders the song in blocks of a fixed size, as the plug-in does, with
// the same gain factor, so it gives the same floats; the frames of a block
// are handed out in whatever counts the caller asks for, with each frame
// turned to left first.
//
// The block grid matters: a volume ramp's running gain is rounded to a ramp
// volume wherever a block (or a tick) ends, so a render in blocks of 1024
// frames and one in blocks of 4096 differ by a hair. A seek therefore moves
// on block by block from the start and mixes only the block it lands in.
//
// The volume and the stereo width set take effect at a tick, as mutes do: a
// block is scaled and shaped in runs, each from a tick on which one of them
// changed. What follows the mixer works frame by frame on the scaled block:
// the stereo width, then the fade-out. Each depends only on a frame's two
// floats, its number and its run, so a channel's stem, scaled and shaped the
// same way, is still exactly what a render of that channel alone gives.
//
// The parts: player.cpp the handle and its settings, load.cpp file input,
// render.cpp rendering and seeking, measure.cpp passes, subsongs and the end,
// shaping.cpp stereo, fade and stems, facts.cpp the module's facts and cells.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/context.h"
#include "engine/song_length.h"
#include "mixer/mixer.h"
#include "module/song.h"
#include "tramuxm/tramuxm.h"

namespace library_internal {

// The float nearest 1/32767: the mixer's 16-bit sample units to +-1.0, as the
// plug-in scales them.
constexpr float kOutputScale = 1.0f / 32767.0f;
// Frames per block, as `tramuxm render` renders by default.
constexpr int32_t kDefaultBlockFrames = 1024;
constexpr int32_t kLargestBlockFrames = 1 << 20;
// A seek in a song that repeats for ever goes at most this far.
constexpr double kLongestEndlessSeekSeconds = 24.0 * 60 * 60;
constexpr double kLongestFadeSeconds = 24.0 * 60 * 60;
constexpr int kWidestStereo = 200;
// The passes measured to find where a song's passes repeat: a few first,
// more when those show no cycle.
constexpr int kFewPassesMeasured = 4;
constexpr int kMostPassesMeasured = 64;

// The factors a tempo or pitch factor may take.
constexpr double kSlowestFactor = 0.25;
constexpr double kFastestFactor = 4.0;

// What a program sets while another thread may render: each setter stores
// its value and then counts a change; the rendering thread takes them all
// when it sees a new count, at the next block or tick it renders.
struct Controls {
    Controls() {
        for (std::atomic<float>& volume : channelVolumes) volume.store(1.0f, std::memory_order_relaxed);
    }
    std::atomic<uint32_t> changes{0};
    std::atomic<uint32_t> mutedChannels{0};  // bit c: channel c
    std::atomic<float> channelVolumes[kChannelCount];
    std::atomic<float> volume{1.0f};
    std::atomic<int> stereo{100};
    std::atomic<double> tempoFactor{1.0};
    std::atomic<double> pitchFactor{1.0};
};

// A seek asked for from any thread, which the rendering thread makes at its
// next render call. The thread that asks holds the lock while it writes; the
// rendering thread only tries it (and tries again at its next call), so it
// never waits.
struct SeekRequest {
    std::mutex lock;
    std::atomic<bool> pending{false};
    int64_t frame = 0;   // where to: seconds * rate rounded, or the frame of a row
    uint32_t epoch = 0;  // of the events from there on
};

// One queued event. Every field is atomic: the rendering thread may write a
// slot again while a polling thread reads it, which the sequence shows
// (odd while written; 2n + 2 once event n is in it).
struct EventSlot {
    std::atomic<uint64_t> sequence{0};
    std::atomic<int64_t> frame{0};
    std::atomic<int32_t> kind{0};
    std::atomic<int32_t> order{0};
    std::atomic<int32_t> row{0};
    std::atomic<uint32_t> epoch{0};
};

// The events rendered and not yet taken: a ring of the latest kEventCapacity,
// written by the rendering thread alone, read by tramuxm_poll_event from any
// thread. When a program takes none, the newest overwrite the oldest.
constexpr uint64_t kEventCapacity = 4096;
struct EventQueue {
    EventSlot slots[kEventCapacity];
    std::atomic<uint64_t> written{0};  // events put in, ever
    std::atomic<uint64_t> taken{0};    // the number of the next event to take
    // Bumped by every seek and load: events of an older epoch are dropped.
    std::atomic<uint32_t> epoch{0};
    // Frames handed out (tramuxm_position.frame) in the latest epoch rendered.
    std::atomic<int64_t> handedOut{0};
};
// The code page of the texts of a module written by the tracker named (text.cpp).
int codePageOfTracker(const char* tracker, size_t length);

}  // namespace library_internal

// A loaded module: read-only, so any number of players play it at once, in
// any threads. Each player that holds it, and the caller that loaded it,
// counts as one holder; the last to let go frees it.
struct tramuxm_module {
    std::atomic<int32_t> holders{1};
    Song* song = nullptr;
};

struct tramuxm_player {
    PlayContext context;
    int32_t rate = 0;
    tramuxm_module* module = nullptr;  // the module held
    const Song* song = nullptr;        // the module's song; what playing changes is in the context
    float volume = 1.0f;
    int repeat = 0;
    // Measured when first needed (a render for a given length needs neither):
    // the subsongs, one pass of the one that plays, and the frames of
    // playback in all with the repeats and the fade.
    mutable bool subsongsKnown = false;
    mutable std::vector<Subsong> subsongs;  // the first: what plays from order 0
    mutable std::vector<bool> firstPassOrders;  // the orders a pass from order 0 plays, once measured
    int subsong = 0;               // the one that plays; passes and frame numbers are its own
    mutable bool passKnown = false;
    mutable int64_t passFrames = 0;
    mutable bool passCut = false;  // the pass was cut at the longest pass
    mutable SongLength repeatPasses;  // the first passes, measured to find the end with repeats
    mutable bool endKnown = false;
    mutable int64_t passesEnd = 0;  // the frames of the passes asked for, where a fade starts; -1: no end
    mutable int64_t endFrame = 0;   // -1: no end
    int64_t fadeFrames = 0;
    int stereo = 100;  // percent of the width as mixed; it and volume as last taken
    int64_t frame = 0;       // frames rendered or skipped since the start
    int32_t blockFrames = library_internal::kDefaultBlockFrames;
    // The block being handed out, in the mixer's channel order (the share
    // toward pan 255 first), and how much of it is handed out already.
    std::vector<float> block;
    int32_t blockFilled = 0;
    int32_t blockUsed = 0;
    int64_t blockStart = 0;  // the number of the block's first frame
    // Each channel's frames of the block (2 * stemStride floats a channel,
    // stemStride the frames of the block they were rendered with), held while
    // stems are rendered; blockHasStems: the block has them.
    std::vector<float> stemBlock;
    int32_t stemStride = 0;
    bool blockHasStems = false;
    // The block in the making, in runs of one output factor (the volume
    // times kOutputScale) and one stereo width each: run i from frame
    // runStarts[i] of the block on. A tick that takes another volume or width
    // starts a run; as a tick may start on every frame, there is room for one
    // run a frame of the largest block set.
    std::vector<int32_t> runStarts;
    std::vector<float> runFactors;
    std::vector<int> runStereo;
    GainRuns runs{nullptr, nullptr, 0};
    bool runsOpen = false;      // a block is in the making
    int64_t runsOrigin = 0;     // the engine's frames played at its start
    // The volume and width that sound: those taken at the latest tick.
    float soundingVolume = 1.0f;
    int soundingStereo = 100;

    // Set from any thread, taken by the rendering thread (controls.cpp).
    library_internal::Controls controls;
    library_internal::SeekRequest seekRequest;
    library_internal::EventQueue events;
    // The rendering thread's own: the controls as taken, and how far.
    uint32_t controlsTaken = 0;
    bool controlsStale = true;  // a restart reset what the channels held
    double tempoFactor = 1.0;   // the one the measurements above are of
    // The events' state in the rendering thread: their epoch, the first frame
    // that has any (a seek's target), the pass ends passed, and the end sent.
    uint32_t eventEpoch = 0;
    int64_t eventFloor = 0;
    int64_t eventsQueuedTo = 0;  // the events of the frames before are queued (a block mixed again has them)
    bool rowPlayed = false;  // since the restart: the next row starts an order when not
    int64_t passesEnded = 0;
    int64_t nextPassEnd = -1;  // -1: not found yet
    int64_t lastTickFrame = -1;  // where the tick before started
    int64_t songEndQueued = -1;  // the end frame whose event is queued; -1: none
    RowPosition lastRowBeforeEnd{0, 0};  // the row that plays where the song ends
};

namespace library_internal {

// measure.cpp
int startOrder(const tramuxm_player& player);
int knowSubsongs(const tramuxm_player& player);
int measure(const tramuxm_player& player, bool needEnd);
int knowEnd(const tramuxm_player& player);
// The frame at which one pass from the subsong's start first plays a row at
// a tempo factor, or -1; from the song as loaded alone, so any thread may ask.
int64_t frameOfRow(const tramuxm_player& player, int order, int row, double tempoFactor);

// player.cpp
void restart(tramuxm_player& player);
// A restart for a new module or subsong: no seek asked for stands, and the
// events queued go.
void startFromScratch(tramuxm_player& player);

// controls.cpp: in the rendering thread, the controls set since they were
// last taken, and a seek asked for; before a block and at every tick.
void takeControls(tramuxm_player& player);
void takePendingSeek(tramuxm_player& player);
// The frames of `passes` passes (measure.cpp).
int64_t framesOfRepeats(const tramuxm_player& player, int64_t passes);
// Drops the measurements: the subsongs, the pass, the repeats and the end,
// and where the next pass ends (measure.cpp).
void forgetMeasurements(tramuxm_player& player);
// Drops the measurements when the tempo factor they are of has changed.
void forgetMeasurementsOfOtherTempo(tramuxm_player& player);
// Before a call that measures: the controls taken, the measurements of
// another tempo factor dropped. (Players are made by tramuxm_create, never
// const.)
void followTempoFactor(const tramuxm_player& player);

// events.cpp
void queueEvent(tramuxm_player& player, int kind, int order, int row, int64_t frame);
// At every tick: the row and order that start there and the passes that end.
void queueTickEvents(tramuxm_player& player, const Song& song, int64_t frame);
// After frames handed out: how far, and the song's end once reached.
void publishHandedOut(tramuxm_player& player);
// The tick hook the renderer calls (TickObserver).
void beforeTick(void* player, PlayContext& context, int64_t frame);

// module.cpp
// The player lets go of the module it holds (none: nothing happens), as the
// holder it was, and holds `module` instead, whose hold the caller has
// counted already; it plays from its start, its first subsong.
void holdModule(tramuxm_player& player, tramuxm_module* module);
// The player lets go of the module it holds, if any: its voices that play the
// module's samples are silenced, the engine stops, and the module is released.
void letGoOfModule(tramuxm_player& player);

// shaping.cpp
void renderBlock(tramuxm_player& player, int64_t first, bool stems);
// Room for the runs of blocks of `frames` frames; false without memory.
bool roomForRuns(tramuxm_player& player, int32_t frames);
// At every tick, after the controls are taken: a volume or width taken that
// differs from the one sounding sounds from the tick's first frame, the
// engine's frame `frame`.
void soundControlsTaken(tramuxm_player& player, int64_t frame);
// The fade's gain at frame `into` of a fade of `frames` frames: a raised
// cosine from 1 at its first frame toward 0 after its last (0 from there on),
// in basic operations only, so that it is the same on every platform.
double fadeGain(int64_t into, int64_t frames);

// render.cpp
int64_t framesLeft(const tramuxm_player& player, int64_t wanted);
void copyLeftFirst(const float* from, float* to, int32_t frames);
// A block of float frames as 16-bit samples, left first, rounded and clipped.
void framesToS16(const float* block, int32_t frames, int16_t* samples);
void seekFrame(tramuxm_player& player, int64_t target, bool stems = false);
// What a render call (or a call that tells where playback is) does first:
// the seek asked for, the controls set, and the end. 0, or a negative code.
int readyToRender(tramuxm_player& player);

// facts.cpp
const Pattern* patternOf(const Song& song, int order);

// Hands out up to `count` frames through `take(floats, frames, offset)`:
// first what is left of the current block, then new blocks (with stems when
// asked). `take` finds frame blockUsed of the block at floats.
template <typename Take>
int64_t handOut(tramuxm_player& player, int64_t count, Take take, bool stems = false) {
    const int64_t total = framesLeft(player, count);
    int64_t done = 0;
    while (done < total) {
        if (player.blockUsed == player.blockFilled) {
            renderBlock(player, player.frame, stems);
            player.blockUsed = 0;
        }
        int64_t frames = player.blockFilled - player.blockUsed;
        if (frames > total - done) frames = total - done;
        take(player.block.data() + 2 * static_cast<size_t>(player.blockUsed), static_cast<int32_t>(frames), done);
        player.blockUsed += static_cast<int32_t>(frames);
        player.frame += frames;
        done += frames;
    }
    publishHandedOut(player);
    return total;
}

}  // namespace library_internal
