// A module file as the tool sees it: its bytes, the texts that the reader
// passes over (module, tracker, instrument and sample names, the sample bit
// depth in the file), and the Song that the core library reads from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module/xm_reader.h"

namespace tramuxm_cli {

// The whole file, or false with a reason such as "No such file or directory".
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

struct SampleText {
    std::string name;
    int bitsInFile = 8;  // 8 or 16, as the sample header gives it
};

struct InstrumentText {
    std::string name;
    std::vector<SampleText> samples;
};

struct ModuleText {
    std::string name;
    std::string tracker;
    int version = 0;  // e.g. 0x0104
    std::vector<InstrumentText> instruments;
};

// Walks the file's layout as the reader does and collects the texts. Every read
// is bounds-checked: whatever lies beyond the end of the file reads as empty.
ModuleText readModuleText(const std::vector<uint8_t>& bytes);

// A text field of the file: trailing spaces and zeros removed, bytes outside
// printable ASCII shown as '?'.
std::string cleanText(const uint8_t* text, size_t size);

struct SongDeleter {
    void operator()(Song* song) const;
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Reads the module at path into a Song through a host stand-in "File" stream.
// Null on failure, with the reason in error (the reader's refusal text, or why
// the file could not be opened).
SongPtr loadSong(const std::string& path, std::string& error);

}  // namespace tramuxm_cli
