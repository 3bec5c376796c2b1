// A module file as the tool sees it: the Song that the core library reads
// from it, and the display form of the texts the Song keeps as the file's
// bytes (module, tracker, instrument and sample names).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "module/loader.h"

namespace tramuxm_cli {

// A text field of the file as UTF-8: its bytes are in codePage (a zero
// reads as a space), trailing spaces removed.
std::string cleanText(const char* text, size_t size, int codePage);
// The same, in the code page of the tracker that the header names (its 20 bytes).
std::string moduleText(const char* text, size_t size, const char* tracker);

struct SongDeleter {
    void operator()(Song* song) const;
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Reads the module at path into a Song through a host stand-in "File" stream.
// Null on failure, with the reason in error (the reader's refusal text, or why
// the file could not be opened).
SongPtr loadSong(const std::string& path, std::string& error);

}  // namespace tramuxm_cli
