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
// What follows the mixer works frame by frame on the scaled block: the stereo
// width, then the fade-out. Each depends only on a frame's two floats and its
// number, so a channel's stem, shaped the same way, is still exactly what a
// render of that channel alone gives.
//
// The parts: player.cpp the handle and its settings, load.cpp file input,
// render.cpp rendering and seeking, measure.cpp passes, subsongs and the end,
// shaping.cpp stereo, fade and stems, facts.cpp the module's facts and cells.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/context.h"
#include "engine/song_length.h"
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
    int stereo = 100;  // percent of the width as mixed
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
};

namespace library_internal {

// measure.cpp
int startOrder(const tramuxm_player& player);
int knowSubsongs(const tramuxm_player& player);
int measure(const tramuxm_player& player, bool needEnd);
int knowEnd(const tramuxm_player& player);
int64_t frameOfRow(tramuxm_player& player, int order, int row);

// player.cpp
void restart(tramuxm_player& player);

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
// The fade's gain at frame `into` of a fade of `frames` frames: a raised
// cosine from 1 at its first frame toward 0 after its last (0 from there on),
// in basic operations only, so that it is the same on every platform.
double fadeGain(int64_t into, int64_t frames);

// render.cpp
int64_t framesLeft(const tramuxm_player& player, int64_t wanted);
void copyLeftFirst(const float* from, float* to, int32_t frames);
void seekFrame(tramuxm_player& player, int64_t target, bool stems = false);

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
    return total;
}

}  // namespace library_internal
