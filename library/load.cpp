// Loading a module from memory or from a file, both read as byte sources
// (library/streams.h).

#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "library/player.h"
#include "library/streams.h"
#include "module/byte_source.h"
#include "module/loader.h"
#include "module/song.h"

using namespace library_internal;

namespace {

int loadStatusCode(LoadStatus status) {
    switch (status) {
        case kLoadOk: return TRAMUXM_OK;
        case kLoadBadSignature: return TRAMUXM_ERROR_SIGNATURE;
        case kLoadTooManyChannels: return TRAMUXM_ERROR_CHANNELS;
        case kLoadTooManySamples: return TRAMUXM_ERROR_SAMPLES;
        case kLoadTruncated: return TRAMUXM_ERROR_TRUNCATED;
        case kLoadSampleTooLarge: return TRAMUXM_ERROR_SAMPLE_SIZE;
        case kLoadOutOfMemory: return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_ERROR_TRUNCATED;
}

// Reads a module from the source and makes it the player's song, in place of
// the one before; the old song stays when the new one cannot be read (also
// when the file under a file source failed to read).
int loadFrom(tramuxm_player& player, ByteSource& source, const ModuleFile* file = nullptr) {
    LoadStatus status = kLoadOk;
    Song* song = loadModule(source, &status);
    if (file != nullptr && file->readError() != 0) {
        if (song != nullptr) songRelease(song);
        errno = file->readError();
        return TRAMUXM_ERROR_OPEN;
    }
    if (song == nullptr) return loadStatusCode(status);

    // The finetunes may not hold: the old song's vector is replaced below.
    std::vector<int8_t> finetunes;
    try {
        finetunes = sampleFinetunes(*song);
    } catch (const std::bad_alloc&) {
        songRelease(song);
        return TRAMUXM_ERROR_MEMORY;
    }
    songFree(player.context, player.song);
    player.song = song;
    player.loaded = *song;
    player.loadedFinetunes = std::move(finetunes);
    player.subsong = 0;
    player.subsongsKnown = false;
    player.passKnown = false;
    player.repeatPasses = SongLength{};
    player.endKnown = false;
    startFromScratch(player);
    return TRAMUXM_OK;
}

}  // namespace

extern "C" {

int tramuxm_load_memory(tramuxm_player* player, const void* data, size_t size) {
    if (player == nullptr || data == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (size > std::numeric_limits<uint32_t>::max()) return TRAMUXM_ERROR_ARGUMENT;
    MemoryByteSource source(static_cast<const uint8_t*>(data), size);
    return loadFrom(*player, source);
}

int tramuxm_load_file(tramuxm_player* player, const char* path) {
    if (player == nullptr || path == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    ModuleFile file;
    if (const int code = file.open(path)) return code;
    return loadFrom(*player, file, &file);
}

}  // extern "C"
