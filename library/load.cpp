// Loading a module from memory or from a file, both read as byte sources
// (library/streams.h): into a shared module, or into a module of a
// player's own.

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

// Reads a module from the source: one of one holder, or null with *error
// set (also when the file under a file source failed to read).
tramuxm_module* loadSharedModule(ByteSource& source, const ModuleFile* file, int* error) {
    LoadStatus status = kLoadOk;
    Song* song = loadModule(source, &status);
    if (file != nullptr && file->readError() != 0) {
        if (song != nullptr) songRelease(song);
        errno = file->readError();
        *error = TRAMUXM_ERROR_OPEN;
        return nullptr;
    }
    if (song == nullptr) {
        *error = loadStatusCode(status);
        return nullptr;
    }
    tramuxm_module* module = new (std::nothrow) tramuxm_module();
    if (module == nullptr) {
        songRelease(song);
        *error = TRAMUXM_ERROR_MEMORY;
        return nullptr;
    }
    module->song = song;
    *error = TRAMUXM_OK;
    return module;
}

tramuxm_module* loadMemory(const void* data, size_t size, int* error) {
    if (data == nullptr || size > std::numeric_limits<uint32_t>::max()) {
        *error = TRAMUXM_ERROR_ARGUMENT;
        return nullptr;
    }
    MemoryByteSource source(static_cast<const uint8_t*>(data), size);
    return loadSharedModule(source, nullptr, error);
}

tramuxm_module* loadFile(const char* path, int* error) {
    if (path == nullptr) {
        *error = TRAMUXM_ERROR_ARGUMENT;
        return nullptr;
    }
    ModuleFile file;
    if ((*error = file.open(path)) != TRAMUXM_OK) return nullptr;
    return loadSharedModule(file, &file, error);
}

// A load into a module of the player's own; the player keeps the module it
// held when the load fails.
int loadInto(tramuxm_player* player, tramuxm_module* module, int error) {
    if (module == nullptr) return error;
    holdModule(*player, module);
    return TRAMUXM_OK;
}

}  // namespace

extern "C" {

int tramuxm_load_memory(tramuxm_player* player, const void* data, size_t size) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    int error = TRAMUXM_OK;
    tramuxm_module* module = loadMemory(data, size, &error);
    return loadInto(player, module, error);
}

int tramuxm_load_file(tramuxm_player* player, const char* path) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    int error = TRAMUXM_OK;
    tramuxm_module* module = loadFile(path, &error);
    return loadInto(player, module, error);
}

tramuxm_module* tramuxm_module_load_memory(const void* data, size_t size, int* error) {
    int code = TRAMUXM_OK;
    tramuxm_module* module = loadMemory(data, size, &code);
    if (error != nullptr) *error = code;
    return module;
}

tramuxm_module* tramuxm_module_load_file(const char* path, int* error) {
    int code = TRAMUXM_OK;
    tramuxm_module* module = loadFile(path, &code);
    if (error != nullptr) *error = code;
    return module;
}

}  // extern "C"
