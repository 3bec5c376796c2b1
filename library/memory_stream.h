// A read-only stream over bytes in memory, for the XM reader: it never reads
// outside the bytes it was given, and copies none of them.
#pragma once

#include <cstdint>

#include "host/kyr.h"

class MemoryStream : public KYR_Object {
public:
    MemoryStream(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}

    unsigned kyrStreamGetSize() override { return size_; }
    unsigned kyrStreamGetOffset() override { return offset_; }
    unsigned kyrStreamEOF() override { return offset_ >= size_ ? 1 : 0; }
    void kyrStreamSeek(int offset, unsigned mode) override;
    int kyrStreamRead(unsigned char* buffer, unsigned count) override;

private:
    const uint8_t* bytes_;
    uint32_t size_;
    uint32_t offset_ = 0;
};
