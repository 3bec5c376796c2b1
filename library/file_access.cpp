// 64-bit file offsets in 32-bit builds too.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "library/file_access.h"

#include <cerrno>

#ifdef _WIN32

#include <windows.h>

#include <vector>

namespace {

HANDLE handleOf(const SystemFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Must run straight after the call that failed, before another system call replaces the last
// error. Codes not listed come out as EIO, so errno is set on every path.
void setErrnoFromLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            errno = ENOMEM;
            break;
        case ERROR_NO_UNICODE_TRANSLATION:
            errno = EILSEQ;
            break;
        default:
            errno = EIO;
            break;
    }
}

// A read's end: the end of a file, or of a pipe whose writer closed it.
bool endOfInput(DWORD error) { return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE; }

}  // namespace

bool openForReading(const char* path, SystemFile& file) {
    // A length of -1 makes the count take in the closing zero, so the buffer filled below is a
    // terminated string. A path that is not valid UTF-8 gives 0 here and fails with EILSEQ instead
    // of opening a file of some altered name.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) {
        setErrnoFromLastError();
        return false;
    }
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
    // No security attributes: the handle is not inherited.
    const HANDLE handle = CreateFileW(wide.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrnoFromLastError();
        return false;
    }
    file.handle = reinterpret_cast<intptr_t>(handle);
    return true;
}

void closeFile(SystemFile& file) {
    // Closing twice, or closing a file never opened, does nothing: the handle goes back to -1
    // below.
    if (file.handle == -1) return;
    // Closing may change errno; a caller that closes after a failed read still finds that read's
    // reason.
    const int kept = errno;
    CloseHandle(handleOf(file));
    errno = kept;
    file.handle = -1;
}

bool regularFileSize(const SystemFile& file, uint64_t& size) {
    LARGE_INTEGER bytes;
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK || !GetFileSizeEx(handleOf(file), &bytes)) return false;
    size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

int64_t readAt(const SystemFile& file, uint64_t offset, uint8_t* into, uint32_t count) {
    OVERLAPPED at{};
    // The offset goes in as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1. The handle
    // was opened without FILE_FLAG_OVERLAPPED, so the read still waits until it is done.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(file), into, count, &got, &at)) {
        // A read that starts at the end of a file fails with ERROR_HANDLE_EOF when an OVERLAPPED
        // is passed, so that failure is turned into the 0 that means the end.
        if (endOfInput(GetLastError())) return 0;
        setErrnoFromLastError();
        return -1;
    }
    return got;
}

int64_t readNext(const SystemFile& file, uint8_t* into, uint32_t count) {
    DWORD got = 0;
    if (!ReadFile(handleOf(file), into, count, &got, nullptr)) {
        if (endOfInput(GetLastError())) return 0;
        setErrnoFromLastError();
        return -1;
    }
    return got;
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openForReading(const char* path, SystemFile& file) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    file.handle = fd;
    return true;
}

void closeFile(SystemFile& file) {
    if (file.handle == -1) return;
    const int kept = errno;
    ::close(static_cast<int>(file.handle));
    errno = kept;
    file.handle = -1;
}

bool regularFileSize(const SystemFile& file, uint64_t& size) {
    struct stat info {};
    if (fstat(static_cast<int>(file.handle), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

int64_t readAt(const SystemFile& file, uint64_t offset, uint8_t* into, uint32_t count) {
    while (true) {
        // pread leaves the descriptor's own position where it was, so readNext goes on unaffected.
        const ssize_t got = ::pread(static_cast<int>(file.handle), into, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

int64_t readNext(const SystemFile& file, uint8_t* into, uint32_t count) {
    while (true) {
        const ssize_t got = ::read(static_cast<int>(file.handle), into, count);
        // EINTR means a signal came before any byte was read, so asking again loses nothing. A
        // short count is returned as it is: a pipe may give 10 bytes of 4096 asked for, and that
        // is not the end.
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

#endif
