#include "player/tramuxm.h"

#include <cstdio>
#include <cstdlib>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/renderer.h"
#include "mixer/mixer.h"
#include "module/loader.h"
#include "player/host_stream_source.h"

namespace {

// Every TramuXM object of the process plays through this one context, so one
// object's init, play or stop acts on all of them.
PlayContext sharedContext;

// The object whose song the shared context played last: the context holds
// that song's memory (E5y's finetunes, the global volume slide's), which a
// play does not reset. Each object keeps its song's memory while another
// song plays, so a song played again goes on from what its last play left.
TramuXM* memoryHolder = nullptr;

// The float nearest 1/32767: turns the mixer's 16-bit sample units into +-1.0.
constexpr float kOutputScale = 1.0f / 32767.0f;

void hostPrint(const char* text) {
    if (hostObject == nullptr) return;
    char line[64];
    std::snprintf(line, sizeof line, "%s", text);
    hostObject->kyrPrint(line);
}

}  // namespace

TramuXM::TramuXM() : song(nullptr), initialised(0), playing(0), volume(1.0f), replacedSong(nullptr) {}

TramuXM::~TramuXM() {
    free();
    releaseReplacedSong();
    if (memoryHolder == this) memoryHolder = nullptr;
}

void* TramuXM::operator new(std::size_t size) noexcept { return std::calloc(1, size); }

void TramuXM::operator delete(void* pointer) { std::free(pointer); }

const char* TramuXM::kyrClassName() { return "TramuXM"; }

KYR_Object* TramuXM::kyrNewObject() {
    TramuXM* object = new TramuXM;
    if (object != nullptr) object->classId = classId;
    return object;
}

void TramuXM::init(int32_t rate, int32_t blockSize) {
    hostPrint("TramuXM::init:\n");
    if (initialised == 0) {
        // A rate the mixer cannot take leaves the object uninitialised; the
        // missing OK line tells the script.
        if (!mixerInit(sharedContext.mixer, rate, blockSize)) return;
        initialised = 1;
    }
    hostPrint("TramuXM::init: OK\n");
}

int32_t TramuXM::loadLocal(KYR_Object* name) { return loadFromHost(name, OpenMode::Local); }

int32_t TramuXM::load(KYR_Object* name) { return loadFromHost(name, OpenMode::Logic); }

int32_t TramuXM::loadFromHost(KYR_Object* name, OpenMode mode) {
    if (initialised == 0 || name == nullptr || name->classId != KYR_CLASS_STRING) return 0;
    KYR_String* path = static_cast<KYR_String*>(name);
    if (path->chars == nullptr || hostObject == nullptr) return 0;

    char fileClass[] = "File";
    KYR_Object* file = hostObject->kyrNew(fileClass);
    if (file == nullptr) return 0;
    unsigned opened = mode == OpenMode::Local ? file->kyrStreamOpenLocal(path->chars, 0)
                                              : file->kyrStreamOpenLogic(path->chars);
    if (opened == 0) {
        hostObject->kyrDelete(file);
        return 0;
    }
    HostStreamSource source(*file);
    Song* loaded = loadModule(source);
    hostObject->kyrDelete(file);
    if (loaded == nullptr) return 0;

    // The song held so far is replaced. While the engine still plays it, it
    // stays allocated and is released once it no longer does.
    if (song != nullptr) {
        if (song == sharedContext.engine.currentSong) {
            if (replacedSong != nullptr) songDiscard(sharedContext, replacedSong);
            replacedSong = song;
        } else {
            songDiscard(sharedContext, song);
        }
    }
    song = loaded;
    // A new song starts with nothing remembered; the context's memory stays
    // with the replaced song, which may still play.
    resetSongMemory(songMemory, *song);
    if (memoryHolder == this) memoryHolder = nullptr;
    return 1;
}

void TramuXM::releaseReplacedSong() {
    if (replacedSong != nullptr && replacedSong != sharedContext.engine.currentSong) {
        songDiscard(sharedContext, replacedSong);
        replacedSong = nullptr;
    }
}

void TramuXM::play() {
    if (song == nullptr) return;
    if (memoryHolder != nullptr) memoryHolder->songMemory = sharedContext.engine.memory;
    enginePlay(sharedContext, song);
    sharedContext.engine.memory = songMemory;
    memoryHolder = this;
    playing = 1;
}

void TramuXM::stop() {
    if (song == nullptr) return;
    playing = 0;
    engineStop(sharedContext, song);
}

int32_t TramuXM::getOrder() { return song == nullptr ? 0 : engineGetOrder(sharedContext, song); }
int32_t TramuXM::getRow() { return song == nullptr ? 0 : engineGetRow(sharedContext, song); }
int32_t TramuXM::getTime() { return song == nullptr ? 0 : engineGetTime(sharedContext, song); }

void TramuXM::free() {
    if (song == nullptr) return;
    songFree(sharedContext, song);  // stops the engine
    song = nullptr;
    if (memoryHolder == this) memoryHolder = nullptr;
    initialised = 0;
    playing = 0;
    releaseReplacedSong();
}

void TramuXM::pause(int32_t flag) { playing = (initialised != 0 && flag != 0) ? 1 : 0; }

void TramuXM::setVolume(float value) { volume = value; }

float TramuXM::getVolume() { return volume; }

void TramuXM::render(KYR_Object* array) {
    if (array == nullptr || array->classId != KYR_CLASS_FLOAT_ARRAY) return;
    float* block = static_cast<float*>(array->kyrArrayGetPointer());
    const unsigned width = array->kyrArrayGetWidth();
    const int32_t frames = static_cast<int32_t>(width / 2);
    const int32_t blockSize = sharedContext.mixer.MIXOUT_BlockSize;
    if (frames != blockSize) {
        std::fprintf(stderr, "TramuXM::beginBlock: requested #samples (%i) does not match MIXOUT_BlockSize (%i).\n",
                     frames, blockSize);
        return;
    }
    // Another object may have stopped the engine: then there is nothing to mix.
    if (playing == 0 || sharedContext.engine.currentSong == nullptr || block == nullptr) return;

    renderBlockScaled(sharedContext, block, volume * kOutputScale);
}
