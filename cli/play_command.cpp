#include "cli/play_command.h"

#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "cli/module_file.h"
#include "cli/plugin_player.h"
#include "cli/render_command.h"

namespace tramuxm_cli {

namespace {

volatile sig_atomic_t quitRequested = 0;
void onQuitSignal(int) { quitRequested = 1; }

// The terminal in single-key mode while playing, restored afterwards.
class KeyboardInput {
public:
    KeyboardInput() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~KeyboardInput() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    // The next key pressed, or 0.
    int poll() {
        if (!active_) return 0;
        unsigned char key = 0;
        return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
    }

private:
    termios saved_{};
    bool active_ = false;
};

std::string clock(int64_t frames, int32_t rate) {
    int64_t ms = frames * 1000 / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%01lld", (long long)(ms / 60000), (long long)(ms / 1000 % 60),
                  (long long)(ms / 100 % 10));
    return text;
}

}  // namespace

int runPlay(const PlayArgs& args) {
    const PlaybackArgs& playback = args.playback;
    std::string error;
    int64_t total = 0;
    {
        SongPtr song = loadSong(args.file, error);
        if (!song) {
            std::fprintf(stderr, "tramuxm: %s: %s\n", args.file.c_str(), error.c_str());
            return kExitFailure;
        }
        std::string warning;
        total = requestedFrames(playback, song.get(), &warning);
        if (!warning.empty()) std::fprintf(stderr, "tramuxm: %s: %s\n", args.file.c_str(), warning.c_str());
    }

    PluginPlayer player;
    if (!player.open(playback.plugin.empty() ? defaultPluginPath() : playback.plugin, error)) {
        std::fprintf(stderr, "tramuxm: %s\n", error.c_str());
        return kExitFailure;
    }
    if (!player.init(playback.rate, playback.block)) {
        std::fprintf(stderr, "tramuxm: the plug-in refused the rate %d Hz\n", playback.rate);
        return kExitFailure;
    }
    if (!player.loadLocal(args.file)) {
        std::fprintf(stderr, "tramuxm: %s: the plug-in refused the module\n", args.file.c_str());
        return kExitFailure;
    }
    player.setVolume(float(playback.volume));

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "tramuxm: cannot start audio: %s\n", SDL_GetError());
        return kExitFailure;
    }
    SDL_AudioSpec want{};
    want.freq = playback.rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(std::min(playback.block, 4096));
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(stderr, "tramuxm: cannot open the audio device: %s\n", SDL_GetError());
        SDL_Quit();
        return kExitFailure;
    }

    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    KeyboardInput keyboard;
    const bool showStatus = isatty(STDERR_FILENO) != 0;
    const Uint32 frameBytes = 2 * sizeof(float);
    // Keep about a fifth of a second queued, and at least two blocks.
    const Uint32 queueTarget =
        Uint32(std::max<int64_t>(int64_t(playback.rate) / 5, int64_t(playback.block) * 2)) * frameBytes;
    const std::string length = clock(total, playback.rate);

    player.play();
    std::vector<float> frames(size_t(playback.block) * 2);
    int64_t done = 0;
    bool paused = false;
    bool started = false;
    Uint32 lastStatus = 0;
    while (!quitRequested && (done < total || SDL_GetQueuedAudioSize(device) > 0)) {
        switch (keyboard.poll()) {
            case ' ':
                paused = !paused;
                player.pause(!paused);
                SDL_PauseAudioDevice(device, paused ? 1 : 0);
                break;
            case 'q':
            case 'Q': quitRequested = 1; break;
            default: break;
        }
        while (!paused && done < total && SDL_GetQueuedAudioSize(device) < queueTarget) {
            const float* block = player.render();
            size_t count = size_t(std::min<int64_t>(playback.block, total - done));
            toLeftRight(block, frames.data(), count);
            if (SDL_QueueAudio(device, frames.data(), Uint32(count) * frameBytes) != 0) {
                std::fprintf(stderr, "\ntramuxm: audio: %s\n", SDL_GetError());
                quitRequested = 1;
                break;
            }
            done += int64_t(count);
        }
        if (!started) {
            SDL_PauseAudioDevice(device, 0);
            started = true;
        }
        Uint32 now = SDL_GetTicks();
        if (showStatus && now - lastStatus >= 100) {
            lastStatus = now;
            int64_t heard = done - int64_t(SDL_GetQueuedAudioSize(device) / frameBytes);
            std::fprintf(stderr, "\r\x1b[Korder %3d  row %3d  %s / %s%s", player.getOrder(), player.getRow(),
                         clock(heard, playback.rate).c_str(), length.c_str(), paused ? "  [paused]" : "");
            std::fflush(stderr);
        }
        SDL_Delay(5);
    }
    if (!quitRequested) {
        // Let the device play out what it holds.
        SDL_Delay(Uint32(uint64_t(have.samples) * 1000 / Uint64(have.freq > 0 ? have.freq : playback.rate)) + 20);
    }
    if (showStatus) std::fprintf(stderr, "\n");
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return kExitOk;
}

}  // namespace tramuxm_cli
