#include "cli/output_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <strings.h>
#include <vector>

#include "cli/plugin_player.h"
#include "cli/shared_library.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

namespace {

// The case of letters is ignored, and the text must be longer than the suffix: "a.WAV" matches
// ".wav", while a path of just ".wav" does not, as 4 is not more than 4.
bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Frames of two floats as the format's little-endian samples, left first:
// with swapped set, the floats of each frame come right first. The bytes written.
size_t convertFrames(const float* frames, size_t count, SampleFormat format, bool swapped, uint8_t* out) {
    const int code = format == SampleFormat::S16 ? TRAMUXM_FORMAT_S16
                     : format == SampleFormat::S24 ? TRAMUXM_FORMAT_S24
                                                   : TRAMUXM_FORMAT_F32;
    const int64_t bytes = tramuxm_convert_frames(frames, int64_t(count), code, swapped ? TRAMUXM_CONVERT_SWAP : 0, out);
    return bytes > 0 ? size_t(bytes) : 0;
}

// The peak and the clipped samples of `count` floats `stride` apart. Full
// scale is 1.0: the integer conversion keeps -1.0, and takes 1.0 and beyond,
// below -1.0 and NaN to its limits. Magnitudes compare as the bits of the
// floats without their sign, in runs of a fixed length that the compiler
// turns into vector code.
constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kMinusOne = 0xBF800000u;
constexpr size_t kRun = 64;

inline uint32_t bitsAt(const float* samples, size_t i) {
    uint32_t bits;
    std::memcpy(&bits, &samples[i], 4);
    return bits;
}

template <size_t Stride, size_t Count>
uint32_t runPeak(const float* samples, uint32_t peak) {
    for (size_t i = 0; i < Count; ++i) peak = std::max(peak, bitsAt(samples, i * Stride) & kMagnitude);
    return peak;
}

template <size_t Stride, size_t Count>
uint32_t runClipped(const float* samples) {
    uint32_t clipped = 0;
    for (size_t i = 0; i < Count; ++i) {
        const uint32_t bits = bitsAt(samples, i * Stride);
        clipped += uint32_t((bits & kMagnitude) >= kOne) ^ uint32_t(bits == kMinusOne);
    }
    return clipped;
}

template <size_t Stride>
void measureClipping(const float* samples, size_t count, Clipping& clipping) {
    uint32_t peak = 0;
    std::memcpy(&peak, &clipping.peak, 4);
    int64_t clipped = 0;
    size_t i = 0;
    // Only a run that reaches full scale is counted through.
    for (; i + kRun <= count; i += kRun) {
        const uint32_t runMost = runPeak<Stride, kRun>(samples + i * Stride, 0);
        if (runMost >= kOne) clipped += runClipped<Stride, kRun>(samples + i * Stride);
        peak = std::max(peak, runMost);
    }
    for (; i < count; ++i) {
        peak = std::max(peak, bitsAt(samples, i * Stride) & kMagnitude);
        clipped += runClipped<Stride, 1>(samples + i * Stride);
    }
    std::memcpy(&clipping.peak, &peak, 4);
    clipping.samples += clipped;
}

// Raw samples: the frames converted into a buffer of about 64 KiB that goes
// out in one write when full, and at the end.
class RawWriter : public AudioWriter {
protected:
    bool writeFrames(float* block, size_t count, bool leftFirst, bool clear, std::string& error) override {
        if (target_.channels == 1) return writeMono(block, count, leftFirst, clear, error);
        const bool swapped = !leftFirst;
        const size_t capacity = kBufferBytes / frameBytes();
        if (buffer_.empty()) buffer_.resize(capacity * frameBytes());
        while (count > 0) {
            const size_t take = std::min(count, capacity - buffered_);
            uint8_t* out = buffer_.data() + buffered_ * frameBytes();
            convertFrames(block, take, target_.format, swapped, out);
            if (clear) std::fill(block, block + 2 * take, 0.0f);
            buffered_ += take;
            block += 2 * take;
            count -= take;
            if (buffered_ == capacity && !flush(error)) return false;
        }
        return true;
    }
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
    // As large as the file's own buffer, so that a full one goes out without a copy.
    static constexpr size_t kBufferBytes = 256 * 1024;

    // One sample a frame: the left one of the frames converted as stereo.
    bool writeMono(float* block, size_t count, bool leftFirst, bool clear, std::string& error) {
        const size_t capacity = kBufferBytes / frameBytes();
        if (buffer_.empty()) buffer_.resize(capacity * frameBytes());
        const size_t sampleBytes = frameBytes();
        const float* frames = block;
        size_t left = count;
        while (left > 0) {
            const size_t take = std::min(left, capacity - buffered_);
            stereo_.resize(2 * sampleBytes * take);
            convertFrames(frames, take, target_.format, !leftFirst, stereo_.data());
            uint8_t* out = buffer_.data() + buffered_ * sampleBytes;
            for (size_t i = 0; i < take; ++i) std::memcpy(out + i * sampleBytes, &stereo_[2 * sampleBytes * i], sampleBytes);
            buffered_ += take;
            frames += 2 * take;
            left -= take;
            if (buffered_ == capacity && !flush(error)) return false;
        }
        if (clear) std::fill(block, block + 2 * count, 0.0f);
        return true;
    }

    size_t frameBytes() const {
        const size_t channels = size_t(target_.channels);
        switch (target_.format) {
            case SampleFormat::S16: return 2 * channels;
            case SampleFormat::S24: return 3 * channels;
            case SampleFormat::F32: return 4 * channels;
        }
        return 4 * channels;
    }
    bool flush(std::string& error) {
        if (buffered_ > 0 && !file_.write(buffer_.data(), buffered_ * frameBytes())) {
            error = file_.failure();
            return false;
        }
        buffered_ = 0;
        return true;
    }

    std::vector<uint8_t> buffer_;
    size_t buffered_ = 0;  // frames in buffer_
    std::vector<uint8_t> stereo_;  // mono output's frames converted as stereo
};

// The few libsndfile functions the writer uses, loaded on first use, so
// that rendering raw samples needs no libsndfile at all.
struct Sndfile {
    decltype(&sf_open_virtual) openVirtual;
    decltype(&sf_strerror) strerror;
    decltype(&sf_error_number) errorNumber;
    decltype(&sf_command) command;
    decltype(&sf_writef_float) writefFloat;
    decltype(&sf_writef_short) writefShort;
    decltype(&sf_close) close;
    decltype(&sf_format_check) formatCheck;
};

const Sndfile* loadSndfile(std::string& error) {
    return loadFunctionsOnce<Sndfile>("libsndfile.so.1", "libsndfile", [](SharedLibrary& library, Sndfile& api) {
        library.find(api.openVirtual, "sf_open_virtual");
        library.find(api.strerror, "sf_strerror");
        library.find(api.errorNumber, "sf_error_number");
        library.find(api.command, "sf_command");
        library.find(api.writefFloat, "sf_writef_float");
        library.find(api.writefShort, "sf_writef_short");
        library.find(api.close, "sf_close");
        library.find(api.formatCheck, "sf_format_check");
    }, error);
}

// libsndfile writes through these into the OutputFile, so that every write
// is checked and its failure keeps the system's reason: libsndfile's own
// file layer loses errno, and some of its encoders ignore a failed write.
sf_count_t virtualLength(void* file) { return static_cast<OutputFile*>(file)->length(); }
sf_count_t virtualSeek(sf_count_t offset, int whence, void* file) {
    return static_cast<OutputFile*>(file)->seek(offset, whence);
}
sf_count_t virtualRead(void* data, sf_count_t count, void* file) {
    return count <= 0 ? 0 : static_cast<OutputFile*>(file)->read(data, size_t(count));
}
sf_count_t virtualWrite(const void* data, sf_count_t count, void* file) {
    return count <= 0 || static_cast<OutputFile*>(file)->write(data, size_t(count)) ? count : 0;
}
sf_count_t virtualTell(void* file) { return static_cast<OutputFile*>(file)->tell(); }

SF_VIRTUAL_IO virtualIo = {virtualLength, virtualSeek, virtualRead, virtualWrite, virtualTell};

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
    ~SndfileWriter() override {
        if (sound_ != nullptr) sf_->close(sound_);
    }

    bool start(std::string& error) {
        sf_ = loadSndfile(error);
        if (sf_ == nullptr) return false;
        SF_INFO info{};
        info.samplerate = target_.rate;
        info.channels = target_.channels;
        info.format = sndfileFormat(target_);
        const std::string cannot = std::string("this libsndfile cannot write ") + containerName(target_.container);
        if (!sf_->formatCheck(&info)) {
            error = cannot + " files";
            return false;
        }
        sound_ = sf_->openVirtual(&virtualIo, SFM_WRITE, &info, &file_);
        if (sound_ == nullptr) {
            error = file_.failed()                     ? file_.failure()
                    : isCompressed(target_.container) ? cannot + ": " + sf_->strerror(nullptr)
                                                      : std::string(sf_->strerror(nullptr));
            return false;
        }
        sf_->command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (isCompressed(target_.container)) {
            if (target_.container == Container::Mp3) {
                int mode = SF_BITRATE_MODE_VARIABLE;
                sf_->command(sound_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            }
            // libsndfile's MP3 encoder refuses a quality of exactly 0: the
            // lowest it takes is as small.
            double quality = target_.container == Container::Mp3 ? std::max(target_.quality, 0.001) : target_.quality;
            if (sf_->command(sound_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality) != SF_TRUE) {
                char text[32];
                std::snprintf(text, sizeof text, "%g", target_.quality);
                error = cannot + " at quality " + text;
                return false;
            }
        }
        return true;
    }

protected:
    bool writeFrames(float* block, size_t count, bool leftFirst, bool clear, std::string& error) override {
        // FLAC takes floats to integers its own way: it keeps the float path.
        if (target_.container == Container::Wav && target_.format == SampleFormat::S16 && target_.channels == 2) {
            return writeShorts(block, count, leftFirst, clear, error);
        }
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
        sf_count_t done = sf_->writefFloat(sound_, frames, sf_count_t(count));
        if (clear) std::fill(block, block + 2 * count, 0.0f);
        return checked(done == sf_count_t(count), error);
    }
    bool writeShorts(float* block, size_t count, bool leftFirst, bool clear, std::string& error) {
        // The library's 16-bit conversion, which is libsndfile's for WAV with
        // clipping: the same samples as its own float path, at less cost.
        shorts_.resize(2 * count);
        convertFrames(block, count, SampleFormat::S16, !leftFirst, reinterpret_cast<uint8_t*>(shorts_.data()));
        if (clear) std::fill(block, block + 2 * count, 0.0f);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        // The conversion writes little-endian bytes; libsndfile takes shorts.
        for (int16_t& sample : shorts_) sample = int16_t(uint16_t(sample) << 8 | uint16_t(sample) >> 8);
#endif
        return checked(sf_->writefShort(sound_, shorts_.data(), sf_count_t(count)) == sf_count_t(count), error);
    }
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
        return checked(sf_->writefShort(sound_, shorts_.data(), sf_count_t(frames)) == sf_count_t(frames), error);
    }
    bool finish(std::string& error) override {
        const int status = sf_->close(sound_);
        sound_ = nullptr;
        if (file_.failed()) {
            error = file_.failure();
            return false;
        }
        if (status != 0) {
            error = encoderReason(sf_->errorNumber(status));
            return false;
        }
        return true;
    }

private:
    // A write is good only when libsndfile took every frame and nothing
    // failed below it (an encoder may go on after a failed write).
    bool checked(bool taken, std::string& error) {
        if (file_.failed()) {
            error = file_.failure();
            return false;
        }
        if (!taken) {
            error = encoderReason(sf_->strerror(sound_));
            return false;
        }
        return true;
    }
    // libsndfile's text for a failure of its own, never "No Error.".
    std::string encoderReason(const char* text) const {
        const std::string reason = text != nullptr ? text : "";
        if (reason.empty() || reason == "No Error.") {
            return std::string("the ") + containerName(target_.container) + " encoder failed";
        }
        return reason;
    }

    const Sndfile* sf_ = nullptr;
    SNDFILE* sound_ = nullptr;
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

// From the encoders' own recommendations for music, as libsndfile maps its
// quality: Vorbis quality 3, the reference encoder's default; Opus 128 kbps,
// its figure for stereo music (libsndfile asks 12 + 496 x quality kbps);
// MP3 VBR near LAME's V2. Over the corpus: 96, 129 and 167 kbps (README).
double defaultQuality(Container container) {
    switch (container) {
        case Container::Ogg: return 0.3;
        case Container::Opus: return 0.234;
        case Container::Mp3: return 0.8;
        default: return 0.0;
    }
}

// silent[i] is 1 when the first `Judged` of the `Size` bytes of frame i are zeros.
template <size_t Size, size_t Judged>
void markZeroFrames(const uint8_t* bytes, size_t count, uint8_t* silent) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t any = 0;
        for (size_t b = 0; b < Judged; ++b) any |= bytes[i * Size + b];
        silent[i] = any == 0;
    }
}

void judgeSilence(const OutputTarget& target, const float* frames, size_t count, std::vector<uint8_t>& bytes,
                  std::vector<uint8_t>& silent) {
    // The compressed formats judge by what 16-bit samples would be.
    const SampleFormat format = isCompressed(target.container) ? SampleFormat::S16 : target.format;
    bytes.resize(8 * count);
    silent.resize(count);
    convertFrames(frames, count, format, false, bytes.data());
    const bool mono = target.channels == 1;
    switch (format) {
        case SampleFormat::S16:
            return mono ? markZeroFrames<4, 2>(bytes.data(), count, silent.data())
                        : markZeroFrames<4, 4>(bytes.data(), count, silent.data());
        case SampleFormat::S24:
            return mono ? markZeroFrames<6, 3>(bytes.data(), count, silent.data())
                        : markZeroFrames<6, 6>(bytes.data(), count, silent.data());
        case SampleFormat::F32:
            return mono ? markZeroFrames<8, 4>(bytes.data(), count, silent.data())
                        : markZeroFrames<8, 8>(bytes.data(), count, silent.data());
    }
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::abandon() { file_.abandon(); }

std::unique_ptr<AudioWriter> AudioWriter::open(const OutputTarget& target, std::string& error) {
    std::unique_ptr<AudioWriter> writer;
    SndfileWriter* sndfile = nullptr;
    if (target.container == Container::Raw) {
        writer.reset(new RawWriter);
    } else {
        sndfile = new SndfileWriter;
        writer.reset(sndfile);
    }
    writer->target_ = target;
    if (target.path == "-") {
        writer->file_.useStandardOutput();
    } else if (!writer->file_.create(target.path, target.force, error)) {
        return nullptr;
    }
    if (sndfile != nullptr && !sndfile->start(error)) return nullptr;
    return writer;
}

bool AudioWriter::writeBlock(float* block, size_t count, bool leftFirst, bool clear, std::string& error) {
    if (count == 0) return true;
    if (target_.format != SampleFormat::F32 && !isCompressed(target_.container)) {
        if (target_.channels == 1) {
            measureClipping<2>(block + (leftFirst ? 0 : 1), count, clipping_);
        } else {
            measureClipping<1>(block, 2 * count, clipping_);
        }
    }
    return writeFrames(block, count, leftFirst, clear, error);
}

bool AudioWriter::complete(std::string& error) {
    if (!finish(error)) return false;
    return file_.complete(error);
}

}  // namespace tramuxm_cli
