/*
 * Copies bytes out of a block of memory, shortening reads that cross its end.
 */
#include "module/byte_source.h"

#include <algorithm>
#include <cstring>

uint32_t MemoryByteSource::readAt(uint64_t offset, uint8_t* into, uint32_t count) {
    if (offset >= size_ || into == nullptr) return 0;
    // Cannot wrap: offset is below size_ here.
    const uint32_t take = uint32_t(std::min<uint64_t>(count, size_ - offset));
    std::memcpy(into, bytes_ + offset, take);
    return take;
}
