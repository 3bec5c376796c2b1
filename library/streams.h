// The library's module input as byte sources: a file (here) or bytes in
// memory (MemoryByteSource). All of the library's file access is in this
// file's source: open, fstat, pread, read and close.
#pragma once

#include <cstdint>
#include <vector>

#include "module/byte_source.h"

// A module file opened for loading. A regular file is read where the loader
// asks, sample data straight into the samples, up to the size it had when
// opened (a file that grows meanwhile is read to that size, one that shrinks
// reads as cut short). Anything else (a pipe, say) is read to its end into
// memory first.
class ModuleFile final : public ByteSource {
public:
    ModuleFile() = default;
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;
    ~ModuleFile() override;  // closes the file; errno stays as it was

    // 0, or a TRAMUXM_ERROR_ code: OPEN (errno says why), MEMORY, or ARGUMENT
    // for a file of 4 GiB or more.
    int open(const char* path);

    uint64_t size() const override { return size_; }
    uint32_t readAt(uint64_t offset, uint8_t* into, uint32_t count) override;

    // The errno of a read that failed (and so read short), 0 when none did.
    int readError() const { return readError_; }

private:
    int readToEnd();

    int fd_ = -1;
    uint64_t size_ = 0;
    bool inMemory_ = false;
    std::vector<uint8_t> bytes_;  // the whole file, when inMemory_
    int readError_ = 0;
};
