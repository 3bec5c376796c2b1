#include "cli/play_command.h"

#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "cli/frame_source.h"
#include "cli/plugin_player.h"
#include "cli/shared_library.h"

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

// The SDL2 functions that playing uses, loaded when play starts: the other
// commands (render above all) then start without SDL2 and the many libraries
// it brings along.
struct Sdl {
    decltype(&SDL_Init) init;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_GetError) getError;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_QueueAudio) queueAudio;
    decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize;
    decltype(&SDL_GetTicks) getTicks;
    decltype(&SDL_Delay) delay;
};

bool loadSdl(Sdl& sdl, std::string& error) {
    SharedLibrary library;
    if (!library.open("libSDL2-2.0.so.0", error)) return false;
    library.find(sdl.init, "SDL_Init");
    library.find(sdl.quit, "SDL_Quit");
    library.find(sdl.getError, "SDL_GetError");
    library.find(sdl.openAudioDevice, "SDL_OpenAudioDevice");
    library.find(sdl.closeAudioDevice, "SDL_CloseAudioDevice");
    library.find(sdl.pauseAudioDevice, "SDL_PauseAudioDevice");
    library.find(sdl.queueAudio, "SDL_QueueAudio");
    library.find(sdl.getQueuedAudioSize, "SDL_GetQueuedAudioSize");
    library.find(sdl.getTicks, "SDL_GetTicks");
    library.find(sdl.delay, "SDL_Delay");
    if (!library.complete()) error = "libSDL2 lacks a function";
    return library.complete();
}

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
    std::unique_ptr<FrameSource> source = FrameSource::create(playback);
    if (!source->start(args.file, error)) {
        std::fprintf(stderr, "tramuxm: %s\n", error.c_str());
        return kExitFailure;
    }
    if (!source->warning().empty()) {
        std::fprintf(stderr, "tramuxm: %s: %s\n", args.file.c_str(), source->warning().c_str());
    }
    const int64_t total = source->totalFrames();

    Sdl sdl{};
    if (!loadSdl(sdl, error)) {
        std::fprintf(stderr, "tramuxm: cannot start audio: %s\n", error.c_str());
        return kExitFailure;
    }
    if (sdl.init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "tramuxm: cannot start audio: %s\n", sdl.getError());
        return kExitFailure;
    }
    SDL_AudioSpec want{};
    want.freq = playback.rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(std::min(playback.block, 4096));
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = sdl.openAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(stderr, "tramuxm: cannot open the audio device: %s\n", sdl.getError());
        sdl.quit();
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

    std::vector<float> frames(size_t(playback.block) * 2);
    int64_t done = 0;
    bool paused = false;
    bool started = false;
    Uint32 lastStatus = 0;
    while (!quitRequested && (done < total || sdl.getQueuedAudioSize(device) > 0)) {
        switch (keyboard.poll()) {
            case ' ':
                paused = !paused;
                source->pause(paused);
                sdl.pauseAudioDevice(device, paused ? 1 : 0);
                break;
            case 'q':
            case 'Q': quitRequested = 1; break;
            default: break;
        }
        while (!paused && done < total && sdl.getQueuedAudioSize(device) < queueTarget) {
            const int32_t count = int32_t(std::min<int64_t>(playback.block, total - done));
            const float* block = source->next(count);
            if (!source->leftFirst()) {
                toLeftRight(block, frames.data(), size_t(count));
                block = frames.data();
            }
            if (sdl.queueAudio(device, block, Uint32(count) * frameBytes) != 0) {
                std::fprintf(stderr, "\ntramuxm: audio: %s\n", sdl.getError());
                quitRequested = 1;
                break;
            }
            done += int64_t(count);
        }
        if (!started) {
            sdl.pauseAudioDevice(device, 0);
            started = true;
        }
        Uint32 now = sdl.getTicks();
        if (showStatus && now - lastStatus >= 100) {
            lastStatus = now;
            int64_t heard = done - int64_t(sdl.getQueuedAudioSize(device) / frameBytes);
            std::fprintf(stderr, "\r\x1b[Korder %3d  row %3d  %s / %s%s", source->order(), source->row(),
                         clock(heard, playback.rate).c_str(), length.c_str(), paused ? "  [paused]" : "");
            std::fflush(stderr);
        }
        sdl.delay(5);
    }
    if (!quitRequested) {
        // Let the device play out what it holds.
        sdl.delay(Uint32(uint64_t(have.samples) * 1000 / Uint64(have.freq > 0 ? have.freq : playback.rate)) + 20);
    }
    if (showStatus) std::fprintf(stderr, "\n");
    sdl.closeAudioDevice(device);
    sdl.quit();
    return kExitOk;
}

}  // namespace tramuxm_cli
