// A read-only host stream over a byte vector, for feeding crafted files to code
// that reads through KYR_Object streams. Reads past the end deliver what is
// left; seeks may go anywhere (reads there deliver nothing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/kyr.h"

namespace tramuxm_test {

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
