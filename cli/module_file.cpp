#include "cli/module_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "standin/host.h"

namespace tramuxm_cli {

std::string cleanText(const char* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = uint8_t(text[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? char(c) : (c == 0 ? ' ' : '?'));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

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
