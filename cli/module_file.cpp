/*
 * Checks a path, opens it as a stream and has loadModule build the Song, which the caller then
 * owns through a SongPtr that ends in songRelease. A step that fails sets error and gives null.
 * Separately, moduleText picks a code page and leaves the conversion of a fixed-size byte field to
 * cleanText.
 */
#include "cli/module_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "player/host_stream_source.h"
#include "standin/host.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

std::string cleanText(const char* text, size_t size, int codePage) {
    std::string bytes(text, size);
    for (char& c : bytes) {
        if (c == '\0') c = ' ';
    }
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    // Room for three bytes of UTF-8 per byte kept, plus one: 22 bytes get 67.
    std::string out(3 * bytes.size() + 1, '\0');
    const long length = tramuxm_text_to_utf8(bytes.data(), long(bytes.size()), codePage, out.data(), long(out.size()));
    out.resize(length > 0 ? size_t(length) : 0);
    return out;
}

std::string moduleText(const char* text, size_t size, const char* tracker) {
    return cleanText(text, size, tramuxm_code_page_of_tracker(tracker, 20));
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
        // The stream gives no reason, so a plain open of the same path is tried for its errno.
        FILE* probe = std::fopen(path.c_str(), "rb");
        error = probe == nullptr ? std::strerror(errno) : "cannot be read";
        if (probe != nullptr) std::fclose(probe);
        return nullptr;
    }
    HostStreamSource source(file);
    LoadStatus status = kLoadOk;
    SongPtr song(loadModule(source, &status));
    file.kyrStreamClose();
    if (!song) error = loadStatusText(status);
    return song;
}

}  // namespace tramuxm_cli
