// One output file of the tool, as the encoders see it: bytes written under a
// temporary name beside the final one (or to standard output), buffered,
// with every write, the flush and the close checked. The first failure is
// kept with the system's reason ("No space left on device"); nothing is
// written after it, and the file is then never given its final name. The
// temporary file is removed whenever the output is not published, also by a
// signal (removePendingTemporaryFiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tramuxm_cli {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons an unpublished file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for `path`, making its folders as needed.
    // False with the reason when `path` exists and force is not set, or the
    // folder or the file cannot be made.
    bool create(const std::string& path, bool force, std::string& error);
    // Writes to standard output instead (no seeking, nothing to publish).
    void useStandardOutput();

    // Buffered writes at the current position. False once a write failed.
    bool write(const void* data, size_t size);
    // Moves the position (SEEK_SET, SEEK_CUR, SEEK_END); -1 when it cannot.
    int64_t seek(int64_t offset, int whence);
    int64_t tell() const { return position_; }
    int64_t length();
    // Reads at the position (the encoders read back what they wrote); the bytes read, or -1.
    int64_t read(void* data, size_t size);

    // True once a write, seek or read failed; failure() says why.
    bool failed() const { return failedErrno_ != 0; }
    std::string failure() const;

    // Writes out what is buffered and closes the file: false with the reason
    // when anything failed on the way.
    bool complete(std::string& error);
    // Gives the completed file its final name (never replacing a file that
    // appeared meanwhile unless force was set).
    bool publish(std::string& error);
    // Removes the temporary file now.
    void abandon();

private:
    bool flush();
    bool fail(int error);

    std::string path_;
    std::string temporaryPath_;  // empty for standard output
    bool force_ = false;
    int fd_ = -1;
    bool seekable_ = false;
    bool published_ = false;
    int failedErrno_ = 0;
    int pendingSlot_ = -1;          // where the signal handler finds the temporary path
    std::vector<unsigned char> buffer_;
    int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    int64_t position_ = 0;
    int64_t extent_ = 0;  // bytes the file holds, written or buffered
};

// Removes every temporary file that this process is writing (for a signal
// handler: async-signal-safe).
void removePendingTemporaryFiles();

// Makes the folders of `path` (all but its last part) that do not exist.
// False with the system's reason.
bool makeFoldersFor(const std::string& path, std::string& error);

}  // namespace tramuxm_cli
