#include "cli/output_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tramuxm_cli {

namespace {

char pendingPath[4096];

void setPending(const std::string& path) {
    size_t n = std::min(path.size(), sizeof pendingPath - 1);
    std::memcpy(pendingPath, path.data(), n);
    pendingPath[n] = '\0';
}

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t done = ::write(fd, p, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        size -= size_t(done);
    }
    return true;
}

// Raw 32-bit floats, written as they come (byte-swapped on a big-endian
// machine): exactly the floats of the block.
class RawFloatWriter : public AudioWriter {
protected:
    bool writeFrames(const float* frames, size_t count, std::string& error) override {
        size_t n = count * 2;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        std::vector<uint32_t> words(n);
        std::memcpy(words.data(), frames, n * 4);
        for (uint32_t& w : words) w = __builtin_bswap32(w);
        bool ok = writeAll(fd_, words.data(), n * 4);
#else
        bool ok = writeAll(fd_, frames, n * sizeof(float));
#endif
        if (!ok) error = std::strerror(errno);
        return ok;
    }
    bool finish(std::string&) override { return true; }
};

// Everything else goes through libsndfile, whose float-to-integer conversion
// is set to clip. Raw integer samples use its headerless format on a stream of
// our own, so that standard output (which cannot seek) works too.
class SndfileWriter : public AudioWriter {
public:
    ~SndfileWriter() override {
        if (file_ != nullptr) sf_close(file_);
    }

    bool start(std::string& error) {
        SF_INFO info{};
        info.samplerate = target_.rate;
        info.channels = 2;
        int subtype = target_.format == SampleFormat::S16   ? SF_FORMAT_PCM_16
                      : target_.format == SampleFormat::S24 ? SF_FORMAT_PCM_24
                                                          : SF_FORMAT_FLOAT;
        switch (target_.container) {
            case Container::Wav: info.format = SF_FORMAT_WAV | subtype; break;
            case Container::Flac: info.format = SF_FORMAT_FLAC | subtype; break;
            case Container::Raw: info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE; break;
        }
        if (target_.container == Container::Raw) {
            SF_VIRTUAL_IO io{};
            io.get_filelen = [](void* self) -> sf_count_t { return static_cast<SndfileWriter*>(self)->written_; };
            io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
                auto* writer = static_cast<SndfileWriter*>(self);
                sf_count_t target = whence == SEEK_SET ? offset : writer->written_ + offset;
                return target == writer->written_ ? target : -1;  // a stream only goes forward
            };
            io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
            io.write = [](const void* data, sf_count_t count, void* self) -> sf_count_t {
                auto* writer = static_cast<SndfileWriter*>(self);
                if (!writeAll(writer->fd_, data, size_t(count))) return 0;
                writer->written_ += count;
                return count;
            };
            io.tell = [](void* self) -> sf_count_t { return static_cast<SndfileWriter*>(self)->written_; };
            io_ = io;
            file_ = sf_open_virtual(&io_, SFM_WRITE, &info, this);
        } else {
            file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
        }
        if (file_ == nullptr) {
            error = sf_strerror(nullptr);
            return false;
        }
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return true;
    }

protected:
    bool writeFrames(const float* frames, size_t count, std::string& error) override {
        sf_count_t done = sf_writef_float(file_, frames, sf_count_t(count));
        if (done != sf_count_t(count)) {
            error = sf_strerror(file_);
            if (error.empty() || error == "No Error.") error = std::strerror(errno);
            return false;
        }
        return true;
    }
    bool finish(std::string& error) override {
        int status = sf_close(file_);
        file_ = nullptr;
        if (status != 0) {
            error = sf_error_number(status);
            return false;
        }
        return true;
    }

private:
    SNDFILE* file_ = nullptr;
    SF_VIRTUAL_IO io_{};
    sf_count_t written_ = 0;
};

}  // namespace

bool containerForPath(const std::string& path, Container& container) {
    if (path == "-" || endsWith(path, ".raw")) {
        container = Container::Raw;
    } else if (endsWith(path, ".wav")) {
        container = Container::Wav;
    } else if (endsWith(path, ".flac")) {
        container = Container::Flac;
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

const char* pendingTemporaryPath() { return pendingPath; }

AudioWriter::~AudioWriter() { abandon(); }

void AudioWriter::abandon() {
    if (committed_) return;
    if (fd_ >= 0 && !temporaryPath_.empty()) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        pendingPath[0] = '\0';
    }
}

std::unique_ptr<AudioWriter> AudioWriter::open(const OutputTarget& target, std::string& error) {
    std::unique_ptr<AudioWriter> writer;
    SndfileWriter* sndfile = nullptr;
    if (target.container == Container::Raw && target.format == SampleFormat::F32) {
        writer.reset(new RawFloatWriter);
    } else {
        sndfile = new SndfileWriter;
        writer.reset(sndfile);
    }
    writer->target_ = target;

    if (target.path == "-") {
        writer->fd_ = STDOUT_FILENO;
    } else {
        struct stat existing {};
        if (!target.force && lstat(target.path.c_str(), &existing) == 0) {
            error = "already exists (use --force to replace it)";
            return nullptr;
        }
        size_t slash = target.path.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : target.path.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
        std::string pattern = folder + "." + base + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        writer->fd_ = fd;
        writer->temporaryPath_ = name.data();
        setPending(writer->temporaryPath_);
    }
    if (sndfile != nullptr && !sndfile->start(error)) return nullptr;
    return writer;
}

bool AudioWriter::write(const float* frames, size_t count, std::string& error) {
    return count == 0 || writeFrames(frames, count, error);
}

bool AudioWriter::commit(std::string& error) {
    if (!finish(error)) return false;
    if (temporaryPath_.empty()) return true;  // standard output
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
    pendingPath[0] = '\0';
    return true;
}

}  // namespace tramuxm_cli
