// The modules that the command line names: files as given, folders searched
// recursively for modules (by their content: the XM signature), and
// archives (.zip, .gz, .bz2, .xz, also .tar.*) read through libarchive,
// which is loaded only when an archive is met. Each module carries the
// parts of its name that output templates use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tramuxm_cli {

struct ModuleInput {
    std::string shown;   // in messages and progress: "music/a.xm", "pack.zip/inner/a.xm"
    std::string file;    // on disk: the module, or the archive that holds it
    std::string member;  // the path inside the archive; empty for a plain file
    bool packed = false; // file is an archive (a member, or one compressed module)
    std::string dir;     // {dir}: the folder relative to the folder given (or the common folder of the files given)
    std::string name;    // {name}: the file name without its extension
};

// A module given by its path alone (as play and info took files before).
ModuleInput plainInput(const std::string& path);

// True when path names a folder (or a link to one).
bool isFolder(const std::string& path);

// True when path's extension names an archive that libarchive reads.
bool isArchivePath(const std::string& path);

// The modules of the paths given, in order (a folder's and an archive's
// sorted by path). A path that does not exist, a folder or an archive
// without modules, or an archive that cannot be read give a line in
// problems ("music: no modules in it") and no module.
std::vector<ModuleInput> collectInputs(const std::vector<std::string>& paths, std::vector<std::string>& problems);

// The bytes of a module (decompressed for a member or a compressed file),
// or with a limit its first `limit` bytes at least (all of a shorter one).
// False with the reason.
bool readInput(const ModuleInput& input, std::vector<uint8_t>& bytes, std::string& error,
               int64_t limit = INT64_MAX);

}  // namespace tramuxm_cli
