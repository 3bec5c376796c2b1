// The audio side of tramuxm play: a thread that goes through the playlist,
// renders each module ahead of the audio device, keeps the device's queue
// filled, and carries out the commands of the screen or the status line
// (pause, seek, gain, mutes, next and previous module). For every piece of
// audio it queues it keeps where the song was, so that the screen shows what
// the device plays now rather than what was rendered last.
//
// Mutes and gain changes reach the frames rendered next, after those queued
// (a tenth of a second); a seek or a change of module drops the queued frames
// and replaces them while the device is held, so that the device's frames are
// the module's rendered frames, cut where the device was.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/audio_output.h"
#include "cli/frame_source.h"
#include "cli/playlist.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

constexpr int kMaxChannels = 32;
// Seek steps and gain steps of the keys.
constexpr int kSeekStepSeconds = 5;
constexpr int kLowestGainDb = -60;
constexpr int kHighestGainDb = 24;

// A module as the screen shows it.
struct TrackFacts {
    std::string file;   // as given
    size_t number = 0;  // in the list (its round), from 1
    size_t count = 0;   // files in the list
    std::string name;
    std::string tracker;
    int channels = 0;
    int orders = 0;
    int patterns = 0;
    int64_t passFrames = 0;   // one pass of the song
    int64_t totalFrames = 0;  // what plays: the passes asked for, or --seconds
    int32_t rate = 0;
};

// The cells of the pattern that an order plays.
struct PatternCells {
    int order = -1;
    int rows = 0;
    int channels = 0;
    std::vector<tramuxm_cell> cells;  // row after row
    const tramuxm_cell& at(int row, int channel) const {
        return cells[size_t(row) * size_t(channels) + size_t(channel)];
    }
};

// What the device plays now.
struct Heard {
    std::shared_ptr<const TrackFacts> track;  // null until a module plays
    std::shared_ptr<const PatternCells> pattern;
    int64_t frame = 0;  // of the module, from its start
    int order = 0;
    int row = 0;
    int speed = 0;  // 0: not known (through the plug-in)
    int bpm = 0;
    std::array<float, kMaxChannels> levels{};  // the loudest of each channel since the last look
    uint32_t muted = 0;                        // bit c: channel c + 1
    int gainDb = 0;
    bool paused = false;
    bool finished = false;  // the list has played out, or playing failed
};

enum class Command { Pause, SeekBack, SeekForward, GainUp, GainDown, TempoDown, TempoUp, PitchDown, PitchUp, Mute, Next, Previous };

class Playback {
public:
    // The list's entries are the inputs' shown names (a file as given is its own).
    Playback(const PlaybackArgs& playback, Playlist& list, const std::vector<ModuleInput>& inputs);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Starts the thread, which opens the audio device with the first module
    // that plays.
    void start();
    // Stops playing at once and ends the thread.
    void stop();

    // channel: for Mute, 0..31.
    void send(Command command, int channel = 0);
    // What the device plays now; the levels are the loudest since the last look.
    Heard look();
    // The lines for the user since the last call, such as "bad.xm: wrong
    // signature" (without "tramuxm: ").
    std::vector<std::string> takeMessages();
    // True once a module could not be played or the audio failed.
    bool failed();

private:
    struct Track {
        size_t place = 0;
        std::shared_ptr<TrackFacts> facts;
        std::unique_ptr<FrameSource> source;
        int64_t frame = 0;  // rendered so far
        uint32_t muted = 0;
        std::shared_ptr<const PatternCells> pattern;
    };
    // A module got ready to play, or why it cannot play.
    struct Prepared {
        std::unique_ptr<Track> track;
        std::string error;
    };
    // Frames queued to the device, with where the module was.
    struct Chunk {
        int64_t streamStart = 0;  // frames queued before it since the device opened
        int64_t frames = 0;
        bool counted = false;  // its levels have gone to the heard levels
        std::shared_ptr<const TrackFacts> track;
        std::shared_ptr<const PatternCells> pattern;
        int64_t frame = 0;
        int order = 0, row = 0, speed = 0, bpm = 0;
        uint32_t muted = 0;
        std::array<float, kMaxChannels> levels{};
    };
    struct Order {
        Command command;
        int channel;
    };

    void run();
    Prepared prepare(size_t place, const std::string& file) const;
    void prepareNext();
    bool advance(std::optional<size_t> place, bool backwards = false);
    bool openOutput();
    bool fill();
    bool renderChunk();
    void act(const Order& order);
    void seek(int direction);
    void dropQueued();
    int64_t heardFrameOf(const Track& track) const;
    void applyGain();
    void publish();
    void message(const std::string& line, bool failure);

    const PlaybackArgs playback_;
    Playlist& list_;
    std::map<std::string, ModuleInput> inputs_;
    AudioOutput output_;
    std::thread thread_;

    // The thread's own.
    std::unique_ptr<Track> track_;
    std::future<Prepared> upcoming_;
    std::optional<size_t> upcomingPlace_;
    std::set<std::string> refused_;  // files that could not play, not tried again
    std::deque<Chunk> chunks_;
    int64_t stream_ = 0;  // frames queued since the device opened, less those dropped
    int64_t queueTarget_ = 0;
    std::vector<float> frames_;
    bool listDone_ = false;
    bool started_ = false;
    bool paused_ = false;
    int gainDb_ = 0;
    // The tempo and pitch factors the keys have set (--tempo, --pitch at first).
    double tempo_ = 1.0;
    double pitch_ = 1.0;
    void changeFactors(Command command);

    // Shared with the caller's thread.
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Order> orders_;
    bool quit_ = false;
    Heard heard_;
    std::vector<std::string> messages_;
    bool failed_ = false;
};

}  // namespace tramuxm_cli
