// The display form of a module's texts, which the library keeps as the
// file's bytes (module, tracker, instrument and sample names).
#pragma once

#include <cstddef>
#include <string>

namespace tramuxm_cli {

// A text field of the file as UTF-8: its bytes are in codePage (a zero
// reads as a space), trailing spaces removed.
std::string cleanText(const char* text, size_t size, int codePage);
// The same, in the code page of the tracker that the header names (its 20 bytes).
std::string moduleText(const char* text, size_t size, const char* tracker);

}  // namespace tramuxm_cli
