// A host "File" stream as a byte source for the loader. The host's streams
// seek with a signed 32-bit offset, so nothing lies beyond 2^31 - 1; a stream
// of size 0 is one that does not know its size. The stream is seeked only
// when a read starts somewhere else than where the last one ended.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/kyr.h"
#include "module/byte_source.h"

class HostStreamSource final : public ByteSource {
public:
    // A stream opened at offset 0, which must outlive the source.
    explicit HostStreamSource(KYR_Object& stream) : stream_(stream), size_(stream.kyrStreamGetSize()) {}

    uint64_t size() const override { return size_ != 0 ? size_ : kUnknownSize; }

    uint32_t readAt(uint64_t offset, uint8_t* into, uint32_t count) override {
        if (offset > uint64_t(INT32_MAX)) return 0;
        if (position_ != offset) {
            stream_.kyrStreamSeek(int32_t(offset), 0);
            position_ = offset;
        }
        const int32_t result = stream_.kyrStreamRead(into, count);
        const uint32_t got = result < 0 ? 0 : std::min(uint32_t(result), count);
        position_ += got;
        return got;
    }

private:
    KYR_Object& stream_;
    uint64_t size_;
    uint64_t position_ = 0;  // where the stream stands
};
