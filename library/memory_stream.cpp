#include "library/memory_stream.h"

#include <cstring>

void MemoryStream::kyrStreamSeek(int offset, unsigned mode) {
    // From the start (mode 0) or from here (1); never before the start or past the end.
    if (mode > 1) return;
    int64_t target = mode == 1 ? int64_t{offset_} + offset : int64_t{offset};
    if (target < 0) target = 0;
    if (target > int64_t{size_}) target = size_;
    offset_ = static_cast<uint32_t>(target);
}

int MemoryStream::kyrStreamRead(unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || offset_ >= size_) return 0;
    uint32_t take = size_ - offset_;
    if (count < take) take = count;
    // A count too large for the result reads what the result can tell.
    if (take > INT32_MAX) take = INT32_MAX;
    std::memcpy(buffer, bytes_ + offset_, take);
    offset_ += take;
    return static_cast<int>(take);
}
