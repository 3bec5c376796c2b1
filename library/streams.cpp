#include "library/streams.h"

#include <cerrno>
#include <cstring>

void SizedStream::kyrStreamSeek(int offset, unsigned mode) {
    // From the start (mode 0) or from here (1); never before the start or past the end.
    if (mode > 1) return;
    int64_t target = mode == 1 ? int64_t{offset_} + offset : int64_t{offset};
    if (target < 0) target = 0;
    if (target > int64_t{size_}) target = size_;
    offset_ = static_cast<uint32_t>(target);
}

uint32_t SizedStream::readable(unsigned count) const {
    if (offset_ >= size_) return 0;
    uint32_t take = size_ - offset_;
    if (count < take) take = count;
    return take > INT32_MAX ? INT32_MAX : take;
}

int MemoryStream::kyrStreamRead(unsigned char* buffer, unsigned count) {
    if (buffer == nullptr) return 0;
    const uint32_t take = readable(count);
    std::memcpy(buffer, bytes_ + offset_, take);
    offset_ += take;
    return static_cast<int>(take);
}

int FileStream::kyrStreamRead(unsigned char* buffer, unsigned count) {
    if (buffer == nullptr) return 0;
    const uint32_t wanted = readable(count);
    uint32_t done = 0;
    while (done < wanted) {
        const int64_t got = readAt(file_, uint64_t{offset_} + done, buffer + done, wanted - done);
        if (got < 0) error_ = errno;
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    offset_ += done;
    return static_cast<int>(done);
}
