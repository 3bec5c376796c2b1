// Loading a module from memory or from a file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "library/player.h"
#include "library/streams.h"
#include "module/song.h"
#include "module/xm_reader.h"

using namespace library_internal;

namespace {

int loadStatusCode(XmLoadStatus status) {
    switch (status) {
        case kXmOk: return TRAMUXM_OK;
        case kXmBadSignature: return TRAMUXM_ERROR_SIGNATURE;
        case kXmTooManyChannels: return TRAMUXM_ERROR_CHANNELS;
        case kXmTooManySamples: return TRAMUXM_ERROR_SAMPLES;
        case kXmTruncated: return TRAMUXM_ERROR_TRUNCATED;
        case kXmSampleTooLarge: return TRAMUXM_ERROR_SAMPLE_SIZE;
        case kXmOutOfMemory: return TRAMUXM_ERROR_MEMORY;
    }
    return TRAMUXM_ERROR_TRUNCATED;
}

// Reads a module from the stream and makes it the player's song, in place of
// the one before; the old song stays when the new one cannot be read (also
// when the file under a file stream failed to read).
int loadFrom(tramuxm_player& player, KYR_Object& stream, const FileStream* file = nullptr) {
    XmLoadStatus status = kXmOk;
    Song* song = songCreate(false, &stream, &status);
    if (file != nullptr && file->error() != 0) {
        if (song != nullptr) songRelease(song);
        errno = file->error();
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
    player.endKnown = false;
    restart(player);
    return TRAMUXM_OK;
}

// A file that is not a regular one of a known size (a pipe, say): read to
// its end into memory first.
int loadUnsizedFile(tramuxm_player& player, int fd) {
    std::vector<uint8_t> bytes;
    size_t filled = 0;
    try {
        while (true) {
            if (filled == bytes.size()) bytes.resize(bytes.size() < 65536 ? 65536 : 2 * bytes.size());
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return TRAMUXM_ERROR_OPEN;
            if (got == 0) break;
            filled += static_cast<size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    if (filled > std::numeric_limits<uint32_t>::max()) return TRAMUXM_ERROR_ARGUMENT;
    // An empty file is a module that ends early.
    static const uint8_t kNothing = 0;
    MemoryStream stream(filled == 0 ? &kNothing : bytes.data(), static_cast<uint32_t>(filled));
    return loadFrom(player, stream);
}

}  // namespace

extern "C" {

int tramuxm_load_memory(tramuxm_player* player, const void* data, size_t size) {
    if (player == nullptr || data == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (size > std::numeric_limits<uint32_t>::max()) return TRAMUXM_ERROR_ARGUMENT;
    MemoryStream stream(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
    return loadFrom(*player, stream);
}

int tramuxm_load_file(tramuxm_player* player, const char* path) {
    if (player == nullptr || path == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return TRAMUXM_ERROR_OPEN;
    int result;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<uint64_t>(info.st_size) > std::numeric_limits<uint32_t>::max()) {
            result = TRAMUXM_ERROR_ARGUMENT;
        } else {
            // Read as the reader asks, sample data straight into the samples:
            // the first st_size bytes (a file that grows meanwhile is read to
            // that size; one that shrinks reads as cut short).
            FileStream stream(fd, static_cast<uint32_t>(info.st_size));
            result = loadFrom(*player, stream, &stream);
        }
    } else {
        result = loadUnsizedFile(*player, fd);
    }
    const int readError = errno;
    ::close(fd);
    errno = readError;
    return result;
}

}  // extern "C"
