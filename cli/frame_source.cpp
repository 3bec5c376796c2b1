#include "cli/frame_source.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/module_file.h"
#include "cli/plugin_player.h"
#include "engine/song_length.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

namespace {

// Frames that --frames or --seconds asks for, if either is given.
bool givenLength(const PlaybackArgs& playback, int64_t& frames) {
    if (playback.frames) {
        frames = *playback.frames;
    } else if (playback.seconds) {
        frames = int64_t(std::llround(*playback.seconds * playback.rate));
    } else {
        return false;
    }
    return true;
}

class LibrarySource : public FrameSource {
public:
    explicit LibrarySource(const PlaybackArgs& playback) : playback_(playback) {}
    ~LibrarySource() override { tramuxm_destroy(player_); }

    bool start(const std::string& module, std::string& error) override {
        player_ = tramuxm_create(playback_.rate);
        if (player_ == nullptr) {
            error = "cannot mix at " + std::to_string(playback_.rate) + " Hz";
            return false;
        }
        const int loaded = tramuxm_load_file(player_, module.c_str());
        if (loaded != TRAMUXM_OK) {
            error = module + ": " + (loaded == TRAMUXM_ERROR_OPEN ? std::strerror(errno) : tramuxm_error_text(loaded));
            return false;
        }
        tramuxm_set_block(player_, playback_.block);
        tramuxm_set_volume(player_, float(playback_.volume));
        if (givenLength(playback_, total_)) {
            tramuxm_set_repeat(player_, -1);
        } else {
            tramuxm_set_repeat(player_, playback_.loops.value_or(1) - 1);
            tramuxm_position position{};
            tramuxm_get_position(player_, &position);
            total_ = position.end_frame;
            tramuxm_info info{};
            tramuxm_get_info(player_, &info);
            if (info.pass_cut) warning_ = cutPassWarning();
        }
        frames_.assign(2 * size_t(playback_.block), 0.0f);
        return true;
    }

    float* next(int32_t count) override {
        tramuxm_render_float(player_, frames_.data(), count);
        return frames_.data();
    }
    bool leftFirst() const override { return true; }
    bool nextS16(int16_t* frames, int64_t count) override {
        return tramuxm_render_s16(player_, frames, long(count)) == long(count);
    }
    tramuxm_player* player() override { return player_; }

    int32_t order() override { return position().order; }
    int32_t row() override { return position().row; }

private:
    tramuxm_position position() {
        tramuxm_position position{};
        tramuxm_get_position(player_, &position);
        return position;
    }

    PlaybackArgs playback_;
    tramuxm_player* player_ = nullptr;
    std::vector<float> frames_;
};

class PluginSource : public FrameSource {
public:
    explicit PluginSource(const PlaybackArgs& playback) : playback_(playback) {}

    bool start(const std::string& module, std::string& error) override {
        // The plug-in does not tell how long the song is: the core measures
        // it from a read of its own. With a length given, the plug-in's load
        // is the only one; the module is read again only to say why the
        // plug-in refused it.
        const bool lengthGiven = givenLength(playback_, total_);
        if (!lengthGiven) {
            SongPtr song = loadSong(module, error);
            if (!song) {
                error = module + ": " + error;
                return false;
            }
            SongLength length = measureSongLength(*song, playback_.rate, playback_.loops.value_or(1));
            total_ = length.frames;
            if (length.capped) warning_ = cutPassWarning();
        }
        const std::string pluginPath = playback_.plugin.empty() ? defaultPluginPath() : playback_.plugin;
        if (!player_.open(pluginPath, error)) return false;
        if (!player_.init(playback_.rate, playback_.block)) {
            error = "the plug-in refused the rate " + std::to_string(playback_.rate) + " Hz";
            return false;
        }
        if (!player_.loadLocal(module)) {
            if (!lengthGiven || loadSong(module, error)) error = "the plug-in refused the module";
            error = module + ": " + error;
            return false;
        }
        player_.setVolume(float(playback_.volume));
        player_.play();
        return true;
    }

    float* next(int32_t) override { return player_.render(); }
    bool leftFirst() const override { return false; }
    void blockIsZero() override { player_.blockIsZero(); }
    void pause(bool paused) override { player_.pause(!paused); }
    int32_t order() override { return player_.getOrder(); }
    int32_t row() override { return player_.getRow(); }

private:
    PlaybackArgs playback_;
    PluginPlayer player_;
};

}  // namespace

std::unique_ptr<FrameSource> FrameSource::create(const PlaybackArgs& playback) {
    if (playback.viaPlugin || !playback.plugin.empty()) return std::make_unique<PluginSource>(playback);
    return std::make_unique<LibrarySource>(playback);
}

std::string cutPassWarning() {
    return "the song does not end within " + std::to_string(kMaxPassSeconds / 60) + " minutes; each pass is cut there";
}

}  // namespace tramuxm_cli
