#include "cli/frame_source.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "cli/plugin_player.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

// Formats a frame position as minutes and seconds: 3991050 frames at 44100 Hz are 90.5 seconds, so
// whole is 90, the minutes are 1 and the rest is 30.5, giving "1:30.500". The width of 6 pads
// short seconds, as in "0:05.000". Minutes are not carried into hours, and rate must not be zero.
std::string clockText(int64_t frames, int32_t rate) {
    const double seconds = double(frames) / rate;
    const long whole = long(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%ld:%06.3f", whole / 60, seconds - double(whole / 60 * 60));
    return text;
}

namespace {

// Frames that --frames or --seconds asks for, if either is given.
bool givenLength(const PlaybackArgs& playback, int64_t& frames) {
    // An exact frame count wins over seconds when both are set. Seconds are rounded to the nearest
    // frame: 2.5 at 44100 Hz gives 110250. With neither, frames is left untouched.
    if (playback.frames) {
        frames = *playback.frames;
    } else if (playback.seconds) {
        frames = int64_t(std::llround(*playback.seconds * playback.rate));
    } else {
        return false;
    }
    return true;
}

// A module from an archive, unpacked into a temporary file while it is held.
class UnpackedModule {
public:
    // path_ is set only once the file exists, so this also removes a file that hold created but
    // could not finish writing.
    ~UnpackedModule() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Meant to be called once per object: path_ remembers a single file, and a second call would
    // lose track of the first.
    bool hold(const ModuleInput& input, std::string& error) {
        std::vector<uint8_t> bytes;
        if (!readInput(input, bytes, error)) return false;
        const char* folder = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp replaces the X's in place, which is why the
        // pattern is a writable string and holds the real name afterwards.
        std::string pattern = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") +
                              "/tramuxm-module-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        path_ = pattern;
        size_t done = 0;
        // write may take fewer bytes than offered, so the loop continues from where it stopped. An
        // empty module skips the loop and leaves an empty file.
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) {
                // errno is read before close, which could change it. A write of 0 bytes sets no
                // errno, so it is reported as EIO instead of looping forever.
                error = std::strerror(wrote < 0 ? errno : EIO);
                ::close(fd);
                return false;
            }
            done += size_t(wrote);
        }
        // Some file systems report a failed write only on close, so the file counts as complete
        // only after this succeeds.
        if (::close(fd) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// Loads into a player the caller has created and still owns, also on failure. Each error starts
// with input.shown, the name the user knows the module by.
bool loadModuleInto(tramuxm_player* player, const ModuleInput& input, std::string& error) {
    int loaded = TRAMUXM_OK;
    if (input.packed) {
        std::vector<uint8_t> bytes;
        if (!readInput(input, bytes, error)) {
            error = input.shown + ": " + error;
            return false;
        }
        loaded = tramuxm_load_memory(player, bytes.data(), bytes.size());
    } else {
        loaded = tramuxm_load_file(player, input.file.c_str());
    }
    if (loaded != TRAMUXM_OK) {
        // Only a file that could not be opened has its reason in errno; the other codes have the
        // library's own text.
        error = input.shown + ": " + (loaded == TRAMUXM_ERROR_OPEN ? std::strerror(errno) : tramuxm_error_text(loaded));
        return false;
    }
    return true;
}

namespace {

class LibrarySource : public FrameSource {
public:
    explicit LibrarySource(const PlaybackArgs& playback) : playback_(playback) {}
    ~LibrarySource() override { tramuxm_destroy(player_); }

    bool start(const ModuleInput& input, std::string& error, double extraGain) override {
        const std::string& module = input.shown;
        player_ = tramuxm_create(playback_.rate);
        if (player_ == nullptr) {
            error = "cannot mix at " + std::to_string(playback_.rate) + " Hz";
            return false;
        }
        if (!loadModuleInto(player_, input, error)) return false;
        // Reports an option that does not fit this module. It sets usageProblem_ to set such
        // failures apart from a module that cannot be loaded, and returns false so that start can
        // return its result directly.
        auto misfit = [&](const std::string& what) {
            error = module + ": " + what;
            usageProblem_ = true;
            return false;
        };
        const bool lengthGiven = givenLength(playback_, total_);
        const StartPoint& from = playback_.start;
        const bool starts = from.seconds || from.order >= 0;
        // The facts cost a pass of the song: a render of a given length from
        // the start with all channels needs none of them.
        const bool channelsNeeded = !playback_.mute.empty() || !playback_.solo.empty() || playback_.stems;
        tramuxm_info info{};
        if (!lengthGiven || starts || channelsNeeded || playback_.subsong != 1) {
            tramuxm_get_info(player_, &info);
            channels_ = info.channels;
            if (playback_.subsong != 1) subsongs_ = tramuxm_count_subsongs(player_);
        }
        // Subsongs count from 1 on the command line and from 0 in the library. The choice comes
        // before the end is read further down, since that end belongs to the selected subsong. The
        // value 0 selects nothing here; only subsongs_ is filled in.
        if (playback_.subsong > 1) {
            if (playback_.subsong > subsongs_) {
                return misfit("no subsong " + std::to_string(playback_.subsong) + " (it has " +
                              std::to_string(subsongs_) + ")");
            }
            tramuxm_select_subsong(player_, playback_.subsong - 1);
        }
        // info is filled whenever either list has entries, because channelsNeeded is then true;
        // otherwise the loops have nothing to compare with its zeros.
        for (const std::vector<int>* list : {&playback_.mute, &playback_.solo}) {
            for (int channel : *list) {
                if (channel > info.channels) {
                    return misfit("no channel " + std::to_string(channel) + " (it has " +
                                  std::to_string(info.channels) + ")");
                }
            }
        }
        if (channelsNeeded) {
            for (int c = 1; c <= info.channels; ++c) {
                // An empty solo list lets every channel through, and mute wins over solo. With 4
                // channels, solo 2,3 and mute 2, only channel 3 sounds: channels 1, 2 and 4 are
                // muted and mutedChannels_ becomes binary 1011, bit 0 being channel 1.
                const bool soloed = playback_.solo.empty() || contains(playback_.solo, c);
                if (!soloed || contains(playback_.mute, c)) {
                    tramuxm_mute_channel(player_, c - 1, 1);
                    mutedChannels_ |= uint32_t{1} << (c - 1);
                }
            }
        }
        tramuxm_set_block(player_, playback_.block);
        tramuxm_set_volume(player_, float(outputGain(playback_) * extraGain));
        tramuxm_set_stereo(player_, playback_.mono ? 0 : playback_.stereo);
        tramuxm_set_tempo_factor(player_, playback_.tempo);
        tramuxm_set_pitch_factor(player_, playback_.pitch);

        // Where the song ends: where the passes end (the fade included); with a
        // length given, the song plays on, and a start lies within one pass.
        tramuxm_set_repeat(player_, lengthGiven ? 0 : playback_.loops.value_or(1) - 1);
        // Repeat and fade are set before the position is read, as end_frame depends on both. For
        // three loops the repeat count is 2, the first pass not being a repeat.
        tramuxm_set_fade(player_, lengthGiven ? 0.0 : playback_.fadeSeconds);
        int64_t end = 0;
        if (!lengthGiven || starts) {
            tramuxm_position position{};
            tramuxm_get_position(player_, &position);
            end = position.end_frame;
            if (!lengthGiven && tramuxm_passes_cut(player_, playback_.loops.value_or(1)) > 0) {
                warning_ = cutPassWarning();
            }
        }
        if (from.seconds) {
            // The start is compared in whole frames, and one exactly at the end is refused too, as
            // nothing would be left to play.
            const double frame = std::round(*from.seconds * playback_.rate);
            if (frame >= double(end)) {
                return misfit("the start " + clockText(int64_t(frame), playback_.rate) + " is past the end (" +
                              clockText(end, playback_.rate) + ")");
            }
            tramuxm_seek_seconds(player_, *from.seconds);
        } else if (from.order >= 0) {
            const int sought = tramuxm_seek_position(player_, from.order, from.row);
            if (sought != TRAMUXM_OK) {
                return misfit("order " + std::to_string(from.order) + ", row " + std::to_string(from.row) +
                              " is not played in one pass");
            }
        }
        // Read after the seek, so that frame is where playing really begins. With an end at 441000
        // and a start at 88200, total_ is 352800.
        if (starts || !lengthGiven) {
            tramuxm_position position{};
            tramuxm_get_position(player_, &position);
            startFrame_ = position.frame;
            if (!lengthGiven) total_ = end - position.frame;
        }
        // Repeating without end waits until here: set earlier, it would have spoiled the one-pass
        // end that the start was checked against.
        if (lengthGiven) tramuxm_set_repeat(player_, -1);

        // Two floats per frame for one block, so next must not be asked for more than
        // playback_.block frames.
        frames_.assign(2 * size_t(playback_.block), 0.0f);
        if (playback_.stems) {
            stems_.assign(size_t(channels_), std::vector<float>(2 * size_t(playback_.block), 0.0f));
            // The pointers are taken once stems_ has its full size; resizing it or a stem later
            // would leave them dangling.
            for (std::vector<float>& stem : stems_) stemPointers_.push_back(stem.data());
        }
        return true;
    }

    float* next(int32_t count) override {
        if (playback_.stems) {
            tramuxm_render_stems(player_, frames_.data(), stemPointers_.data(), channels_, count);
        } else {
            tramuxm_render_float(player_, frames_.data(), count);
        }
        return frames_.data();
    }
    bool leftFirst() const override { return true; }
    // The caller's clipping figures go in and come back updated, also when fewer frames than asked
    // were rendered. This path bypasses frames_ and the stems, which keep what the last next left
    // there.
    bool nextS16(int16_t* frames, int64_t count, Clipping& clipping) override {
        tramuxm_clipping lost{clipping.samples, clipping.peak};
        const bool whole = tramuxm_render_s16_clipping(player_, frames, count, &lost) == count;
        clipping.samples = lost.samples;
        clipping.peak = lost.peak;
        return whole;
    }
    tramuxm_player* player() override { return player_; }
    // Channels count from 0 here. The result is null for a channel out of range, and for every
    // channel when stems were not asked for.
    const float* stem(int channel) override {
        return channel >= 0 && size_t(channel) < stems_.size() ? stems_[size_t(channel)].data() : nullptr;
    }

    int32_t order() override { return position().order; }
    int32_t row() override { return position().row; }

private:
    static bool contains(const std::vector<int>& list, int value) {
        for (int item : list) {
            if (item == value) return true;
        }
        return false;
    }

    tramuxm_position position() {
        tramuxm_position position{};
        tramuxm_get_position(player_, &position);
        return position;
    }

    PlaybackArgs playback_;
    tramuxm_player* player_ = nullptr;
    std::vector<float> frames_;
    std::vector<std::vector<float>> stems_;
    std::vector<float*> stemPointers_;
};

class PluginSource : public FrameSource {
public:
    explicit PluginSource(const PlaybackArgs& playback) : playback_(playback) {}

    bool start(const ModuleInput& input, std::string& error, double extraGain) override {
        // The plug-in reads files only: a module from an archive is written
        // to a temporary file for it.
        const std::string& shown = input.shown;
        std::string module = input.file;
        if (input.packed) {
            if (!unpacked_.hold(input, error)) {
                error = shown + ": " + error;
                return false;
            }
            module = unpacked_.path();
        }
        // The plug-in does not tell how long the song is: a player of the
        // library measures the same file at the same rate. With a length
        // given, the plug-in's load is the only one; the module is read again
        // only to say why the plug-in refused it.
        const bool lengthGiven = givenLength(playback_, total_);
        if (!lengthGiven && !measure(module, error)) {
            error = shown + ": " + error;
            return false;
        }
        const std::string pluginPath = playback_.plugin.empty() ? defaultPluginPath() : playback_.plugin;
        if (!player_.open(pluginPath, error)) return false;
        if (!player_.init(playback_.rate, playback_.block)) {
            error = "the plug-in refused the rate " + std::to_string(playback_.rate) + " Hz";
            return false;
        }
        if (!player_.loadLocal(module)) {
            // If the length was measured, the library has already loaded this module, so only the
            // plug-in objects. Otherwise the library tries it now: if it fails as well, its more
            // precise reason stays in error, and if it succeeds the general message replaces
            // whatever was there.
            if (!lengthGiven || loadsInLibrary(module, error)) error = "the plug-in refused the module";
            error = shown + ": " + error;
            return false;
        }
        player_.setVolume(float(outputGain(playback_) * extraGain));
        player_.play();
        return true;
    }

    // The count is ignored, since the block size was fixed when the plug-in was initialised.
    float* next(int32_t) override { return player_.render(); }
    bool leftFirst() const override { return false; }
    void blockIsZero() override { player_.blockIsZero(); }
    void pause(bool paused) override { player_.pause(!paused); }
    int32_t order() override { return player_.getOrder(); }
    int32_t row() override { return player_.getRow(); }

private:
    // A player of the library at the plug-in's rate with the module at path
    // loaded; null with the reason in error.
    tramuxm_player* libraryPlayer(const std::string& path, std::string& error) const {
        tramuxm_player* player = tramuxm_create(playback_.rate);
        if (player == nullptr) {
            error = "cannot mix at " + std::to_string(playback_.rate) + " Hz";
            return nullptr;
        }
        const int loaded = tramuxm_load_file(player, path.c_str());
        if (loaded != TRAMUXM_OK) {
            // The text is fetched before the player is destroyed, as the clean-up could change
            // errno.
            error = loaded == TRAMUXM_ERROR_OPEN ? std::strerror(errno) : tramuxm_error_text(loaded);
            tramuxm_destroy(player);
            return nullptr;
        }
        return player;
    }
    bool loadsInLibrary(const std::string& path, std::string& error) const {
        tramuxm_player* player = libraryPlayer(path, error);
        tramuxm_destroy(player);
        return player != nullptr;
    }
    // The frames of the passes asked for, and whether a pass is cut.
    bool measure(const std::string& path, std::string& error) {
        tramuxm_player* player = libraryPlayer(path, error);
        if (player == nullptr) return false;
        const int passes = playback_.loops.value_or(1);
        tramuxm_set_repeat(player, passes - 1);
        tramuxm_position position{};
        int code = tramuxm_get_position(player, &position);
        // A failed position query passes its code on through cut, so the one check below handles
        // errors from both calls. The player is no longer needed by then and is destroyed on
        // either path.
        const int cut = code == TRAMUXM_OK ? tramuxm_passes_cut(player, passes) : code;
        tramuxm_destroy(player);
        if (cut < 0) {
            error = tramuxm_error_text(cut);
            return false;
        }
        total_ = position.end_frame;
        if (cut == 1) warning_ = cutPassWarning();
        return true;
    }

    PlaybackArgs playback_;
    PluginPlayer player_;
    UnpackedModule unpacked_;
};

}  // namespace

// Naming a plug-in is enough to choose it, even without viaPlugin. The source returned is not
// started yet.
std::unique_ptr<FrameSource> FrameSource::create(const PlaybackArgs& playback) {
    if (playback.viaPlugin || !playback.plugin.empty()) return std::make_unique<PluginSource>(playback);
    return std::make_unique<LibrarySource>(playback);
}

std::string cutPassWarning() {
    return "the song does not end within " + std::to_string(TRAMUXM_MAX_PASS_SECONDS / 60) + " minutes; each pass is cut there";
}

}  // namespace tramuxm_cli
