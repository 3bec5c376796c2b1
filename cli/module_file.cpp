#include "cli/module_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "standin/host.h"

namespace tramuxm_cli {

namespace {

// Bounds-checked little-endian reads: past the end everything reads as 0.
class ByteView {
public:
    explicit ByteView(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    uint64_t size() const { return bytes_.size(); }
    uint8_t u8(uint64_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    uint16_t u16(uint64_t at) const { return uint16_t(u8(at) | (u8(at + 1) << 8)); }
    uint32_t u32(uint64_t at) const { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); }
    std::string text(uint64_t at, size_t size) const {
        if (at >= bytes_.size()) return {};
        size_t available = size_t(std::min<uint64_t>(size, bytes_.size() - at));
        return cleanText(bytes_.data() + at, available);
    }

private:
    const std::vector<uint8_t>& bytes_;
};

constexpr uint64_t kHeaderSizeOffset = 60;
constexpr uint64_t kPatternHeaderSize = 9;
constexpr uint64_t kSampleHeaderSize = 40;

// The end of one pattern's cells, unpacked the way the reader does: exactly
// rows x channels cells, whatever the packed size says.
uint64_t skipPattern(const ByteView& file, uint64_t at, unsigned channels) {
    unsigned rows = file.u16(at + 5);
    unsigned packedSize = file.u16(at + 7);
    at += kPatternHeaderSize;
    if (packedSize == 0) return at;
    if (rows == 0) return at + packedSize;  // read as 64 empty rows; its data is skipped
    uint64_t cells = uint64_t(rows) * channels;
    for (uint64_t i = 0; i < cells && at < file.size(); ++i) {
        uint8_t first = file.u8(at);
        if (first & 0x80) {
            at += 1 + __builtin_popcount(first & 0x1F);
        } else {
            at += 5;
        }
    }
    return at;
}

}  // namespace

std::string cleanText(const uint8_t* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = text[i];
        out.push_back(c >= 0x20 && c < 0x7F ? char(c) : (c == 0 ? ' ' : '?'));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    bool failed = std::ferror(file) != 0;
    int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = std::strerror(readErrno);
        return false;
    }
    return true;
}

ModuleText readModuleText(const std::vector<uint8_t>& bytes) {
    ByteView file(bytes);
    ModuleText module;
    module.name = file.text(17, 20);
    module.tracker = file.text(38, 20);
    module.version = file.u16(58);

    unsigned channels = file.u16(68);
    unsigned patterns = file.u16(70);
    int instruments = int16_t(file.u16(72));

    uint64_t at = kHeaderSizeOffset + file.u32(kHeaderSizeOffset);
    for (unsigned p = 0; p < patterns && at < file.size(); ++p) at = skipPattern(file, at, channels);

    for (int i = 0; i < instruments; ++i) {
        InstrumentText instrument;
        uint64_t start = at;
        uint32_t headerSize = file.u32(start);
        instrument.name = file.text(start + 4, 22);
        unsigned sampleCount = start < file.size() ? file.u16(start + 27) : 0;
        if (sampleCount > 16) sampleCount = 0;  // the reader refuses such a file
        uint64_t sampleHeaders = start + headerSize;
        uint64_t dataBytes = 0;
        for (unsigned s = 0; s < sampleCount; ++s) {
            uint64_t header = sampleHeaders + s * kSampleHeaderSize;
            SampleText sample;
            sample.name = file.text(header + 18, 22);
            sample.bitsInFile = (file.u8(header + 14) & 0x10) ? 16 : 8;
            dataBytes += file.u32(header);
            instrument.samples.push_back(sample);
        }
        at = sampleHeaders + (sampleCount > 0 ? sampleCount * kSampleHeaderSize + dataBytes : 0);
        module.instruments.push_back(std::move(instrument));
        if (start >= file.size()) break;  // the file ends: later instruments have no texts
    }
    return module;
}

}  // namespace tramuxm_cli

namespace tramuxm_cli {

void SongDeleter::operator()(Song* song) const { songRelease(song); }

SongPtr loadSong(const std::string& path, std::string& error) {
    // The open error of the stand-in is only 0; ask the system for the reason.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return nullptr;
    }
    standin::FileStream file;
    std::string localPath = path;
    if (file.kyrStreamOpenLocal(localPath.data(), 0) == 0) {
        FILE* probe = std::fopen(path.c_str(), "rb");
        error = probe == nullptr ? std::strerror(errno) : "cannot be read";
        if (probe != nullptr) std::fclose(probe);
        return nullptr;
    }
    XmLoadStatus status = kXmOk;
    SongPtr song(songCreate(false, &file, &status));
    file.kyrStreamClose();
    if (!song) error = xmLoadStatusText(status);
    return song;
}

}  // namespace tramuxm_cli
