// Where the tool's frames come from: the library (a tramuxm_player, the
// default) or the plug-in driven through the host stand-in exactly as a
// script drives it (--via-plugin). Both give the same frames to the bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/module_inputs.h"
#include "cli/output_writer.h"

struct tramuxm_player;

namespace tramuxm_cli {

// `frames` at `rate` Hz as minutes and seconds to the millisecond: "1:04.250".
std::string clockText(int64_t frames, int32_t rate);

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The source the options ask for.
    static std::unique_ptr<FrameSource> create(const PlaybackArgs& playback);

    // Loads the module and gets ready to play it with the options' rate,
    // block size, gain, length, subsong, start, channels, stereo width and
    // fade, at `extraGain` times the options' gain. False with the line to
    // show after "tramuxm: " ("song.xm: file ends early", or what is wrong
    // with the plug-in); usageProblem() then tells whether the options do
    // not fit the module (a channel it lacks, a start past its end).
    virtual bool start(const ModuleInput& module, std::string& error, double extraGain = 1.0) = 0;
    bool usageProblem() const { return usageProblem_; }
    // The frames to play: what --frames or --seconds asks for, else the song's
    // passes. A warning when a pass is cut at its longest.
    int64_t totalFrames() const { return total_; }
    const std::string& warning() const { return warning_; }

    // The next `count` frames (at most the block size), two floats each at
    // full scale 1.0, in the order leftFirst() tells. The floats may be
    // changed by the caller (writers clear them).
    virtual float* next(int32_t count) = 0;
    // True: each frame is left, then right. False: the plug-in's order, the
    // share toward pan 255 (right) first.
    virtual bool leftFirst() const = 0;
    // The next `count` frames (any number) as 16-bit samples, left first,
    // little-endian, rounded and clipped as the writers convert floats, with
    // what clipped added to `clipping`. False when the source cannot (the
    // caller then converts floats).
    virtual bool nextS16(int16_t* frames, int64_t count, Clipping& clipping) {
        (void)frames, (void)count, (void)clipping;
        return false;
    }
    // The caller has zeroed the floats of the last whole block.
    virtual void blockIsZero() {}
    // With stems asked for: channel 0..channels()-1 alone in the frames that
    // next() gave last, in the same order.
    virtual const float* stem(int channel) {
        (void)channel;
        return nullptr;
    }
    // The frame of the song it started at (--start), and the channels that
    // --mute and --solo silence (bit c: channel c + 1), once started.
    int64_t startFrame() const { return startFrame_; }
    uint32_t mutedChannels() const { return mutedChannels_; }
    // The module's channels, once started.
    int channels() const { return channels_; }
    // The module's subsongs, once started with a subsong other than the first asked for (else 1).
    int subsongs() const { return subsongs_; }

    virtual void pause(bool paused) { (void)paused; }
    // The library's player that renders the frames, for seeking, muting and
    // looking into the song; null through the plug-in.
    virtual tramuxm_player* player() { return nullptr; }
    virtual int32_t order() = 0;
    virtual int32_t row() = 0;

protected:
    int64_t total_ = 0;
    std::string warning_;
    bool usageProblem_ = false;
    int channels_ = 0;
    int subsongs_ = 1;
    int64_t startFrame_ = 0;
    uint32_t mutedChannels_ = 0;
};

// Loads a module into a player: a file directly, one from an archive from
// its bytes. False with the line to show after "tramuxm: " ("song.xm: file
// ends early").
bool loadModuleInto(tramuxm_player* player, const ModuleInput& input, std::string& error);

// "the song does not end within 30 minutes; each pass is cut there"
std::string cutPassWarning();

}  // namespace tramuxm_cli
