// KYR_String: an 8-bit text that owns its buffer (allocated with new char[])
// or borrows one, with a cached hash key and a stream layout of its own.
#include <cstring>

#include "host/kyr.h"

namespace {
constexpr uint32_t KEY_UNSET = 0xFFFFFFFFu;
constexpr uint32_t OWNED_SIZE_MASK = 0x00FFFFFFu;
constexpr uint32_t MAX_SERIALIZED_LENGTH = 65535;
}  // namespace

KYR_String::KYR_String()
    : bufferSize(0), length(0), key(KEY_UNSET), chars(nullptr), hostData(0), owners(nullptr) {
    classId = KYR_CLASS_STRING;
}

// A copy points to the same characters. When the source owns them, both now
// hold the buffer and the shared count says when the last one lets go.
KYR_String::KYR_String(const KYR_String& other)
    : KYR_Object(other),
      bufferSize(other.bufferSize),
      length(other.length),
      key(other.key),
      chars(other.chars),
      hostData(other.hostData),
      owners(nullptr) {
    if (chars != nullptr && (bufferSize & OWNED_SIZE_MASK) != 0) {
        if (other.owners == nullptr) other.owners = new uint32_t(1);
        ++*other.owners;
        owners = other.owners;
    }
}

KYR_String& KYR_String::operator=(const KYR_String& other) {
    if (this == &other) return *this;
    uint32_t* shared = nullptr;
    if (other.chars != nullptr && (other.bufferSize & OWNED_SIZE_MASK) != 0) {
        if (other.owners == nullptr) other.owners = new uint32_t(1);
        shared = other.owners;
        ++*shared;  // before letting go of our own: the two may be the same buffer
    }
    free();
    KYR_Object::operator=(other);
    bufferSize = other.bufferSize;
    length = other.length;
    key = other.key;
    chars = other.chars;
    hostData = other.hostData;
    owners = shared;
    return *this;
}

KYR_String::~KYR_String() { free(); }

void KYR_String::free() {
    if (chars == nullptr) return;
    if ((bufferSize & OWNED_SIZE_MASK) != 0) {
        if (owners == nullptr) {
            delete[] chars;
        } else if (--*owners == 0) {
            delete owners;
            delete[] chars;
        }
    }
    owners = nullptr;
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
