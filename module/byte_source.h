// Where a loader reads a module from: a plain source of bytes at offsets,
// which knows nothing of modules. The library reads files and memory through
// it, the plug-in its host's streams.
#pragma once

#include <cstdint>

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The bytes the source holds, or kUnknownSize for one that cannot tell
    // before it runs out (a pipe, a host stream of size 0).
    virtual uint64_t size() const = 0;

    // Copies up to count bytes found at offset into `into` and returns how
    // many it copied: fewer than count only where the source ends or fails.
    virtual uint32_t readAt(uint64_t offset, uint8_t* into, uint32_t count) = 0;
};

constexpr uint64_t kUnknownSize = UINT64_MAX;

// Bytes in memory, read in place. The bytes must outlive the source.
class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const uint8_t* bytes, uint64_t size) : bytes_(bytes), size_(size) {}
    uint64_t size() const override { return size_; }
    uint32_t readAt(uint64_t offset, uint8_t* into, uint32_t count) override;

private:
    const uint8_t* bytes_;
    uint64_t size_;
};
