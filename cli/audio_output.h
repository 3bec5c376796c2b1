// The audio device of tramuxm play: SDL2, loaded when the device is first
// opened (so that the other commands start without SDL2 and the libraries it
// brings along), fed with left-first float frames through SDL's queue, ahead
// of what the device plays.
#pragma once

#include <cstdint>
#include <string>

namespace tramuxm_cli {

class AudioOutput {
public:
    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default device at rate Hz, taking about `block` frames at a
    // time, paused until the first resume. False with a reason ("cannot start
    // audio: ...").
    bool open(int32_t rate, int32_t block, std::string& error);
    bool isOpen() const { return device_ != 0; }
    // Frames the device takes at a time.
    int32_t deviceFrames() const { return deviceFrames_; }

    // Appends frames (two floats each, left first). False with a reason.
    bool queue(const float* frames, int32_t count, std::string& error);
    // Frames queued that the device has not taken yet.
    int64_t queuedFrames() const;
    // Drops every frame queued; the frames dropped.
    int64_t clear();
    void pause(bool paused);

    // While held, the device takes no frames, so that what it has taken and
    // what is queued can be read and replaced as one step. Holding stops the
    // sound only if it lasts longer than the device's own buffer.
    void hold();
    void release();

    // Waits for the device to play the last frames it took.
    void waitPlayedOut() const;
    void close();

private:
    uint32_t device_ = 0;
    int32_t rate_ = 0;
    int32_t deviceFrames_ = 0;
};

// Keeps an AudioOutput held for a scope.
class AudioHold {
public:
    explicit AudioHold(AudioOutput& output) : output_(output) {
        if (output_.isOpen()) output_.hold();
    }
    ~AudioHold() {
        if (output_.isOpen()) output_.release();
    }
    AudioHold(const AudioHold&) = delete;
    AudioHold& operator=(const AudioHold&) = delete;

private:
    AudioOutput& output_;
};

}  // namespace tramuxm_cli
