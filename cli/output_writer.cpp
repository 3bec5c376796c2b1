/*
 * Turns blocks of two-float frames into an audio file or a raw stream. AudioWriter::open picks a
 * raw or a libsndfile writer and creates a hidden temporary beside the target; the caller then
 * sends floats through writeBlock or fills 16-bit samples in place with s16Room and s16Written,
 * and ends with one commit, which finishes, closes and renames. A writer destroyed without a
 * successful commit deletes its temporary. The temporary paths also sit in a process-wide table of
 * atomics, shared by the writers of all threads and readable from a signal handler, which could
 * not take a lock.
 */
#include "cli/output_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdlib>
#include <fcntl.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "mixer/pcm_conversion.h"
#include "cli/plugin_player.h"
#include "cli/shared_library.h"

namespace tramuxm_cli {

namespace {

// The temporary files being written, for a signal handler to remove: one
// slot per writer at work (several threads render at once), each holding a
// copy of the path that stays valid until the slot is cleared.
constexpr int kPendingSlots = 1024;
// Null marks a free slot, and static storage starts them all at null. A slot is claimed by
// swapping null for a path and freed by swapping null back.
std::atomic<const char*> pendingPaths[kPendingSlots];

// Gives the slot number, or -1 when the copy cannot be allocated or no slot is free. The caller
// treats -1 as no failure: the file is still written, but a signal handler will not find it.
int holdPending(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (copy == nullptr) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        // A failed compare_exchange_strong stores the slot's current value in `empty`. Setting it
        // to null on every pass keeps the next compare from matching, and overwriting, another
        // writer's path.
        const char* empty = nullptr;
        if (pendingPaths[i].compare_exchange_strong(empty, copy)) return i;
    }
    std::free(copy);
    return -1;
}

// Null goes into the slot before the copy is freed, so a scan that starts later meets null and not
// freed text. Setting the slot to -1 makes a second release do nothing.
void releasePending(int& slot) {
    if (slot < 0) return;
    const char* path = pendingPaths[slot].exchange(nullptr);
    std::free(const_cast<char*>(path));
    slot = -1;
}

// The case of letters is ignored, and the text must be longer than the suffix: "a.WAV" matches
// ".wav", while a path of just ".wav" does not, as 4 is not more than 4.
bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Loops because write may take fewer bytes than asked, as a pipe often does; the pointer and the
// size then move on by what was taken. On false, errno still holds the reason, which flush reads.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t done = ::write(fd, p, size);
        if (done < 0) {
            // Interrupted by a signal before a byte was taken: the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        size -= size_t(done);
    }
    return true;
}

// Raw samples: the frames converted into a buffer of about 64 KiB that goes
// out in one write when full, and at the end.
class RawWriter : public AudioWriter {
protected:
    // Fills the buffer piece by piece. With 16-bit stereo (room for 16384 frames), 16000 frames
    // waiting and 1000 arriving, the first pass takes 384 and flushes, and the second buffers the
    // other 616.
    bool writeFrames(float* block, size_t count, bool leftFirst, bool clear, std::string& error) override {
        if (target_.channels == 1) return writeMono(block, count, leftFirst, clear, error);
        const bool swapped = !leftFirst;
        const size_t capacity = kBufferBytes / frameBytes();
        // Allocated on first use because the frame size depends on target_, which open sets only
        // after construction.
        if (buffer_.empty()) buffer_.resize(capacity * frameBytes());
        while (count > 0) {
            const size_t take = std::min(count, capacity - buffered_);
            uint8_t* out = buffer_.data() + buffered_ * frameBytes();
            switch (target_.format) {
                case SampleFormat::S16: framesToPcm16(block, take, swapped, clear, out); break;
                case SampleFormat::S24: framesToPcm24(block, take, swapped, clear, out); break;
                case SampleFormat::F32: framesToFloat32(block, take, swapped, clear, out); break;
            }
            buffered_ += take;
            block += 2 * take;
            count -= take;
            // Flushing as soon as the buffer is full leaves room for at least one frame at the top
            // of the loop; with a full buffer, take would be 0 and the loop would not end.
            if (buffered_ == capacity && !flush(error)) return false;
        }
        return true;
    }
    // The descriptor stays open here: commit closes it for a file, and standard output is left
    // open.
    bool finish(std::string& error) override { return flush(error); }

    // Hands out the part of buffer_ just after the frames already waiting, so samples placed here
    // keep their order with those from writeFrames. The caller must report them with s16Written
    // before writing anything else. `frames` is not set when the result is null.
    int16_t* s16Room(size_t wanted, size_t& frames) override {
        if (target_.format != SampleFormat::S16 || target_.channels != 2) return nullptr;
        const size_t capacity = kBufferBytes / frameBytes();
        if (buffer_.empty()) buffer_.resize(capacity * frameBytes());
        frames = std::min(wanted, capacity - buffered_);
        // The buffer holds whole frames of two 16-bit samples from its start.
        return reinterpret_cast<int16_t*>(buffer_.data() + buffered_ * frameBytes());
    }
    // The samples are already in place, so this only counts them and flushes a full buffer.
    // `frames` must not exceed what s16Room granted.
    bool s16Written(size_t frames, std::string& error) override {
        buffered_ += frames;
        return buffered_ < kBufferBytes / frameBytes() || flush(error);
    }

private:
    // An upper limit, rounded down to whole frames: in stereo 16384 frames of S16, 10922 of S24
    // (65532 bytes) or 8192 of F32, and in mono 32768, 21845 or 16384.
    static constexpr size_t kBufferBytes = 65536;

    // One sample a frame: the left float, converted as the stereo loops convert it.
    bool writeMono(float* block, size_t count, bool leftFirst, bool clear, std::string& error) {
        const size_t capacity = kBufferBytes / frameBytes();
        if (buffer_.empty()) buffer_.resize(capacity * frameBytes());
        for (size_t i = 0; i < count; ++i) {
            // In the right-first order the left float is the second of the pair.
            const float value = block[2 * i + (leftFirst ? 0 : 1)];
            uint8_t* out = buffer_.data() + buffered_ * frameBytes();
            switch (target_.format) {
                case SampleFormat::S16: {
                    const int16_t sample = pcm16(value);
                    // The low byte goes first whatever the machine's byte order: -2 is 0xFFFE and
                    // becomes FE FF.
                    out[0] = uint8_t(sample);
                    out[1] = uint8_t(uint16_t(sample) >> 8);
                    break;
                }
                case SampleFormat::S24: {
                    const int32_t sample = pcm24(value);
                    // Shifting the unsigned form gives the three low bytes, lowest first: -2
                    // becomes FE FF FF.
                    for (int b = 0; b < 3; ++b) out[b] = uint8_t(uint32_t(sample) >> (8 * b));
                    break;
                }
                case SampleFormat::F32: std::memcpy(out, &value, 4); break;
            }
            if (++buffered_ == capacity && !flush(error)) return false;
        }
        // Zeroes both floats of each frame, also the one not written, and waits until the loop has
        // read them all.
        if (clear) std::fill(block, block + 2 * count, 0.0f);
        return true;
    }

    // Bytes in one frame, such as 3 * 2 = 6 for 24-bit stereo. Buffer capacity and offsets all
    // rest on this value, so target_ must not change once samples are buffered.
    size_t frameBytes() const {
        const size_t channels = size_t(target_.channels);
        switch (target_.format) {
            case SampleFormat::S16: return 2 * channels;
            case SampleFormat::S24: return 3 * channels;
            case SampleFormat::F32: return 4 * channels;
        }
        return 4 * channels;
    }
    // An empty buffer succeeds without a system call. After a failed write the count stays as it
    // was and the error text comes from errno, so nothing may touch errno in between.
    bool flush(std::string& error) {
        if (buffered_ > 0 && !writeAll(fd_, buffer_.data(), buffered_ * frameBytes())) {
            error = std::strerror(errno);
            return false;
        }
        buffered_ = 0;
        return true;
    }

    std::vector<uint8_t> buffer_;
    size_t buffered_ = 0;  // frames in buffer_
};

// The few libsndfile functions the WAV and FLAC writer uses, loaded on first
// use, so that rendering raw samples needs no libsndfile at all.
struct Sndfile {
    // decltype takes each signature from sndfile.h without using the function itself, so these
    // declarations create no link-time need for the library.
    decltype(&sf_open_fd) openFd;
    decltype(&sf_strerror) strerror;
    decltype(&sf_error_number) errorNumber;
    decltype(&sf_command) command;
    decltype(&sf_writef_float) writefFloat;
    decltype(&sf_writef_short) writefShort;
    decltype(&sf_close) close;
    decltype(&sf_format_check) formatCheck;
};

// Start takes null as failure and passes on the reason in `error`. A member added to Sndfile needs
// a find line here as well.
const Sndfile* loadSndfile(std::string& error) {
    return loadFunctionsOnce<Sndfile>("libsndfile.so.1", "libsndfile", [](SharedLibrary& library, Sndfile& api) {
        library.find(api.openFd, "sf_open_fd");
        library.find(api.strerror, "sf_strerror");
        library.find(api.errorNumber, "sf_error_number");
        library.find(api.command, "sf_command");
        library.find(api.writefFloat, "sf_writef_float");
        library.find(api.writefShort, "sf_writef_short");
        library.find(api.close, "sf_close");
        library.find(api.formatCheck, "sf_format_check");
    }, error);
}

const char* containerName(Container container) {
    switch (container) {
        case Container::Wav: return "WAV";
        case Container::Flac: return "FLAC";
        case Container::Raw: return "raw";
        case Container::Ogg: return "Ogg Vorbis";
        case Container::Opus: return "Opus";
        case Container::Mp3: return "MP3";
    }
    return "";
}

// The compressed containers return first because the sample format plays no part in them. WAV and
// FLAC combine container and sample type; FLAC has no float type, so start's format check turns
// that pair down.
int sndfileFormat(const OutputTarget& target) {
    switch (target.container) {
        case Container::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case Container::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case Container::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        default: break;
    }
    const int subtype = target.format == SampleFormat::S16   ? SF_FORMAT_PCM_16
                        : target.format == SampleFormat::S24 ? SF_FORMAT_PCM_24
                                                             : SF_FORMAT_FLOAT;
    return (target.container == Container::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | subtype;
}

// WAV, FLAC and the compressed files go through libsndfile, whose
// float-to-integer conversion is set to clip.
class SndfileWriter : public AudioWriter {
public:
    // Runs before the base destructor, so libsndfile closes its handle while the descriptor is
    // still open. After finish, file_ is null and there is nothing to do.
    ~SndfileWriter() override {
        if (file_ != nullptr) sf_->close(file_);
    }

    // Needs target_ and fd_ in place, which is why open calls it last. On false, open drops the
    // writer, and with it the temporary file.
    bool start(std::string& error) {
        sf_ = loadSndfile(error);
        if (sf_ == nullptr) return false;
        SF_INFO info{};
        info.samplerate = target_.rate;
        info.channels = target_.channels;
        info.format = sndfileFormat(target_);
        const std::string cannot = std::string("this libsndfile cannot write ") + containerName(target_.container);
        // Asked before opening, so that a libsndfile built without, say, MP3 support gives a
        // message that names the container.
        if (!sf_->formatCheck(&info)) {
            error = cannot + " files";
            return false;
        }
        // SF_FALSE leaves the descriptor with AudioWriter: sf_close will not close it, and commit
        // can do so itself and check the result.
        file_ = sf_->openFd(fd_, SFM_WRITE, &info, SF_FALSE);
        if (file_ == nullptr) {
            // With no handle yet, the null argument asks for the reason of the last failed open.
            error = isCompressed(target_.container) ? cannot + ": " + sf_->strerror(nullptr) : sf_->strerror(nullptr);
            return false;
        }
        // Without clipping, a float beyond full scale would wrap round in the integer formats. The
        // flag travels in the size argument.
        sf_->command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (isCompressed(target_.container)) {
            if (target_.container == Container::Mp3) {
                int mode = SF_BITRATE_MODE_VARIABLE;
                sf_->command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            }
            // libsndfile's MP3 encoder refuses a quality of exactly 0: the
            // lowest it takes is as small.
            double quality = target_.container == Container::Mp3 ? std::max(target_.quality, 0.001) : target_.quality;
            if (sf_->command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality) != SF_TRUE) {
                char text[32];
                // Reports the quality the user gave, so a 0 raised to 0.001 for MP3 still reads as
                // 0.
                std::snprintf(text, sizeof text, "%g", target_.quality);
                error = cannot + " at quality " + text;
                return false;
            }
        }
        return true;
    }

protected:
    // Left-first stereo goes to libsndfile straight from the caller's block. Mono and right-first
    // frames are first rearranged in leftRight_, which keeps its storage from call to call.
    bool writeFrames(float* block, size_t count, bool leftFirst, bool clear, std::string& error) override {
        const float* frames = block;
        if (target_.channels == 1) {
            leftRight_.resize(count);
            for (size_t i = 0; i < count; ++i) leftRight_[i] = block[2 * i + (leftFirst ? 0 : 1)];
            frames = leftRight_.data();
        } else if (!leftFirst) {
            leftRight_.resize(2 * count);
            toLeftRight(block, leftRight_.data(), count);
            frames = leftRight_.data();
        }
        sf_count_t done = sf_->writefFloat(file_, frames, sf_count_t(count));
        // Must follow the write, since `frames` may point into the block itself.
        if (clear) std::fill(block, block + 2 * count, 0.0f);
        if (done != sf_count_t(count)) {
            error = sf_->strerror(file_);
            // When libsndfile has no reason of its own, its text is empty or "No Error.", and
            // errno has to explain the failure.
            if (error.empty() || error == "No Error.") error = std::strerror(errno);
            return false;
        }
        return true;
    }
    // Grants at most 16384 frames, from the start of shorts_ each time. Frames from one call must
    // therefore go through s16Written before the next call, or they are overwritten.
    int16_t* s16Room(size_t wanted, size_t& frames) override {
        // FLAC takes floats to integers its own way: it keeps the float path.
        if (target_.format != SampleFormat::S16 || target_.container != Container::Wav || target_.channels != 2) {
            return nullptr;
        }
        frames = std::min<size_t>(wanted, kShortFrames);
        shorts_.resize(2 * kShortFrames);
        return shorts_.data();
    }
    bool s16Written(size_t frames, std::string& error) override {
        // The same samples as the float path: libsndfile's conversion for WAV
        // with clipping is the one the library's 16-bit output makes.
        if (sf_->writefShort(file_, shorts_.data(), sf_count_t(frames)) != sf_count_t(frames)) {
            error = sf_->strerror(file_);
            if (error.empty() || error == "No Error.") error = std::strerror(errno);
            return false;
        }
        return true;
    }
    bool finish(std::string& error) override {
        // Closing completes the file's header. The handle is gone afterwards whatever the status,
        // so file_ is cleared before the check to keep the destructor from closing it again, and
        // the error text is looked up by number.
        int status = sf_->close(file_);
        file_ = nullptr;
        if (status != 0) {
            error = sf_->errorNumber(status);
            return false;
        }
        return true;
    }

private:
    const Sndfile* sf_ = nullptr;
    SNDFILE* file_ = nullptr;
    std::vector<float> leftRight_;
    static constexpr size_t kShortFrames = 16384;
    std::vector<int16_t> shorts_;
};

}  // namespace

// On false, `container` keeps the value it had.
bool containerForPath(const std::string& path, Container& container) {
    if (path == "-" || endsWith(path, ".raw")) {
        container = Container::Raw;
    } else if (endsWith(path, ".wav")) {
        container = Container::Wav;
    } else if (endsWith(path, ".flac")) {
        container = Container::Flac;
    } else if (endsWith(path, ".ogg")) {
        container = Container::Ogg;
    } else if (endsWith(path, ".opus")) {
        container = Container::Opus;
    } else if (endsWith(path, ".mp3")) {
        container = Container::Mp3;
    } else {
        return false;
    }
    return true;
}

const char* sampleFormatName(SampleFormat format) {
    switch (format) {
        case SampleFormat::S16: return "s16";
        case SampleFormat::S24: return "s24";
        case SampleFormat::F32: return "f32";
    }
    return "";
}

bool isCompressed(Container container) {
    return container == Container::Ogg || container == Container::Opus || container == Container::Mp3;
}

bool opusHoldsRate(int32_t rate) {
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

double defaultQuality(Container container) { return container == Container::Mp3 ? 0.8 : 0.6; }

// With one channel just the first float counts. Integer formats are judged after conversion, so a
// float that becomes 0 is silent.
bool isSilentFrame(const OutputTarget& target, const float* frame) {
    const int samples = target.channels == 1 ? 1 : 2;
    for (int i = 0; i < samples; ++i) {
        if (target.format == SampleFormat::F32 && !isCompressed(target.container)) {
            uint32_t bits = 0;
            // Compares bits, not values: -0.0 equals 0.0 but has the bits 0x80000000, and would be
            // written as a byte that is not zero.
            std::memcpy(&bits, &frame[i], 4);
            if (bits != 0) return false;
        } else if (target.format == SampleFormat::S24 && !isCompressed(target.container)) {
            if (pcm24(frame[i]) != 0) return false;
        } else if (pcm16(frame[i]) != 0) {
            return false;
        }
    }
    return true;
}

// Uses atomic loads and unlink, both allowed in a signal handler. The path copies are not freed,
// because free is not allowed there.
void removePendingTemporaryFiles() {
    for (int i = 0; i < kPendingSlots; ++i) {
        const char* path = pendingPaths[i].load();
        if (path != nullptr) unlink(path);
    }
}

// The derived part is already destroyed at this point, so abandon must not call finish or another
// virtual method.
AudioWriter::~AudioWriter() { abandon(); }

// Does nothing for a committed file, for standard output, whose temporary path is empty, or on a
// second call. After a failed close in commit, fd_ is -1 and just the file is removed.
void AudioWriter::abandon() {
    if (committed_) return;
    if (fd_ >= 0 && !temporaryPath_.empty()) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        releasePending(pendingSlot_);
    }
}

std::unique_ptr<AudioWriter> AudioWriter::open(const OutputTarget& target, std::string& error) {
    std::unique_ptr<AudioWriter> writer;
    // A second view of the object that `writer` owns, kept because start exists only in
    // SndfileWriter.
    SndfileWriter* sndfile = nullptr;
    if (target.container == Container::Raw) {
        writer.reset(new RawWriter);
    } else {
        sndfile = new SndfileWriter;
        writer.reset(sndfile);
    }
    writer->target_ = target;

    if (target.path == "-") {
        writer->fd_ = STDOUT_FILENO;
    } else {
        struct stat existing {};
        // lstat does not follow links, so a symbolic link that points nowhere counts as existing
        // too. Checking here saves a whole render that commit would refuse.
        if (!target.force && lstat(target.path.c_str(), &existing) == 0) {
            error = "already exists (use --force to replace it)";
            return nullptr;
        }
        // "out/song.wav" gives the pattern "out/.song.wav.XXXXXX", and "song.wav" gives
        // ".song.wav.XXXXXX". Staying in the target's folder keeps the final rename within one
        // file system.
        size_t slash = target.path.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : target.path.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
        std::string pattern = folder + "." + base + ".XXXXXX";
        // mkstemp writes the chosen letters over the X's, so it needs a writable, null-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        // mkstemp makes the file private to its owner. The umask can be read only by setting it,
        // so it is set and put back, and the file then gets the usual rights: 0644 under a umask
        // of 022.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        // Stored before start can fail, so that the destructor finds the descriptor and the path
        // to clean up.
        writer->fd_ = fd;
        writer->temporaryPath_ = name.data();
        writer->pendingSlot_ = holdPending(writer->temporaryPath_);
    }
    if (sndfile != nullptr && !sndfile->start(error)) return nullptr;
    return writer;
}

bool AudioWriter::writeBlock(float* block, size_t count, bool leftFirst, bool clear, std::string& error) {
    // An empty block succeeds at once, so writeFrames can count on at least one frame.
    return count == 0 || writeFrames(block, count, leftFirst, clear, error);
}

// Order matters: the buffered data goes out, the descriptor is closed, and the complete file gets
// its name last. A failure on the way leaves committed_ false, so the temporary is removed later.
// Not to be called twice, since finish gives up the libsndfile handle.
bool AudioWriter::commit(std::string& error) {
    if (!finish(error)) return false;
    if (temporaryPath_.empty()) return true;  // standard output
    // Some file systems report a failed write only at close. fd_ is cleared even then, so that
    // abandon does not close the same number again.
    if (::close(fd_) != 0) {
        fd_ = -1;
        error = std::strerror(errno);
        return false;
    }
    fd_ = -1;
    int status;
    if (target_.force) {
        status = std::rename(temporaryPath_.c_str(), target_.path.c_str());
    } else {
        // Never replace a file that appeared while rendering.
        status = renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, target_.path.c_str(), RENAME_NOREPLACE);
        if (status != 0 && errno == EEXIST) {
            error = "already exists (use --force to replace it)";
            return false;
        }
        // The file system does not know the flag, or the kernel lacks the call; a plain rename
        // takes over so that the render is not lost.
        if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
            status = std::rename(temporaryPath_.c_str(), target_.path.c_str());
        }
    }
    if (status != 0) {
        error = std::strerror(errno);
        return false;
    }
    committed_ = true;
    temporaryPath_.clear();
    // Released after the rename: a signal in between tries to unlink a name that no longer exists,
    // which does no harm.
    releasePending(pendingSlot_);
    return true;
}

}  // namespace tramuxm_cli
