/*
 * Plays stereo float frames through SDL2's audio queue, calling SDL through a table of function
 * pointers that open fills. A non-zero device_ marks an open device. Queueing, clearing, pausing
 * and holding use the table and the device unchecked, so they need a successful open first.
 */
#include "cli/audio_output.h"

#include <SDL.h>

#include <algorithm>

#include "cli/shared_library.h"

namespace tramuxm_cli {

namespace {

// The SDL2 functions that playing uses.
struct Sdl {
    // Each type is taken from SDL.h without calling the function by name, so the program needs no
    // link to SDL2.
    decltype(&SDL_Init) init;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_GetError) getError;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_LockAudioDevice) lockAudioDevice;
    decltype(&SDL_UnlockAudioDevice) unlockAudioDevice;
    decltype(&SDL_QueueAudio) queueAudio;
    decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize;
    decltype(&SDL_ClearQueuedAudio) clearQueuedAudio;
    decltype(&SDL_Delay) delay;
};

// Set once SDL2 is loaded (for good: it stays loaded).
const Sdl* sdl = nullptr;

bool loadSdl(std::string& error) {
    sdl = loadFunctionsOnce<Sdl>("libSDL2-2.0.so.0", "libSDL2", [](SharedLibrary& library, Sdl& api) {
        library.find(api.init, "SDL_Init");
        library.find(api.quit, "SDL_Quit");
        library.find(api.getError, "SDL_GetError");
        library.find(api.openAudioDevice, "SDL_OpenAudioDevice");
        library.find(api.closeAudioDevice, "SDL_CloseAudioDevice");
        library.find(api.pauseAudioDevice, "SDL_PauseAudioDevice");
        library.find(api.lockAudioDevice, "SDL_LockAudioDevice");
        library.find(api.unlockAudioDevice, "SDL_UnlockAudioDevice");
        library.find(api.queueAudio, "SDL_QueueAudio");
        library.find(api.getQueuedAudioSize, "SDL_GetQueuedAudioSize");
        library.find(api.clearQueuedAudio, "SDL_ClearQueuedAudio");
        library.find(api.delay, "SDL_Delay");
    }, error);
    return sdl != nullptr;
}

constexpr uint32_t kFrameBytes = 2 * sizeof(float);

}  // namespace

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open(int32_t rate, int32_t block, std::string& error) {
    if (!loadSdl(error)) {
        error = "cannot start audio: " + error;
        return false;
    }
    if (sdl->init(SDL_INIT_AUDIO) != 0) {
        error = std::string("cannot start audio: ") + sdl->getError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // SDL holds this in 16 bits: without the cap, a block of 1048576 frames would turn into 0.
    want.samples = Uint16(std::min(block, 4096));
    SDL_AudioSpec have{};
    // want has no callback, which puts SDL in queue mode; allowing no changes makes SDL convert to
    // this format itself.
    device_ = sdl->openAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("cannot open the audio device: ") + sdl->getError();
        // close() does nothing while device_ is 0, so the init above has to be undone here.
        sdl->quit();
        return false;
    }
    rate_ = have.freq > 0 ? have.freq : rate;
    deviceFrames_ = have.samples > 0 ? have.samples : want.samples;
    return true;
}

bool AudioOutput::queue(const float* frames, int32_t count, std::string& error) {
    // SDL copies the frames, so the caller can reuse its buffer on return.
    if (sdl->queueAudio(device_, frames, uint32_t(count) * kFrameBytes) != 0) {
        error = std::string("audio: ") + sdl->getError();
        return false;
    }
    return true;
}

int64_t AudioOutput::queuedFrames() const { return device_ == 0 ? 0 : sdl->getQueuedAudioSize(device_) / kFrameBytes; }

int64_t AudioOutput::clear() {
    // Counting and dropping are two calls: the count is exact only while the output is held, as
    // the device may take frames in between.
    const int64_t dropped = queuedFrames();
    sdl->clearQueuedAudio(device_);
    return dropped;
}

void AudioOutput::pause(bool paused) { sdl->pauseAudioDevice(device_, paused ? 1 : 0); }

void AudioOutput::hold() { sdl->lockAudioDevice(device_); }

void AudioOutput::release() { sdl->unlockAudioDevice(device_); }

void AudioOutput::waitPlayedOut() const {
    if (device_ == 0) return;
    // One device buffer in milliseconds plus a margin: 1024 frames at 44100 Hz give 23 + 20 = 43
    // ms.
    sdl->delay(Uint32(int64_t(deviceFrames_) * 1000 / rate_) + 20);
}

void AudioOutput::close() {
    if (device_ == 0) return;
    sdl->closeAudioDevice(device_);
    sdl->quit();
    device_ = 0;
}

}  // namespace tramuxm_cli
