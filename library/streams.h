// Read-only streams for the XM reader, over bytes of a known size: bytes in
// memory (copying none of them), or an open file read as the reader asks. A
// stream never reads outside its bytes.
#pragma once

#include <cstdint>

#include "host/kyr.h"
#include "library/file_access.h"

// What both streams share: their size, the offset and the seek.
class SizedStream : public KYR_Object {
public:
    explicit SizedStream(uint32_t size) : size_(size) {}

    unsigned kyrStreamGetSize() override { return size_; }
    unsigned kyrStreamGetOffset() override { return offset_; }
    unsigned kyrStreamEOF() override { return offset_ >= size_ ? 1 : 0; }
    void kyrStreamSeek(int offset, unsigned mode) override;

protected:
    // Of `count` bytes asked for at the offset, those there are (at most as
    // many as a read's result can tell).
    uint32_t readable(unsigned count) const;

    uint32_t size_;
    uint32_t offset_ = 0;
};

class MemoryStream : public SizedStream {
public:
    MemoryStream(const uint8_t* bytes, uint32_t size) : SizedStream(size), bytes_(bytes) {}
    int kyrStreamRead(unsigned char* buffer, unsigned count) override;

private:
    const uint8_t* bytes_;
};

// The first `size` bytes of an open file (the file is not closed here). A
// file that ends early reads short; a read that fails leaves its errno in
// error() and reads short too.
class FileStream : public SizedStream {
public:
    FileStream(const SystemFile& file, uint32_t size) : SizedStream(size), file_(file) {}
    int kyrStreamRead(unsigned char* buffer, unsigned count) override;
    int error() const { return error_; }

private:
    SystemFile file_;
    int error_ = 0;
};
