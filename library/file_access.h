// The operating system's file calls, in one place: POSIX descriptors, or on
// Windows handles opened with the wide-character API from a UTF-8 path (read
// as bytes, with 64-bit offsets, never in text mode). Each call that fails
// leaves the reason in errno.
#pragma once

#include <cstdint>

struct SystemFile {
    intptr_t handle = -1;  // a descriptor or a HANDLE; -1: none
};

// Opens path (UTF-8) to read, not inherited by child processes.
bool openForReading(const char* path, SystemFile& file);
void closeFile(SystemFile& file);
// The size of a regular file; false for anything else (a pipe, a device) or
// when the system cannot tell.
bool regularFileSize(const SystemFile& file, uint64_t& size);
// Reads up to count bytes at offset, or the next ones (readNext). The bytes
// read, 0 at the end, -1 on an error.
int64_t readAt(const SystemFile& file, uint64_t offset, uint8_t* into, uint32_t count);
int64_t readNext(const SystemFile& file, uint8_t* into, uint32_t count);
