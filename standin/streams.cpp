// Host streams: bytes in memory behind the stream operations, a "File" that
// reads a whole file at opening, and a memory stream.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "standin/host.h"

namespace standin {

namespace {
// Offsets and sizes pass through the interface as 32-bit values, so seeks, writes and file loads
// stop here; offset_ itself is 64-bit, which leaves room for sums beyond the limit.
constexpr uint64_t MAX_OFFSET = UINT32_MAX;
constexpr unsigned MAX_STRING_BUFFER = 0x00FFFFFFu;  // what bufferSize can tell
constexpr uint32_t KEY_UNSET = 0xFFFFFFFFu;
}  // namespace

// ---------------------------------------------------------------------------
// ByteStream

ByteStream::ByteStream() {}
ByteStream::~ByteStream() {}

size_t ByteStream::available(size_t count) const {
    // A seek may have left the offset past the end, where the subtraction below would wrap. With
    // 10 bytes and offset 8, a count of 4 gives 2; at offset 12 it gives 0.
    if (offset_ >= data_.size()) return 0;
    size_t left = static_cast<size_t>(data_.size() - offset_);
    return count < left ? count : left;
}

size_t ByteStream::readBytes(unsigned char* buffer, size_t count) {
    size_t n = available(count);
    if (n > 0) std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
}

// Writes at the offset, growing the data (with zeros up to a far offset).
size_t ByteStream::writeBytes(const unsigned char* buffer, size_t count) {
    if (!isWritable() || buffer == nullptr || count == 0) return 0;
    // All or nothing: a write that would pass the limit stores no byte and leaves the offset
    // alone.
    if (offset_ + count > MAX_OFFSET) return 0;
    size_t end = static_cast<size_t>(offset_ + count);
    // Writing 2 bytes at offset 6 into 4 bytes of data gives end 8 and zeros at 4 and 5. A write
    // that ends inside the data overwrites without cutting off the rest.
    if (end > data_.size()) data_.resize(end, 0);
    std::memcpy(data_.data() + offset_, buffer, count);
    offset_ = end;
    return count;
}

void ByteStream::kyrStreamSeek(int offset, unsigned mode) {
    if (!open_) return;
    int64_t base;
    if (mode == 0)
        base = 0;
    else if (mode == 1)
        base = static_cast<int64_t>(offset_);
    else
        return;
    // 64-bit arithmetic keeps the sum from overflowing before it is clamped: from offset 10, a
    // step of -20 lands on 0.
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (static_cast<uint64_t>(target) > MAX_OFFSET) target = static_cast<int64_t>(MAX_OFFSET);
    offset_ = static_cast<uint64_t>(target);
}

unsigned ByteStream::kyrStreamGetOffset() { return open_ ? static_cast<unsigned>(offset_) : 0; }

void ByteStream::kyrStreamSetOffset(unsigned offset) {
    if (open_) offset_ = offset;
}

unsigned ByteStream::kyrStreamGetSize() { return open_ ? static_cast<unsigned>(data_.size()) : 0; }

unsigned ByteStream::kyrStreamEOF() { return !open_ || offset_ >= data_.size() ? 1 : 0; }

int ByteStream::kyrStreamGetErrorCode() { return open_ ? 0 : KYR_Object::kyrStreamGetErrorCode(); }

int ByteStream::kyrStreamRead(unsigned char* buffer, unsigned count) {
    if (!open_ || buffer == nullptr) return 0;
    return static_cast<int>(readBytes(buffer, count));
}

unsigned char ByteStream::kyrStreamReadI8() {
    unsigned char b[1] = {0};
    if (open_) readBytes(b, 1);
    return b[0];
}

unsigned short ByteStream::kyrStreamReadI16() {
    unsigned char b[2] = {0, 0};
    if (open_) readBytes(b, 2);
    return static_cast<unsigned short>(b[0] | (b[1] << 8));
}

unsigned ByteStream::kyrStreamReadI32() {
    unsigned char b[4] = {0, 0, 0, 0};
    if (open_) readBytes(b, 4);
    // Widened to unsigned before shifting, since an int shifted by 24 would overflow for a top
    // byte of 0x80 or more.
    return static_cast<unsigned>(b[0]) | (static_cast<unsigned>(b[1]) << 8) |
           (static_cast<unsigned>(b[2]) << 16) | (static_cast<unsigned>(b[3]) << 24);
}

float ByteStream::kyrStreamReadF32() {
    if (!open_) return 0.0f;
    unsigned bits = kyrStreamReadI32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ByteStream::kyrStreamReadObject(KYR_Object* object) {
    if (open_ && object != nullptr) object->kyrDeserialize(this, 1);
}

int ByteStream::kyrStreamReadString(KYR_String* out, unsigned maxLength) {
    if (!open_ || out == nullptr) return 0;
    if (maxLength > MAX_STRING_BUFFER) maxLength = MAX_STRING_BUFFER;
    size_t n = available(maxLength);
    const unsigned char* start = data_.data() + (n > 0 ? offset_ : 0);
    const void* zero = n > 0 ? std::memchr(start, 0, n) : nullptr;
    // The terminator is consumed too: "ab", a zero and "cd" give n = 3.
    if (zero != nullptr) n = static_cast<size_t>(static_cast<const unsigned char*>(zero) - start) + 1;
    out->free();
    if (n == 0) return 0;
    char* chars = new char[n];
    std::memcpy(chars, start, n);
    // Matters when no zero was found: "abcdef" read with maxLength 4 consumes four bytes and
    // yields "abc", the d being replaced by the terminator.
    chars[n - 1] = '\0';
    offset_ += n;
    out->chars = chars;
    out->bufferSize = static_cast<uint32_t>(n);
    out->length = static_cast<uint32_t>(n);
    out->key = KEY_UNSET;
    out->genKey();
    return static_cast<int>(n);
}

int ByteStream::kyrStreamReadBuffer(KYR_Buffer* out, unsigned offset, unsigned count, unsigned) {
    // offset is a place in out, not in the stream. Once it is known to be below size, size -
    // offset cannot wrap, whereas offset + count could: size 16, offset 12 and count 10 leave 4.
    if (!open_ || out == nullptr || out->buffer == nullptr || offset >= out->size) return 0;
    if (count > out->size - offset) count = out->size - offset;
    return static_cast<int>(readBytes(out->buffer + offset, count));
}

int ByteStream::kyrStreamWrite(unsigned char* buffer, unsigned count) {
    return static_cast<int>(writeBytes(buffer, count));
}

void ByteStream::kyrStreamWriteI8(unsigned char value) { writeBytes(&value, 1); }

void ByteStream::kyrStreamWriteI16(unsigned short value) {
    unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    writeBytes(b, 2);
}

void ByteStream::kyrStreamWriteI32(int value) {
    // Shifting the unsigned form gives the same bytes for negative values on any machine: -2 is
    // written as FE FF FF FF.
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    writeBytes(b, 4);
}

void ByteStream::kyrStreamWriteF32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    kyrStreamWriteI32(static_cast<int>(bits));
}

void ByteStream::kyrStreamWriteObject(KYR_Object* object) {
    if (isWritable() && object != nullptr) object->kyrSerialize(this, 1);
}

int ByteStream::kyrStreamWriteString(KYR_String* string, unsigned offset, unsigned count) {
    if (!isWritable() || string == nullptr || string->chars == nullptr || offset >= string->length) return 0;
    // length counts the closing zero for strings made by kyrStreamReadString, so writing such a
    // string in full writes its terminator as well.
    if (count > string->length - offset) count = string->length - offset;
    return static_cast<int>(writeBytes(reinterpret_cast<unsigned char*>(string->chars) + offset, count));
}

int ByteStream::kyrStreamWriteBuffer(KYR_Buffer* buffer, unsigned offset, unsigned count) {
    if (!isWritable() || buffer == nullptr || buffer->buffer == nullptr || offset >= buffer->size) return 0;
    if (count > buffer->size - offset) count = buffer->size - offset;
    return static_cast<int>(writeBytes(buffer->buffer + offset, count));
}

// data_ is kept, so bytes() of a closed memory stream still shows what was written; FileStream
// drops it in its own override.
void ByteStream::kyrStreamClose() {
    open_ = false;
    writable_ = false;
    offset_ = 0;
}

// ---------------------------------------------------------------------------
// FileStream

namespace {
bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<unsigned char> data;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        // The size is only a hint for the allocation. The loop below reads until the data ends, so
        // a wrong or unavailable size does not cut it short.
        if (size > 0 && static_cast<uint64_t>(size) <= MAX_OFFSET) data.reserve(static_cast<size_t>(size));
        std::rewind(file);
    }
    unsigned char chunk[65536];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, file);
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > MAX_OFFSET) {
            ok = false;
            break;
        }
        // fread falls short only at the end or on an error, and ferror tells which. A file of
        // exactly 65536 bytes takes a second read of 0 bytes to finish.
        if (n < sizeof chunk) {
            ok = std::ferror(file) == 0;  // a folder, say, fails here
            break;
        }
    }
    std::fclose(file);
    if (ok) out = std::move(data);
    return ok;
}

// Looks at whole components, split at either slash on every platform: "a/../b" matches, "a..b/c"
// does not.
bool hasParentComponent(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool realPath(const std::string& path, std::string& out) {
#ifdef _WIN32
    char* resolved = ::_fullpath(nullptr, path.c_str(), 0);
#else
    // Given a null buffer, the call allocates the result, hence the free below. realpath also
    // needs the path to exist, so a missing file fails here.
    char* resolved = ::realpath(path.c_str(), nullptr);
#endif
    if (resolved == nullptr) return false;
    out = resolved;
    std::free(resolved);
    return true;
}
}  // namespace

FileStream::FileStream(std::string resourceRoot) : resourceRoot_(std::move(resourceRoot)) {
    classId = KYR_CLASS_FILE_STREAM;
}

// Writes out a file still open for writing; the base destructor could no longer reach this
// override.
FileStream::~FileStream() { FileStream::kyrStreamClose(); }

const char* FileStream::kyrClassName() { return "File"; }

bool FileStream::openPath(const std::string& path, unsigned flags) {
    // Finishes the previous file first, so a failed open leaves the stream closed. path must not
    // refer to path_, which this clears.
    kyrStreamClose();
    if ((flags & FILE_OPEN_WRITE) != 0) {
        FILE* file = std::fopen(path.c_str(), "wb");  // created now, written on close
        if (file == nullptr) return false;
        std::fclose(file);
        data_.clear();
        writable_ = true;
    } else {
        if (!readWholeFile(path, data_)) return false;
        writable_ = false;
    }
    path_ = path;
    offset_ = 0;
    open_ = true;
    return true;
}

unsigned FileStream::kyrStreamOpenLocal(char* path, unsigned flags) {
    if (path == nullptr || path[0] == '\0') return 0;
    return openPath(path, flags) ? 1 : 0;
}

unsigned FileStream::kyrStreamOpenLogic(char* name) {
    if (name == nullptr || name[0] == '\0' || resourceRoot_.empty()) return 0;
    std::string logic(name);
    if (logic[0] == '/' || logic[0] == '\\' || hasParentComponent(logic)) return 0;
    std::string root;
    std::string target;
    if (!realPath(resourceRoot_, root) || !realPath(root + "/" + logic, target)) return 0;
    // The character after the root must be a slash: for root "/data/res", "/data/res/a" passes but
    // "/data/res2/a" does not. A root of "/" already ends in one and needs its own test.
    bool inside = root == "/" ? target.size() > 1
                              : target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
                                    target[root.size()] == '/';
    if (!inside) return 0;
    return openPath(target, 0) ? 1 : 0;
}

void FileStream::kyrStreamClose() {
    // Needs path_ and data_, so it precedes the clearing below. The flags are reset by the base
    // close, so a second close writes nothing.
    if (open_ && writable_) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (file != nullptr) {
            if (!data_.empty()) std::fwrite(data_.data(), 1, data_.size(), file);
            std::fclose(file);
        }
    }
    ByteStream::kyrStreamClose();
    data_.clear();
    data_.shrink_to_fit();
    path_.clear();
}

// ---------------------------------------------------------------------------
// MemoryStream

MemoryStream::MemoryStream() {
    classId = KYR_CLASS_MEMORY_STREAM;
    open_ = true;
    writable_ = true;
}

// The offset stays 0, so writing without a seek overwrites the given bytes instead of appending to
// them.
MemoryStream::MemoryStream(std::vector<unsigned char> bytes) : MemoryStream() { data_ = std::move(bytes); }

MemoryStream::MemoryStream(const void* bytes, size_t size) : MemoryStream() {
    if (bytes != nullptr && size > 0) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        data_.assign(p, p + size);
    }
}

const char* MemoryStream::kyrClassName() { return "MemoryStream"; }

}  // namespace standin
