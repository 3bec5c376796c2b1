// Crafted files for code that reads them: a byte source over a byte vector
// (what the loader reads), and a read-only host stream over one (what the
// plug-in gets from its host). Reads past the end deliver what is left;
// the stream's seeks may go anywhere (reads there deliver nothing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/kyr.h"
#include "module/byte_source.h"

namespace tramuxm_test {

class VectorSource final : public ByteSource {
public:
    // reportSize false: a source that does not know its size. promisedSize:
    // a size it tells but does not deliver (the bytes end sooner).
    explicit VectorSource(std::vector<uint8_t> bytes, bool reportSize = true, uint64_t promisedSize = 0)
        : bytes_(std::move(bytes)),
          size_(!reportSize ? kUnknownSize : promisedSize != 0 ? promisedSize : bytes_.size()) {}

    uint64_t size() const override { return size_; }
    uint32_t readAt(uint64_t offset, uint8_t* into, uint32_t count) override {
        ++readCalls_;
        if (offset >= bytes_.size()) return 0;
        const uint32_t delivered = uint32_t(std::min<uint64_t>(count, bytes_.size() - offset));
        std::memcpy(into, bytes_.data() + offset, delivered);
        return delivered;
    }

    int readCalls() const { return readCalls_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t size_;
    int readCalls_ = 0;
};

class VectorStream : public KYR_Object {
public:
    // reportSize false: kyrStreamGetSize answers 0, as a stream that does not
    // know its size.
    explicit VectorStream(std::vector<uint8_t> bytes, bool reportSize = true)
        : bytes_(std::move(bytes)), reportSize_(reportSize) {}

    int kyrStreamRead(unsigned char* buffer, unsigned count) override {
        ++readCalls_;
        uint64_t available = offset_ < bytes_.size() ? bytes_.size() - offset_ : 0;
        unsigned delivered = unsigned(std::min<uint64_t>(count, available));
        if (delivered > 0) std::memcpy(buffer, bytes_.data() + offset_, delivered);
        offset_ += delivered;
        return int(delivered);
    }
    void kyrStreamSeek(int offset, unsigned mode) override {
        int64_t base = mode == 1 ? int64_t(offset_) : 0;
        offset_ = uint64_t(std::max<int64_t>(0, base + offset));
    }
    unsigned kyrStreamGetOffset() override { return unsigned(offset_); }
    unsigned kyrStreamGetSize() override { return reportSize_ ? unsigned(bytes_.size()) : 0; }

    int readCalls() const { return readCalls_; }

private:
    std::vector<uint8_t> bytes_;
    bool reportSize_;
    uint64_t offset_ = 0;
    int readCalls_ = 0;
};

}  // namespace tramuxm_test
