/*
 * Writes an output under a temporary name and renames it once it is whole. The calls run create,
 * then write, seek and read, then complete and publish; abandon, which the destructor also calls,
 * removes a file that was not published. One buffer holds a single run of bytes starting at
 * bufferStart_, while position_ and extent_ count bytes still in it. A shared table of atomic
 * slots lists the temporary paths so that removePendingTemporaryFiles can unlink them.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tramuxm_cli {

namespace {

constexpr size_t kBufferBytes = 256 * 1024;
// A temporary name keeps this much of the final one, so that it fits in a folder entry.
constexpr size_t kTemporaryBaseBytes = 200;

// The temporary files being written, for a signal handler to remove: one
// slot per file at work (several threads render at once), each holding a
// copy of the path that stays valid until the slot is cleared.
constexpr int kPendingSlots = 1024;
std::atomic<const char*> pendingPaths[kPendingSlots];

// The compare-and-swap claims a slot only if it is still empty, so two threads cannot take the
// same one. When memory or slots run out the result is -1: the file is still written, but is not
// in the table.
int holdPending(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (copy == nullptr) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        const char* empty = nullptr;
        if (pendingPaths[i].compare_exchange_strong(empty, copy)) return i;
    }
    std::free(copy);
    return -1;
}

void releasePending(int& slot) {
    if (slot < 0) return;
    const char* path = pendingPaths[slot].exchange(nullptr);
    std::free(const_cast<char*>(path));
    slot = -1;
}

// All of size bytes at offset (or at the descriptor's position when offset is -1).
bool writeFully(int fd, const unsigned char* data, size_t size, int64_t offset) {
    while (size > 0) {
        const ssize_t done = offset >= 0 ? ::pwrite(fd, data, size, off_t(offset)) : ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress without an error would repeat forever; errno is set because callers take the
        // reason from it.
        if (done == 0) {
            errno = EIO;
            return false;
        }
        data += done;
        size -= size_t(done);
        if (offset >= 0) offset += done;
    }
    return true;
}

}  // namespace

void removePendingTemporaryFiles() {
    for (int i = 0; i < kPendingSlots; ++i) {
        const char* path = pendingPaths[i].load();
        if (path != nullptr) unlink(path);
    }
}

bool makeFoldersFor(const std::string& path, std::string& error) {
    // The search starts at 1 to pass the slash of an absolute path. "a/b/c.wav" makes "a", then
    // "a/b"; a doubled slash gives a prefix ending in one, which is skipped.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (folder.empty() || folder.back() == '/') continue;
        if (::mkdir(folder.c_str(), 0777) == 0) continue;
        const int made = errno;
        struct stat info {};
        // An existing folder is fine, also when another thread has just made it.
        if (made == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        error = "cannot make the folder " + folder + ": " + std::strerror(made == EEXIST ? ENOTDIR : made);
        return false;
    }
    return true;
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::create(const std::string& path, bool force, std::string& error) {
    path_ = path;
    force_ = force;
    struct stat existing {};
    if (!force && ::lstat(path.c_str(), &existing) == 0) {
        error = "already exists (use --force to replace it)";
        return false;
    }
    if (!makeFoldersFor(path, error)) return false;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "out/a.wav" becomes "out/.a.wav.XXXXXX". The longest name is 1 + 200 + 7 = 208 bytes.
    // Staying in the same folder keeps the later rename within one file system.
    const std::string pattern = folder + "." + base.substr(0, kTemporaryBaseBytes) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp creates the file with mode 0600. The umask is applied to 0666 to give the usual
    // mode, so 022 yields 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    seekable_ = true;
    temporaryPath_ = name.data();
    pendingSlot_ = holdPending(temporaryPath_);
    buffer_.reserve(kBufferBytes);
    return true;
}

void OutputFile::useStandardOutput() {
    path_ = "-";
    fd_ = STDOUT_FILENO;
    seekable_ = false;
    buffer_.reserve(kBufferBytes);
}

bool OutputFile::fail(int error) {
    // Later errors often follow from the first, so only that one is kept.
    if (failedErrno_ == 0) failedErrno_ = error != 0 ? error : EIO;
    return false;
}

std::string OutputFile::failure() const { return failedErrno_ != 0 ? std::strerror(failedErrno_) : std::string(); }

bool OutputFile::flush() {
    if (buffer_.empty() || failed()) return !failed();
    if (!writeFully(fd_, buffer_.data(), buffer_.size(), seekable_ ? bufferStart_ : -1)) return fail(errno);
    buffer_.clear();
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    if (failed()) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The buffer holds one run of bytes: a write elsewhere sends it out first.
    if (!buffer_.empty() && position_ != bufferStart_ + int64_t(buffer_.size()) && !flush()) return false;
    // A write that would overfill the buffer sends it out first, so a block of kBufferBytes or
    // more finds it empty below and can go straight to the descriptor in the right order.
    if (buffer_.size() + size > kBufferBytes && !flush()) return false;
    if (buffer_.empty()) bufferStart_ = position_;
    if (size >= kBufferBytes) {
        if (!writeFully(fd_, bytes, size, seekable_ ? position_ : -1)) return fail(errno);
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    position_ += int64_t(size);
    extent_ = std::max(extent_, position_);
    return true;
}

int64_t OutputFile::seek(int64_t offset, int whence) {
    if (failed()) return -1;
    // The end is extent_, not the size on disk, which lacks the buffered bytes.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : extent_;
    const int64_t target = base + offset;
    if (target < 0 || (!seekable_ && target != position_)) {
        fail(target < 0 ? EINVAL : ESPIPE);
        return -1;
    }
    position_ = target;
    return position_;
}

int64_t OutputFile::length() { return extent_; }

int64_t OutputFile::read(void* data, size_t size) {
    if (!seekable_) {
        fail(EBADF);
        return -1;
    }
    // pread sees only what has reached the file, so buffered bytes must go out first.
    if (!flush()) return -1;
    for (;;) {
        const ssize_t got = ::pread(fd_, data, size, off_t(position_));
        if (got >= 0) {
            position_ += got;
            return got;
        }
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
}

bool OutputFile::complete(std::string& error) {
    flush();
    // Standard output has no temporary path and stays open.
    if (fd_ >= 0 && !temporaryPath_.empty()) {
        if (::close(fd_) != 0) fail(errno);
        fd_ = -1;
    }
    if (failed()) {
        error = failure();
        return false;
    }
    return true;
}

bool OutputFile::publish(std::string& error) {
    if (temporaryPath_.empty()) return !failed();  // standard output
    int status;
    if (force_) {
        status = std::rename(temporaryPath_.c_str(), path_.c_str());
    } else {
        // Never replace a file that appeared while rendering.
        status = ::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
        if (status != 0 && errno == EEXIST) {
            error = "already exists (use --force to replace it)";
            return false;
        }
        // These errors mean that the kernel or the file system does not support RENAME_NOREPLACE.
        if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
            status = std::rename(temporaryPath_.c_str(), path_.c_str());
        }
    }
    if (status != 0) {
        error = std::strerror(errno);
        return false;
    }
    published_ = true;
    // Clearing the path makes a later abandon() do nothing. The slot is released only after the
    // rename, so the temporary file stays listed until then.
    temporaryPath_.clear();
    releasePending(pendingSlot_);
    return true;
}

void OutputFile::abandon() {
    if (published_ || temporaryPath_.empty()) return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlink(temporaryPath_.c_str());
    // The slot is cleared last, so that a signal during the removal still finds the path.
    temporaryPath_.clear();
    releasePending(pendingSlot_);
}

}  // namespace tramuxm_cli
