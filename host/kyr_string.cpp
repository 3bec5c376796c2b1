// KYR_String: an 8-bit text that owns its buffer (allocated with new char[])
// or borrows one, with a cached hash key and a stream layout of its own.
#include <cstring>
#include <new>

#include "host/kyr.h"
#include "host/kyr_layout.h"  // the layout checks, compiled into every build

namespace {
constexpr uint32_t KEY_UNSET = 0xFFFFFFFFu;
constexpr uint32_t OWNED_SIZE_MASK = 0x00FFFFFFu;
constexpr uint32_t MAX_SERIALIZED_LENGTH = 65535;

// Owned buffers that more than one string holds (copies share the buffer),
// with the number of strings holding each. Kept beside the strings, so that a
// string has exactly the host's fields; a buffer that one string holds alone
// has no entry. Plain data that starts empty: no static constructor.
struct SharedBuffer {
    const char* chars;
    uint32_t holders;
    SharedBuffer* next;
};
SharedBuffer* sharedBuffers = nullptr;

bool ownsBuffer(const KYR_String& string) {
    return string.chars != nullptr && (string.bufferSize & OWNED_SIZE_MASK) != 0;
}

// One more string holds the buffer. False when the count cannot be kept.
bool holdBuffer(const char* chars) {
    for (SharedBuffer* entry = sharedBuffers; entry != nullptr; entry = entry->next) {
        if (entry->chars == chars) {
            ++entry->holders;
            return true;
        }
    }
    SharedBuffer* entry = new (std::nothrow) SharedBuffer{chars, 2, sharedBuffers};
    if (entry == nullptr) return false;
    sharedBuffers = entry;
    return true;
}

// One string lets go of the buffer: true when it was the last to hold it.
bool letGoOfBuffer(const char* chars) {
    for (SharedBuffer** link = &sharedBuffers; *link != nullptr; link = &(*link)->next) {
        SharedBuffer* entry = *link;
        if (entry->chars != chars) continue;
        if (--entry->holders == 1) {
            *link = entry->next;
            delete entry;
        }
        return false;
    }
    return true;
}
}  // namespace

KYR_String::KYR_String() : bufferSize(0), length(0), key(KEY_UNSET), chars(nullptr), hostData(0) {
    classId = KYR_CLASS_STRING;
}

// A copy points to the same characters. When the source owns them, both now
// hold the buffer and the shared count says when the last one lets go. (Should
// the count not be kept, for want of memory, the copy borrows the characters.)
KYR_String::KYR_String(const KYR_String& other)
    : KYR_Object(other),
      bufferSize(other.bufferSize),
      length(other.length),
      key(other.key),
      chars(other.chars),
      hostData(other.hostData) {
    if (ownsBuffer(other) && !holdBuffer(chars)) bufferSize = 0;
}

KYR_String& KYR_String::operator=(const KYR_String& other) {
    if (this == &other) return *this;
    // Held before our own is let go: the two may be the same buffer.
    const bool held = ownsBuffer(other) && holdBuffer(other.chars);
    free();
    KYR_Object::operator=(other);
    bufferSize = ownsBuffer(other) && !held ? 0 : other.bufferSize;
    length = other.length;
    key = other.key;
    chars = other.chars;
    hostData = other.hostData;
    return *this;
}

KYR_String::~KYR_String() { free(); }

void KYR_String::free() {
    if (chars == nullptr) return;
    if ((bufferSize & OWNED_SIZE_MASK) != 0 && letGoOfBuffer(chars)) delete[] chars;
    chars = nullptr;
    length = 0;
    bufferSize = 0;
    key = KEY_UNSET;
}

void KYR_String::visit(char* text) {
    if (text == nullptr) return;
    free();
    bufferSize = 0;
    chars = text;
    length = static_cast<uint32_t>(std::strlen(text)) + 1;
    key = KEY_UNSET;
}

// Each character, XORed with the one before it, plus four times its index;
// the terminator takes part as the last character.
unsigned KYR_String::sum() {
    if (chars == nullptr) return 0;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(chars);
    uint32_t hash = 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        hash += (c ^ previous) + 4u * i;
        previous = c;
    }
    return hash;
}

void KYR_String::genKey() { key = sum(); }

unsigned KYR_String::getKey() {
    if (key == KEY_UNSET) genKey();
    return key;
}

unsigned KYR_String::compare(KYR_String* other) {
    if (other == nullptr) return 0;
    if (length != other->length) return 0;
    if (getKey() != other->getKey()) return 0;
    if (chars == nullptr || other->chars == nullptr) return 0;
    return std::memcmp(chars, other->chars, length) == 0 ? 1 : 0;
}

unsigned KYR_String::compare(char* text) {
    if (text == nullptr) return 0;
    if (text[0] == '\0') return 1;  // the empty text matches any string
    if (length == 0) return 1;      // and a string without characters any text
    if (std::strlen(text) + 1 != length) return 0;
    if (chars == nullptr) return 0;
    return std::memcmp(chars, text, length) == 0 ? 1 : 0;
}

// Layout: [class name characters and a zero] 32-bit length, then `length`
// characters, the terminator included.
void KYR_String::kyrSerialize(KYR_Object* stream, unsigned withClassName) {
    if (stream == nullptr) return;
    if (withClassName != 0) {
        KYR_String name;
        name.visit(const_cast<char*>(kyrClassName()));
        stream->kyrStreamWriteString(&name, 0, name.length);
    }
    stream->kyrStreamWriteI32(static_cast<int>(length));
    stream->kyrStreamWriteString(this, 0, length);
}

unsigned KYR_String::kyrDeserialize(KYR_Object* stream, unsigned withClassName) {
    if (stream == nullptr) return 0;
    if (withClassName != 0 && kyrCanDeserializeClass(stream) == 0) return 0;
    uint32_t count = stream->kyrStreamReadI32();
    if (count > MAX_SERIALIZED_LENGTH) return 0;
    stream->kyrStreamReadString(this, count);
    return 1;
}
