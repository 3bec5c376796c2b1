/*
 * Turns the paths of a command line into ModuleInput entries and later fetches the bytes of one.
 * collectInputs sends folders to collectFolder, archives to collectArchive and other paths to
 * plainInput, and both collectors append to the same out and problems vectors. An entry holds
 * names, not data, so readInput opens the file again and, for a packed one, walks the archive
 * until it meets the stored member path. ArchiveReader needs its calls in order: open, then next,
 * then single or read for the entry reached.
 */
#include "cli/module_inputs.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/shared_library.h"

namespace tramuxm_cli {

namespace {

constexpr char kSignature[] = "Extended Module: ";
// The literal's terminating zero is not part of a module, so 18 - 1 = 17 bytes are compared.
constexpr size_t kSignatureBytes = sizeof kSignature - 1;
// No module comes near this: a larger member is not read (a bomb, or not a module).
constexpr int64_t kLargestModule = int64_t(512) << 20;

// The libarchive functions the reader uses, loaded when an archive is met.
struct Libarchive {
    // decltype takes the function's type from the libarchive header without linking to the
    // function itself.
    decltype(&archive_read_new) readNew;
    decltype(&archive_read_support_filter_all) supportFilterAll;
    decltype(&archive_read_support_format_all) supportFormatAll;
    decltype(&archive_read_support_format_raw) supportFormatRaw;
    decltype(&archive_read_open_filename) openFilename;
    decltype(&archive_read_next_header) nextHeader;
    decltype(&archive_read_data) readData;
    decltype(&archive_read_free) free;
    decltype(&archive_error_string) errorString;
    decltype(&archive_format) format;
    decltype(&archive_entry_pathname) entryPathname;
    decltype(&archive_entry_filetype) entryFiletype;
};

// A function added to Libarchive needs its own find line here. The compiler cannot compare the
// string with the field, so the two must be kept in step by hand. Null means failure, which
// ArchiveReader::open passes on.
const Libarchive* loadLibarchive(std::string& error) {
    return loadFunctionsOnce<Libarchive>("libarchive.so.13", "libarchive", [](SharedLibrary& library, Libarchive& api) {
        library.find(api.readNew, "archive_read_new");
        library.find(api.supportFilterAll, "archive_read_support_filter_all");
        library.find(api.supportFormatAll, "archive_read_support_format_all");
        library.find(api.supportFormatRaw, "archive_read_support_format_raw");
        library.find(api.openFilename, "archive_read_open_filename");
        library.find(api.nextHeader, "archive_read_next_header");
        library.find(api.readData, "archive_read_data");
        library.find(api.free, "archive_read_free");
        library.find(api.errorString, "archive_error_string");
        library.find(api.format, "archive_format");
        library.find(api.entryPathname, "archive_entry_pathname");
        library.find(api.entryFiletype, "archive_entry_filetype");
    }, error);
}

// Case is ignored, so "SONG.XM.GZ" ends with ".gz". The size test comes first because a suffix
// longer than the text would put the pointer before its start.
bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "music/a.xm" gives "music", and a bare "a.xm" gives an empty string, which joined() later leaves
// out.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Only the last extension comes off: "a.b.xm" gives "a.b". A name whose only dot comes first, such
// as ".xm", is kept whole so that it does not become empty.
std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The extensions of the archives that libarchive reads (no one of them ends
// another).
constexpr const char* kPackings[] = {".zip", ".gz", ".bz2", ".xz", ".tgz", ".tbz2", ".txz"};

// The compression's extension off, then the module's: "song.xm.gz" is "song".
std::string stemOf(const std::string& fileName) {
    std::string name = fileName;
    for (const char* packing : kPackings) {
        // The name must be longer than the extension, or a file called just ".gz" would be cut to
        // nothing. Such a name reaches the last return, which keeps it.
        if (endsWith(name, packing) && name.size() > std::strlen(packing)) {
            name.resize(name.size() - std::strlen(packing));
            if (endsWith(name, ".tar")) name.resize(name.size() - 4);
            // After a packing only ".xm" is removed, so "song.v2.zip" gives "song.v2";
            // withoutExtension alone would cut that to "song".
            return endsWith(name, ".xm") ? withoutExtension(name) : name;
        }
    }
    return withoutExtension(name);
}

// An empty part adds no slash, so a relative folder built up from "" never gains a leading one.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool startsWithSignature(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char head[kSignatureBytes];
    // A file shorter than 17 bytes fails the count before memcmp could look at unread bytes of
    // head.
    const bool matches = std::fread(head, 1, kSignatureBytes, file) == kSignatureBytes &&
                         std::memcmp(head, kSignature, kSignatureBytes) == 0;
    std::fclose(file);
    return matches;
}

// An open archive, freed with it.
class ArchiveReader {
public:
    ~ArchiveReader() {
        // archive_ is set only after api_ has loaded, so a non-null archive_ implies a usable
        // api_.
        if (archive_ != nullptr) api_->free(archive_);
    }
    bool open(const std::string& path, std::string& error) {
        api_ = loadLibarchive(error);
        if (api_ == nullptr) return false;
        archive_ = api_->readNew();
        if (archive_ == nullptr) {
            error = std::strerror(ENOMEM);
            return false;
        }
        api_->supportFilterAll(archive_);
        api_->supportFormatAll(archive_);
        // The raw format takes data that no other format recognizes. A gzipped module then appears
        // as one entry with the unpacked bytes, while a .tar.gz is still read as a tar, and
        // single() tells the two apart.
        api_->supportFormatRaw(archive_);
        if (api_->openFilename(archive_, path.c_str(), 65536) != ARCHIVE_OK) {
            error = reason();
            return false;
        }
        return true;
    }
    // The next regular file: its path. False at the end (error set when the archive is damaged).
    bool next(std::string& member, std::string& error) {
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = api_->nextHeader(archive_, &entry);
            if (status == ARCHIVE_EOF) return false;
            // A warning still delivers a usable entry, so only worse results end the walk. Setting
            // error is what lets callers tell damage from the plain end of the archive.
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                error = reason();
                return false;
            }
            const char* path = api_->entryPathname(entry);
            // Folders, links and entries without a readable path are passed over. Their data need
            // not be read, since the next header call skips what is left of an entry.
            if (path == nullptr || api_->entryFiletype(entry) != AE_IFREG) continue;
            member = path;
            return true;
        }
    }
    // One compressed file rather than an archive of several (known after the first next()).
    bool single() const { return api_->format(archive_) == ARCHIVE_FORMAT_RAW; }
    // Up to `limit` bytes of the current member.
    bool read(std::vector<uint8_t>& bytes, int64_t limit, std::string& error) {
        bytes.clear();
        uint8_t chunk[65536];
        for (;;) {
            const la_ssize_t got = api_->readData(archive_, chunk, sizeof chunk);
            if (got < 0) {
                error = reason();
                return false;
            }
            if (got == 0) return true;
            bytes.insert(bytes.end(), chunk, chunk + got);
            // The limit is tested after a whole chunk is added, so bytes may end up longer than
            // limit. With a limit of 17 a first chunk of up to 65536 bytes is kept, and callers
            // compare just the part they need.
            if (int64_t(bytes.size()) >= limit) return true;
        }
    }

private:
    std::string reason() const {
        const char* text = api_->errorString(archive_);
        return text != nullptr ? text : "cannot be read as an archive";
    }
    const Libarchive* api_ = nullptr;
    struct archive* archive_ = nullptr;
};

// The modules of an archive: its members that start with the signature, or
// the one module a compressed file holds. `dir` is the archive's folder for
// {dir}.
void collectArchive(const std::string& path, const std::string& dir, std::vector<ModuleInput>& out,
                    std::vector<std::string>& problems, bool reportEmpty) {
    ArchiveReader reader;
    std::string error;
    if (!reader.open(path, error)) {
        problems.push_back(path + ": " + error);
        return;
    }
    std::vector<ModuleInput> found;
    std::string member;
    while (reader.next(member, error)) {
        std::vector<uint8_t> head;
        if (!reader.read(head, int64_t(kSignatureBytes), error)) break;
        if (reader.single()) {
            // One compressed file: the module itself (its content is judged when it loads).
            ModuleInput input;
            input.shown = path;
            input.file = path;
            // member stays empty here, which tells readInput to take the first entry instead of
            // matching a path.
            input.packed = true;
            input.dir = dir;
            input.name = stemOf(baseName(path));
            found.push_back(input);
            break;
        }
        if (head.size() < kSignatureBytes || std::memcmp(head.data(), kSignature, kSignatureBytes) != 0) continue;
        ModuleInput input;
        input.shown = path + "/" + member;
        input.file = path;
        input.member = member;
        input.packed = true;
        // For "x/pack.zip" found under the folder "music", dir is "x". Its member "inner/a.xm"
        // then gets the dir "x/pack/inner" and the name "a", so modules from different archives
        // keep separate folders.
        input.dir = joined(joined(dir, stemOf(baseName(path))), folderOf(member));
        input.name = withoutExtension(baseName(member));
        found.push_back(input);
    }
    // found is copied to out only at the end, so an error partway through reports the archive once
    // and adds none of its modules.
    if (!error.empty()) {
        problems.push_back(path + ": " + error);
        return;
    }
    if (found.empty() && reportEmpty) problems.push_back(path + ": no modules in it");
    // Sorting found rather than out leaves the inputs collected earlier in their places. Members
    // with equal paths keep their order in the archive.
    std::stable_sort(found.begin(), found.end(),
                     [](const ModuleInput& a, const ModuleInput& b) { return a.member < b.member; });
    out.insert(out.end(), found.begin(), found.end());
}

// Every module under folder (relative path `relative` from the folder given).
void collectFolder(const std::string& folder, const std::string& relative, std::vector<ModuleInput>& out,
                   std::vector<std::string>& problems) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        problems.push_back(folder + ": " + std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    // readdir gives names in no set order; sorting them makes the list the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        struct stat info {};
        // Linked folders are not followed (they could loop); linked files are.
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            collectFolder(path, joined(relative, name), out, problems);
            continue;
        }
        // For a link, stat overwrites info with the target's data. A broken link or one to a
        // folder stops here, and the test below then sees the target's type.
        if (S_ISLNK(info.st_mode) && (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) continue;
        // Pipes, sockets and devices are left out before anything opens them; opening a pipe could
        // wait for a writer.
        if (!S_ISREG(info.st_mode)) continue;
        // Archives are chosen by extension and modules by content. The false argument means that
        // an archive without modules met during a search gives no problem line, though one that
        // cannot be read still does.
        if (isArchivePath(path)) {
            collectArchive(path, relative, out, problems, false);
        } else if (startsWithSignature(path)) {
            ModuleInput input;
            input.shown = path;
            input.file = path;
            input.dir = relative;
            input.name = withoutExtension(name);
            out.push_back(input);
        }
    }
}

// The longest folder that holds all the paths' folders ("" for the current one).
std::string commonFolder(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    std::string common = folderOf(paths[0]);
    for (const std::string& path : paths) {
        const std::string folder = folderOf(path);
        // The added slash makes whole folder names match. With "music/a/x.xm" and "music/ab/y.xm",
        // common starts as "music/a"; "music/ab" does not begin with "music/a/", so common shrinks
        // to "music". Each round drops one part, and the loop ends at the empty string at the
        // latest.
        while (!common.empty() && !(folder == common || folder.rfind(common + "/", 0) == 0)) {
            common = folderOf(common);
        }
    }
    return common;
}

}  // namespace

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isArchivePath(const std::string& path) {
    for (const char* packing : kPackings) {
        if (endsWith(path, packing)) return true;
    }
    return false;
}

ModuleInput plainInput(const std::string& path) {
    ModuleInput input;
    input.shown = path;
    input.file = path;
    // stemOf also takes off a packing, so a path such as "song.xm.gz" is still named "song".
    input.name = stemOf(baseName(path));
    return input;
}

std::vector<ModuleInput> collectInputs(const std::vector<std::string>& paths, std::vector<std::string>& problems) {
    // {dir} of a file given is its folder relative to the folder that all
    // the files given share.
    std::vector<std::string> files;
    // Folders given do not count towards the common folder, because their modules get a dir
    // relative to the folder itself.
    for (const std::string& path : paths) {
        if (!isFolder(path)) files.push_back(path);
    }
    const std::string common = commonFolder(files);
    auto relativeFolder = [&common](const std::string& path) {
        const std::string folder = folderOf(path);
        if (common.empty()) return folder;
        // With common "music", the folder "music/a" gives "a": the + 1 skips the slash. A file
        // lying in the common folder itself gives an empty dir, as does a single file given alone.
        return folder.size() > common.size() ? folder.substr(common.size() + 1) : std::string();
    };

    std::vector<ModuleInput> out;
    for (const std::string& path : paths) {
        if (isFolder(path)) {
            // Modules from archives inside the folder are also added to out, so comparing sizes
            // covers them too.
            const size_t before = out.size();
            collectFolder(path, "", out, problems);
            if (out.size() == before) problems.push_back(path + ": no modules in it");
            continue;
        }
        struct stat info {};
        // An archive path that does not exist falls through to the plain case, where the attempt
        // to load it gives the reason.
        if (isArchivePath(path) && ::stat(path.c_str(), &info) == 0) {
            collectArchive(path, relativeFolder(path), out, problems, true);
            continue;
        }
        // A file given is taken as a module whatever its name or content:
        // loading it says what is wrong with it.
        ModuleInput input = plainInput(path);
        input.dir = relativeFolder(path);
        out.push_back(input);
    }
    return out;
}

bool readInput(const ModuleInput& input, std::vector<uint8_t>& bytes, std::string& error, int64_t limit) {
    if (!input.packed) {
        FILE* file = std::fopen(input.file.c_str(), "rb");
        if (file == nullptr) {
            error = std::strerror(errno);
            return false;
        }
        bytes.clear();
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (int64_t(bytes.size()) >= limit) break;
        }
        // fread returns 0 both at the end and on an error, so only ferror can tell them apart. It
        // must be asked before fclose.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) error = "cannot be read";
        return !failed;
    }
    ArchiveReader reader;
    if (!reader.open(input.file, error)) return false;
    std::string member;
    while (reader.next(member, error)) {
        // An empty member accepts the first regular entry, the one that a single compressed file
        // has.
        if (!input.member.empty() && member != input.member) continue;
        // One byte above the cap is allowed through so that the next test can tell a module of
        // exactly 512 MiB, which is accepted, from a larger one. The cap applies to packed inputs,
        // where a small file can unpack to a huge one.
        if (!reader.read(bytes, std::min(limit, kLargestModule + 1), error)) return false;
        if (int64_t(bytes.size()) > kLargestModule) {
            error = "larger than any module (over 512 MiB unpacked)";
            return false;
        }
        return true;
    }
    // next() leaves error alone at the end of the archive, so an empty error here means that no
    // entry matched.
    if (error.empty()) error = "no longer in the archive";
    return false;
}

}  // namespace tramuxm_cli
