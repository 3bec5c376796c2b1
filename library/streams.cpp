/*
 * Serves a module's bytes by offset, from the open file or from a copy in memory. Opening chooses
 * between them: a regular file of nonzero size only has its size recorded, other input is read to
 * its end at once. Reads are bounded by the size set there, which is 0 until opening succeeds.
 */
#include "library/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "library/file_access.h"
#include "tramuxm/tramuxm.h"

namespace {

// The largest module the library takes, from a file or from memory.
constexpr uint64_t kLargestModuleBytes = std::numeric_limits<uint32_t>::max();

}  // namespace

ModuleFile::~ModuleFile() { closeFile(file_); }

int ModuleFile::open(const char* path) {
    if (!openForReading(path, file_)) return TRAMUXM_ERROR_OPEN;
    uint64_t size = 0;
    if (regularFileSize(file_, size) && size > 0) {
        if (size > kLargestModuleBytes) return TRAMUXM_ERROR_ARGUMENT;
        size_ = size;
        return TRAMUXM_OK;
    }
    return readToEnd();
}

// A file that is not a regular one of a known size (an empty one reads as a
// module that ends early).
int ModuleFile::readToEnd() {
    inMemory_ = true;
    size_t filled = 0;
    try {
        while (true) {
            // Grows only when full, to 65536 bytes, then 131072 and so on, so the buffer can end
            // larger than the data; filled holds the true size.
            if (filled == bytes_.size()) bytes_.resize(bytes_.size() < 65536 ? 65536 : 2 * bytes_.size());
            // The 1 GiB cap keeps the count within 32 bits.
            const size_t room = std::min<size_t>(bytes_.size() - filled, size_t{1} << 30);
            const int64_t got = readNext(file_, bytes_.data() + filled, static_cast<uint32_t>(room));
            if (got < 0) return TRAMUXM_ERROR_OPEN;
            if (got == 0) break;
            filled += static_cast<size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    if (filled > kLargestModuleBytes) return TRAMUXM_ERROR_ARGUMENT;
    size_ = filled;
    return TRAMUXM_OK;
}

uint32_t ModuleFile::readAt(uint64_t offset, uint8_t* into, uint32_t count) {
    if (offset >= size_ || into == nullptr) return 0;
    // Cuts the request at the end: size 100, offset 90, count 16 gives 10. The check above keeps
    // the subtraction from wrapping.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - offset));
    if (inMemory_) {
        std::memcpy(into, bytes_.data() + offset, wanted);
        return wanted;
    }
    uint32_t done = 0;
    while (done < wanted) {
        // The :: reaches the free function, which this member's name hides. Short reads are
        // continued from where they stopped.
        const int64_t got = ::readAt(file_, offset + done, into + done, wanted - done);
        // Bytes read before a failure are still returned, so the error is kept separately.
        if (got < 0) readError_ = errno;
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}
