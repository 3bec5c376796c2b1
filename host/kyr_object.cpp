// Base behaviour of the host object model: every operation that a class does
// not override answers with the defaults below.
#include <cstring>

#include "host/kyr.h"

// ---------------------------------------------------------------------------
// KYR_Value, KYR_ValueS

KYR_Value::KYR_Value() { type = KYR_VALUE_VOID; }

KYR_Value::~KYR_Value() {}  // a value never owns anything by itself

// The ownership flag is copied along with the pointer, so the original and the copy both claim the
// object. Call unsetFast on one of them only; on both, the object would be deleted twice.
KYR_Value::KYR_Value(const KYR_Value& other)
    : value(other.value), deleteFlag(other.deleteFlag), type(other.type) {}

// The pointer held before is overwritten, not released. A target that owns its object needs
// unsetFast first.
KYR_Value& KYR_Value::operator=(const KYR_Value& other) {
    value = other.value;
    deleteFlag = other.deleteFlag;
    type = other.type;
    return *this;
}

void KYR_Value::initVoid() {
    // Clears the whole pointer-sized word, not just one member of the union. On a 64-bit target an
    // int or float fills 4 of the 8 bytes, and without this step the rest would keep part of an
    // earlier pointer. initInt and initFloat do the same.
    std::memset(&value, 0, sizeof value);
    deleteFlag = 0;
    type = KYR_VALUE_VOID;
}

void KYR_Value::initInt(int v) {
    std::memset(&value, 0, sizeof value);
    value.i = v;
    deleteFlag = 0;
    type = KYR_VALUE_INT;
}

void KYR_Value::initFloat(float v) {
    std::memset(&value, 0, sizeof value);
    value.f = v;
    deleteFlag = 0;
    type = KYR_VALUE_FLOAT;
}

void KYR_Value::initObject(KYR_Object* object, unsigned flag) {
    value.object = object;
    // Only the low 16 bits of the flag survive: 1 stays 1, but 0x10000 becomes 0 and the value
    // would not own its object. Pass small flags.
    deleteFlag = static_cast<uint16_t>(flag);
    type = KYR_VALUE_OBJECT;
}

void KYR_Value::initString(KYR_String* string, unsigned flag) {
    value.string = string;
    deleteFlag = static_cast<uint16_t>(flag);
    type = KYR_VALUE_STRING;
}

// Since the fields stay as they are, a second call would delete the same object again. Initialise
// or assign the value before it is released another time.
void KYR_Value::unsetFast() {
    // Objects and strings only; the fields keep their contents.
    if (type > KYR_VALUE_FLOAT && deleteFlag != 0 && value.object != nullptr) {
        // Strings are deleted through the object member too. KYR_Object is the only base of
        // KYR_String, so both pointers hold the same address, and the virtual destructor runs the
        // string's own clean-up.
        delete value.object;
    }
}

// Copies ownership flag and pointer as they are, and releases nothing that the target held.
KYR_ValueS& KYR_ValueS::operator=(const KYR_ValueS& other) {
    value = other.value;
    deleteFlag = other.deleteFlag;
    type = other.type;
    return *this;
}

// ---------------------------------------------------------------------------
// KYR_Object

namespace {
// Operator codes that the defaults understand.
enum OperatorCode : int {
    // The codes from OP_ASSIGN to OP_DIV, and OP_INIT, are sent by the kyrOperator... wrappers
    // below. The base kyrOperator has no case for them, so they do nothing until a class overrides
    // it.
    OP_ASSIGN = 0,
    OP_ADD = 1,
    OP_SUB = 2,
    OP_MUL = 3,
    OP_DIV = 4,
    OP_DESERIALIZE = 6,
    OP_SAME = 8,
    OP_NOT_SAME = 9,
    OP_INIT = 23,
};

// Goes by the class id and not by the C++ type, so it works only on objects whose classId has been
// set; the KYR_Object constructor leaves that field alone. Null is not a stream.
bool isStream(const KYR_Object* object) {
    return object != nullptr &&
           (object->classId == KYR_CLASS_FILE_STREAM || object->classId == KYR_CLASS_MEMORY_STREAM);
}

// Goes through the virtual kyrOperator, so a class that overrides that one method gets all the
// wrappers built on this. The temporary starts as void with its other fields unset; if the
// operator leaves it so, unsetFast stops at the type test and never reads them.
void runOperator(KYR_Object* self, int code, KYR_Object* other) {
    KYR_Value temporary;
    self->kyrOperator(code, other, &temporary);
    temporary.unsetFast();  // deletes an object the operator left in it to be owned
}
}  // namespace

KYR_Object::KYR_Object() {}  // classId is the host's to set
KYR_Object::KYR_Object(const KYR_Object& other) : classId(other.classId) {}
KYR_Object& KYR_Object::operator=(const KYR_Object& other) {
    classId = other.classId;
    return *this;
}
KYR_Object::~KYR_Object() {}

const char* KYR_Object::kyrClassName() { return "Object"; }
KYR_Object* KYR_Object::kyrNewObject() { return nullptr; }
unsigned KYR_Object::kyrCopy(KYR_Object*) { return 0; }
unsigned KYR_Object::kyrEquals(KYR_Object* other) { return other == this ? 1 : 0; }
unsigned KYR_Object::kyrCalcSize() { return 8; }
void KYR_Object::kyrToString(KYR_String*) {}
// The output is zeroed even though the result 0 reports no number, so a caller that ignores the
// result still reads a defined value. A null output is accepted in all three overloads.
unsigned KYR_Object::kyrScan(double* out) {
    if (out != nullptr) *out = 0.0;
    return 0;
}
unsigned KYR_Object::kyrScan(float* out) {
    if (out != nullptr) *out = 0.0f;
    return 0;
}
unsigned KYR_Object::kyrScan(int* out) {
    if (out != nullptr) *out = 0;
    return 0;
}

// The result may be null and is tested in each case that writes it. Codes without a case leave it
// untouched, so the caller has to initialise it beforehand.
void KYR_Object::kyrOperator(int code, KYR_Object* other, KYR_Value* result) {
    switch (code) {
    case OP_DESERIALIZE:
        // Anything but a file or memory stream is ignored silently, and the outcome of
        // kyrDeserialize is dropped: the caller of the operator cannot tell whether anything was
        // read.
        if (isStream(other)) kyrDeserialize(other, 1);
        break;
    case OP_SAME:
        if (result != nullptr) result->initInt(other == this ? 1 : 0);
        break;
    case OP_NOT_SAME:
        if (result != nullptr) result->initInt(other == this ? 0 : 1);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
        // These codes answer with an int 0 instead of falling to the default, which would leave
        // the result as the caller passed it.
        if (result != nullptr) result->initInt(0);
        break;
    default:
        break;
    }
}

void KYR_Object::kyrOperatorInit(KYR_Object* other) { runOperator(this, OP_INIT, other); }
void KYR_Object::kyrOperatorAssign(KYR_Object* other) { runOperator(this, OP_ASSIGN, other); }
void KYR_Object::kyrOperatorAdd(KYR_Object* other) { runOperator(this, OP_ADD, other); }
void KYR_Object::kyrOperatorSub(KYR_Object* other) { runOperator(this, OP_SUB, other); }
void KYR_Object::kyrOperatorMul(KYR_Object* other) { runOperator(this, OP_MUL, other); }
void KYR_Object::kyrOperatorDiv(KYR_Object* other) { runOperator(this, OP_DIV, other); }
// Clamp and wrap have two operands where kyrOperator carries one. They bypass runOperator, so a
// class that overrides only kyrOperator does not gain them.
void KYR_Object::kyrOperatorClamp(KYR_Object*, KYR_Object*) {}
void KYR_Object::kyrOperatorWrap(KYR_Object*, KYR_Object*) {}

KYR_Iterator* KYR_Object::kyrGetIterator() { return nullptr; }
__KYR_CommandList* KYR_Object::kyrGetCommandList() { return nullptr; }
void KYR_Object::kyrRegisterSignal(unsigned, void*) {}
void KYR_Object::kyrGetConstantStringList(KYR_String*) {}
void KYR_Object::kyrGetSignalStringList(KYR_String*) {}

void KYR_Object::kyrSerializeClassName(KYR_Object* stream) {
    if (stream == nullptr) return;
    KYR_String name;
    // kyrClassName is virtual, so a derived class writes its own name here, the same name that
    // kyrCanDeserializeClass compares with. The cast is needed because visit takes a plain char
    // pointer.
    name.visit(const_cast<char*>(kyrClassName()));
    name.KYR_String::kyrSerialize(stream, 0);  // the string's own layout, not this object's
}

void KYR_Object::kyrSerialize(KYR_Object*, unsigned) {}
unsigned KYR_Object::kyrDeserialize(KYR_Object*, unsigned) { return 0; }

// Together these defaults make any object look like an array of no elements: both dimensions are 0
// and the pointer is null. Callers must check the size before they use the pointer.
KYR_Object* KYR_Object::kyrArrayNew() { return nullptr; }
unsigned KYR_Object::kyrArrayAlloc(unsigned, unsigned, unsigned, unsigned) { return 0; }
void KYR_Object::kyrArraySetWidth(unsigned) {}
void KYR_Object::kyrArraySet(unsigned, KYR_Value*) {}
void KYR_Object::kyrArrayGet(unsigned, KYR_Value*) {}
unsigned KYR_Object::kyrArrayGetWidth() { return 0; }
unsigned KYR_Object::kyrArrayGetHeight() { return 0; }
unsigned KYR_Object::kyrArrayGetElementType() { return 0; }
unsigned KYR_Object::kyrArrayGetElementByteSize() { return 0; }
unsigned KYR_Object::kyrArrayGetStride() { return 0; }
void* KYR_Object::kyrArrayGetPointer() { return nullptr; }
void KYR_Object::kyrArrayCopySize(KYR_Object*) {}

void KYR_Object::kyrHashGet(KYR_String*, KYR_Value*) {}
void KYR_Object::kyrHashSet(KYR_String*, KYR_Value*) {}

char* KYR_Object::kyrPropertyClassName() { return nullptr; }
unsigned KYR_Object::kyrPropertyGetNum() { return 0; }
unsigned KYR_Object::kyrPropertyGetAccessKeyByIndex(unsigned) { return 0; }
unsigned KYR_Object::kyrPropertyGetAccessKeyByName(char*) { return 0; }
char* KYR_Object::kyrPropertyGetName(unsigned) { return nullptr; }
unsigned KYR_Object::kyrPropertyGetType(unsigned) { return 0; }
void KYR_Object::kyrPropertyGet(unsigned, KYR_Value*) {}
void KYR_Object::kyrPropertySet(unsigned, KYR_Value*) {}

void KYR_Object::kyrBind() {}
void KYR_Object::kyrUnbind() {}

int KYR_Object::kyrStreamGetErrorCode() { return -858993460; }  // every byte 0xCC
void KYR_Object::kyrStreamGetErrorStringByCode(int, KYR_Value*) {}
unsigned KYR_Object::kyrStreamGetByteOrder() { return 0; }
void KYR_Object::kyrStreamSetByteOrder(unsigned) {}
void KYR_Object::kyrStreamSeek(int, unsigned) {}
unsigned KYR_Object::kyrStreamGetOffset() { return 0; }
void KYR_Object::kyrStreamSetOffset(unsigned) {}
unsigned KYR_Object::kyrStreamGetSize() { return 0; }
// Reports the end at once. The default reads deliver nothing, so a loop that reads until the end
// would otherwise never stop on an object that is no stream.
unsigned KYR_Object::kyrStreamEOF() { return 1; }
int KYR_Object::kyrStreamRead(unsigned char*, unsigned) { return 0; }
unsigned char KYR_Object::kyrStreamReadI8() { return 0; }
unsigned short KYR_Object::kyrStreamReadI16() { return 0; }
unsigned KYR_Object::kyrStreamReadI32() { return 0; }
float KYR_Object::kyrStreamReadF32() { return 0.0f; }
void KYR_Object::kyrStreamReadObject(KYR_Object*) {}
int KYR_Object::kyrStreamReadString(KYR_String*, unsigned) { return 0; }
int KYR_Object::kyrStreamReadBuffer(KYR_Buffer*, unsigned, unsigned, unsigned) { return 0; }
int KYR_Object::kyrStreamWrite(unsigned char*, unsigned) { return 0; }
void KYR_Object::kyrStreamWriteI8(unsigned char) {}
void KYR_Object::kyrStreamWriteI16(unsigned short) {}
void KYR_Object::kyrStreamWriteI32(int) {}
void KYR_Object::kyrStreamWriteF32(float) {}
void KYR_Object::kyrStreamWriteObject(KYR_Object*) {}
int KYR_Object::kyrStreamWriteString(KYR_String*, unsigned, unsigned) { return 0; }
int KYR_Object::kyrStreamWriteBuffer(KYR_Buffer*, unsigned, unsigned) { return 0; }
unsigned KYR_Object::kyrStreamOpenLogic(char*) { return 0; }
unsigned KYR_Object::kyrStreamOpenLocal(char*, unsigned) { return 0; }
void KYR_Object::kyrStreamClose() {}

KYR_Object* KYR_Object::kyrNew() {
    KYR_Object* object = kyrNewObject();
    // Runs on the new object with this one as the source, and arrives at kyrOperator as code 23.
    // The base ignores that code, so a class must override kyrOperator or kyrOperatorInit for any
    // state to carry over.
    if (object != nullptr) object->kyrOperatorInit(this);
    return object;
}

unsigned KYR_Object::kyrCanDeserializeClass(KYR_Object* stream) {
    if (stream == nullptr) return 0;
    KYR_String name;
    stream->kyrStreamReadString(&name, 64);
    // compare answers non-zero for equal texts, unlike strcmp. On a match the stream stays behind
    // the name, ready for the object's own data.
    if (name.compare(const_cast<char*>(kyrClassName())) != 0) return 1;
    // length counts the terminating zero, so after reading "Object" the stream moves back 7 bytes
    // from its current offset (mode 1). The cast comes before the minus because length is
    // unsigned.
    stream->kyrStreamSeek(-static_cast<int>(name.length), 1);
    return 0;
}

// ---------------------------------------------------------------------------
// KYR_Buffer: a one-row array of bytes.

KYR_Buffer::KYR_Buffer() {}
// Copies the pointer, not the bytes: both buffers then show the same memory, which must outlive
// them both.
KYR_Buffer::KYR_Buffer(const KYR_Buffer& other)
    : KYR_Object(other), size(other.size), hostData(other.hostData), buffer(other.buffer) {}
KYR_Buffer& KYR_Buffer::operator=(const KYR_Buffer& other) {
    KYR_Object::operator=(other);
    size = other.size;
    hostData = other.hostData;
    buffer = other.buffer;
    return *this;
}
KYR_Buffer::~KYR_Buffer() {}  // the bytes belong to whoever set them

void KYR_Buffer::kyrArraySet(unsigned, KYR_Value*) {}
// Single elements cannot be read or written this way; the bytes are reached through
// kyrArrayGetPointer, with kyrArrayGetWidth as their count.
void KYR_Buffer::kyrArrayGet(unsigned, KYR_Value* value) {
    if (value != nullptr) value->initVoid();
}
unsigned KYR_Buffer::kyrArrayGetWidth() { return size; }
unsigned KYR_Buffer::kyrArrayGetHeight() { return 1; }
unsigned KYR_Buffer::kyrArrayGetElementType() { return 1; }
unsigned KYR_Buffer::kyrArrayGetElementByteSize() { return 1; }
unsigned KYR_Buffer::kyrArrayGetStride() { return 0; }
void* KYR_Buffer::kyrArrayGetPointer() { return buffer; }

// ---------------------------------------------------------------------------
// KYR_Event

KYR_Event::KYR_Event() { classId = KYR_CLASS_EVENT; }
// The class id comes from the other event through the base copy, not from KYR_CLASS_EVENT as in
// the default constructor.
KYR_Event::KYR_Event(const KYR_Event& other) : KYR_Object(other), hostData(other.hostData), text(other.text) {}
KYR_Event& KYR_Event::operator=(const KYR_Event& other) {
    KYR_Object::operator=(other);
    hostData = other.hostData;
    text = other.text;
    return *this;
}
KYR_Event::~KYR_Event() {}  // text is destroyed as a member

// ---------------------------------------------------------------------------
// KYR_Iterator

KYR_Iterator::KYR_Iterator() {}
KYR_Iterator::KYR_Iterator(const KYR_Iterator& other) : hostData(other.hostData) {}
KYR_Iterator& KYR_Iterator::operator=(const KYR_Iterator& other) {
    hostData = other.hostData;
    return *this;
}
KYR_Iterator::~KYR_Iterator() {}
KYR_Value KYR_Iterator::getNext() {
    KYR_Value value;
    // The constructor sets the type only; without this the returned copy would carry an unset word
    // and flag.
    value.initVoid();
    return value;
}
void KYR_Iterator::begin() {}
void KYR_Iterator::end() {}

// ---------------------------------------------------------------------------
// KYR_Command, __KYR_CommandList

KYR_Command::KYR_Command() {}
// Two bits per argument leave room for four in this byte. For example, 13 (binary 1101) means an
// int first (01), then an object (11). resultType is not set here, so the derived command has to
// fill it in.
KYR_Command::KYR_Command(unsigned char types) { argumentTypes = types; }
KYR_Command::KYR_Command(const KYR_Command& other)
    : argumentTypes(other.argumentTypes), resultType(other.resultType) {}
KYR_Command& KYR_Command::operator=(const KYR_Command& other) {
    argumentTypes = other.argumentTypes;
    resultType = other.resultType;
    return *this;
}
KYR_Command::~KYR_Command() {}
void KYR_Command::exec(KYR_Object*, _kyrmemptr, KYR_Value*) {}
void KYR_Command::exec(KYR_Object*, _kyrmemptr) {}
char* KYR_Command::getName() {
    // Static, so the pointer stays valid after the return. All commands without a name of their
    // own share this one byte, so callers must not write to it.
    static char empty[1] = {0};
    return empty;
}

__KYR_CommandList& __KYR_CommandList::operator=(const __KYR_CommandList& other) {
    // Copies all 64 slots, also those beyond count. Only pointers are copied, so both lists then
    // name the same command objects. The test avoids a memcpy onto itself, which the language does
    // not allow.
    if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    return *this;
}

// ---------------------------------------------------------------------------
// KYR_Host: the base answers every service with nothing.

KYR_Host::KYR_Host() {}
// Copies the data bytes alone; the virtual table pointer is set by construction and stays that of
// the new object's class.
KYR_Host::KYR_Host(const KYR_Host& other) { std::memcpy(hostData, other.hostData, sizeof hostData); }
KYR_Host& KYR_Host::operator=(const KYR_Host& other) {
    if (this != &other) std::memcpy(hostData, other.hostData, sizeof hostData);
    return *this;
}
KYR_Host::~KYR_Host() {}
// KYR_Init hands this result on to its caller, and 0 is also what it returns when it has no host,
// template or command list.
unsigned KYR_Host::kyrRegisterClass(KYR_Object*, unsigned, __KYR_CommandList*) { return 0; }
KYR_Object* KYR_Host::kyrNew(char*) { return nullptr; }
void KYR_Host::kyrDelete(KYR_Object*) {}
void KYR_Host::kyrPrint(char*) {}
void KYR_Host::kyrSendUserEvent(KYR_Object*) {}
unsigned KYR_Host::kyrEvalFunction(void*, unsigned, KYR_Value*) { return 0; }
void* KYR_Host::kyrFindFunction(char*) { return nullptr; }
unsigned KYR_Host::kyrGetDebugLevel() { return 0; }
KYR_Object* KYR_Host::kyrNewByID(unsigned) { return nullptr; }
unsigned KYR_Host::kyrRunning() { return 0; }
