// The one bounds-checked way a loader reads its source: bytes and
// little-endian values at an offset, assembled byte by byte (so they are the
// same on any machine), and the one rule for a source that ends early.
//
// The rule: until startZeroFilling, a read that gets fewer bytes than it asks
// for marks the input as failed (the loader refuses the module); from then on
// the missing bytes simply read as 0. Texts (readText) and probes
// (readAvailable) never fail the input. Whatever is not delivered reads as 0.
//
// The reader keeps its own offset (64-bit, so that offsets taken from a file
// never wrap) and reads the source through a buffer of its own; large reads
// (sample data) go straight from the source into the caller's memory. Once a
// read of the source comes back short, nothing from there on is asked for
// again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "module/byte_source.h"

class ByteReader {
public:
    explicit ByteReader(ByteSource& source) : source_(source), size_(source.size()), sourceEnd_(size_) {}
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // From here on a short read is no longer a failure: missing bytes are 0.
    void startZeroFilling() { zeroFilling_ = true; }
    bool failed() const { return failed_; }

    uint64_t offset() const { return position_; }
    void seek(uint64_t offset) { position_ = offset; }
    void skip(uint64_t count) { position_ += count; }

    // Whether the source knows its size, and the bytes left before it.
    bool sizeKnown() const { return size_ != kUnknownSize; }
    uint64_t remaining() const { return size_ > position_ ? size_ - position_ : 0; }

    // Reads count bytes at the offset and moves past them, delivered or not.
    // The bytes not delivered are set to 0. Returns the bytes delivered.
    uint32_t read(uint8_t* buffer, uint32_t count) {
        const uint32_t delivered = readAvailable(buffer, count);
        if (delivered < count && !zeroFilling_) failed_ = true;
        return delivered;
    }

    // Like read, but bytes the source does not deliver never fail the input.
    uint32_t readAvailable(uint8_t* buffer, uint32_t count) {
        const uint32_t delivered = fetch(buffer, count);
        if (delivered < count) std::memset(buffer + delivered, 0, count - delivered);
        position_ += count;
        return delivered;
    }

    // A text field only describes the module: it never fails the input.
    void readText(char* text, uint32_t count) { readAvailable(reinterpret_cast<uint8_t*>(text), count); }

    uint8_t u8() {
        const uint64_t at = position_ - bufferStart_;  // wraps to large below the buffer
        if (at < bufferFill_) {
            ++position_;
            return buffer_[at];
        }
        uint8_t value = 0;
        read(&value, 1);
        return value;
    }
    uint16_t u16le() {
        uint8_t bytes[2];
        read(bytes, 2);
        return uint16_t(bytes[0] | bytes[1] << 8);
    }
    uint32_t u32le() {
        uint8_t bytes[4];
        read(bytes, 4);
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }

private:
    static constexpr uint32_t kBufferSize = 8192;

    // Copies the bytes at the offset that the source delivers, up to count,
    // into buffer (the offset does not move). Returns how many.
    uint32_t fetch(uint8_t* buffer, uint32_t count) {
        uint32_t delivered = 0;
        while (delivered < count) {
            const uint64_t at = position_ + delivered;
            const uint64_t inBuffer = at - bufferStart_;
            if (inBuffer < bufferFill_) {
                uint32_t n = uint32_t(std::min<uint64_t>(count - delivered, bufferFill_ - inBuffer));
                std::memcpy(buffer + delivered, buffer_ + inBuffer, n);
                delivered += n;
                continue;
            }
            const uint32_t left = count - delivered;
            if (left >= kBufferSize) {
                delivered += readSource(at, buffer + delivered, left);
                break;  // all of it, or the source has ended
            }
            bufferStart_ = at;
            bufferFill_ = readSource(at, buffer_, kBufferSize);
            if (bufferFill_ == 0) break;
        }
        return delivered;
    }

    // One read of the source at an offset, never past where it ended.
    uint32_t readSource(uint64_t at, uint8_t* into, uint32_t count) {
        if (at >= sourceEnd_) return 0;
        const uint32_t asked = uint32_t(std::min<uint64_t>(count, sourceEnd_ - at));
        const uint32_t got = std::min(source_.readAt(at, into, asked), asked);
        if (got < asked) sourceEnd_ = at + got;
        return got;
    }

    ByteSource& source_;
    uint64_t size_;                // kUnknownSize when the source cannot tell
    uint64_t sourceEnd_;           // nothing is delivered from here on
    uint64_t position_ = 0;        // the reader's offset
    uint64_t bufferStart_ = 0;     // the source offset of buffer_[0]
    uint64_t bufferFill_ = 0;      // bytes of buffer_ delivered
    bool zeroFilling_ = false;
    bool failed_ = false;
    uint8_t buffer_[kBufferSize];
};
