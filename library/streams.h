// The library's module input as byte sources: a file (here) or bytes in
// memory (MemoryByteSource). The system's file calls it makes are those of
// library/file_access.h (POSIX, or Windows' wide-character API).
#pragma once

#include <cstdint>
#include <vector>

#include "library/file_access.h"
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

    SystemFile file_;
    uint64_t size_ = 0;
    bool inMemory_ = false;
    std::vector<uint8_t> bytes_;  // the whole file, when inMemory_
    int readError_ = 0;
};
