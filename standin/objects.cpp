// The host's own plain objects: script strings, float arrays, argument words.
#include <cstring>

#include "standin/host.h"

namespace standin {

// bufferSize and length both count the closing zero, so "abc" gives 4 in each. Null or oversized
// text yields a string object without characters, not a null pointer.
KYR_String* makeString(const char* text) {
    KYR_String* string = new KYR_String;
    if (text == nullptr) return string;
    size_t size = std::strlen(text) + 1;
    if (size > 0x00FFFFFFu) return string;  // beyond what bufferSize can tell
    char* chars = new char[size];
    std::memcpy(chars, text, size);
    string->chars = chars;
    string->bufferSize = static_cast<uint32_t>(size);
    string->length = static_cast<uint32_t>(size);
    return string;
}

// ---------------------------------------------------------------------------
// FloatArray

namespace {
constexpr unsigned ELEMENT_FLOAT = 2;
}

FloatArray::FloatArray(unsigned width) : elements(width, 0.0f) { classId = KYR_CLASS_FLOAT_ARRAY; }

const char* FloatArray::kyrClassName() { return "FloatArray"; }

KYR_Object* FloatArray::kyrNewObject() { return new FloatArray(0); }

// Rows are laid end to end in one vector: width 4 and height 2 give 8 elements, and
// kyrArrayGetWidth then reports 8. The product is taken in 64 bits, since 65536 by 65536 would
// wrap to 0 in 32. The limit keeps the byte count of the floats within 32 bits. A refused size
// leaves the old elements in place, an accepted one zeroes them all.
unsigned FloatArray::kyrArrayAlloc(unsigned width, unsigned height, unsigned, unsigned) {
    uint64_t count = static_cast<uint64_t>(width) * (height == 0 ? 1 : height);
    if (count > 0x3FFFFFFFu) return 0;
    elements.assign(static_cast<size_t>(count), 0.0f);
    return 1;
}

// Unlike kyrArrayAlloc this keeps the elements that still fit and zeroes only the added ones; a
// width over the limit is ignored.
void FloatArray::kyrArraySetWidth(unsigned width) {
    if (width <= 0x3FFFFFFFu) elements.resize(width, 0.0f);
}

// Integers are converted to float; a value of another type leaves the element as it was.
void FloatArray::kyrArraySet(unsigned index, KYR_Value* value) {
    if (value == nullptr || index >= elements.size()) return;
    if (value->type == KYR_VALUE_FLOAT)
        elements[index] = value->value.f;
    else if (value->type == KYR_VALUE_INT)
        elements[index] = static_cast<float>(value->value.i);
}

void FloatArray::kyrArrayGet(unsigned index, KYR_Value* value) {
    if (value == nullptr) return;
    if (index < elements.size())
        value->initFloat(elements[index]);
    else
        value->initVoid();
}

unsigned FloatArray::kyrArrayGetWidth() { return static_cast<unsigned>(elements.size()); }
unsigned FloatArray::kyrArrayGetHeight() { return 1; }
unsigned FloatArray::kyrArrayGetElementType() { return ELEMENT_FLOAT; }
unsigned FloatArray::kyrArrayGetElementByteSize() { return sizeof(float); }
unsigned FloatArray::kyrArrayGetStride() { return static_cast<unsigned>(elements.size() * sizeof(float)); }
void* FloatArray::kyrArrayGetPointer() { return elements.empty() ? nullptr : elements.data(); }

// ---------------------------------------------------------------------------
// Argument words

KYR_ArgWord intArgument(int value) {
    KYR_ArgWord word;
    // Clears the whole word first, so bytes that the value does not cover read as zero.
    std::memset(&word, 0, sizeof word);
    word.i = value;
    return word;
}

KYR_ArgWord floatArgument(float value) {
    KYR_ArgWord word;
    std::memset(&word, 0, sizeof word);
    word.f = value;
    return word;
}

KYR_ArgWord objectArgument(KYR_Object* object) {
    KYR_ArgWord word;
    word.object = object;
    return word;
}

}  // namespace standin
