// The script host's object model, as host and plug-in share it.
//
// Every object that crosses between host and plug-in derives from KYR_Object
// and answers all of its virtual operations; the slot order of the virtual
// operations is the order in which they are declared here, and both the host
// and the plug-in are compiled from this header. Members are exported from
// the plug-in under their own names (KYR_EXPORT).
#pragma once

#include <cstdint>

#define KYR_EXPORT __attribute__((visibility("default")))

class KYR_Object;
class KYR_String;
class KYR_Buffer;
class KYR_Iterator;
class KYR_Command;
struct __KYR_CommandList;

// Class ids that the host gives its own classes.
enum KYR_ClassId : uint32_t {
    KYR_CLASS_STRING = 3,
    KYR_CLASS_EVENT = 5,
    KYR_CLASS_FLOAT_ARRAY = 7,
    KYR_CLASS_FILE_STREAM = 17,
    KYR_CLASS_MEMORY_STREAM = 18,
};

// Value types of KYR_Value::type.
enum KYR_ValueType : uint16_t {
    KYR_VALUE_VOID = 0,
    KYR_VALUE_INT = 1,
    KYR_VALUE_FLOAT = 2,
    KYR_VALUE_OBJECT = 3,
    KYR_VALUE_STRING = 4,
};

// A tagged value: an int, a float, an object or a string.
class KYR_EXPORT KYR_Value {
public:
    union Word {
        int32_t i;
        float f;
        KYR_Object* object;
        KYR_String* string;
    };
    Word value;
    uint16_t deleteFlag;  // non-zero: the value owns the object it points to
    uint16_t type;        // KYR_ValueType

    KYR_Value();
    ~KYR_Value();
    KYR_Value(const KYR_Value& other);
    KYR_Value& operator=(const KYR_Value& other);

    void initVoid();
    void initInt(int value);
    void initFloat(float value);
    void initObject(KYR_Object* object, unsigned deleteFlag);
    void initString(KYR_String* string, unsigned deleteFlag);
    // Deletes the object or string it points to when it owns it. Fields stay.
    void unsetFast();
};

// Same layout as KYR_Value; only a word-wise assignment.
class KYR_EXPORT KYR_ValueS {
public:
    KYR_Value::Word value;
    uint16_t deleteFlag;
    uint16_t type;

    KYR_ValueS& operator=(const KYR_ValueS& other);
};

// One argument word of a command call: pointer-sized.
union KYR_ArgWord {
    int32_t i;
    float f;
    KYR_Object* object;
    void* pointer;
};

// Points to the argument words of a command call, first argument first.
union _kyrmemptr {
    KYR_ArgWord* words;
    void* pointer;
};

class KYR_EXPORT KYR_Object {
public:
    uint32_t classId;

    KYR_Object();
    KYR_Object(const KYR_Object& other);
    KYR_Object& operator=(const KYR_Object& other);

    /*  0 */ virtual ~KYR_Object();
    /*  1 */ virtual const char* kyrClassName();
    /*  2 */ virtual KYR_Object* kyrNewObject();
    /*  3 */ virtual unsigned kyrCopy(KYR_Object* other);
    /*  4 */ virtual unsigned kyrEquals(KYR_Object* other);
    /*  5 */ virtual unsigned kyrCalcSize();
    /*  6 */ virtual void kyrToString(KYR_String* out);
    /*  7 */ virtual unsigned kyrScan(double* out);
    /*  8 */ virtual unsigned kyrScan(float* out);
    /*  9 */ virtual unsigned kyrScan(int* out);
    /* 10 */ virtual void kyrOperator(int code, KYR_Object* other, KYR_Value* result);
    /* 11 */ virtual void kyrOperatorInit(KYR_Object* other);
    /* 12 */ virtual void kyrOperatorAssign(KYR_Object* other);
    /* 13 */ virtual void kyrOperatorAdd(KYR_Object* other);
    /* 14 */ virtual void kyrOperatorSub(KYR_Object* other);
    /* 15 */ virtual void kyrOperatorMul(KYR_Object* other);
    /* 16 */ virtual void kyrOperatorDiv(KYR_Object* other);
    /* 17 */ virtual void kyrOperatorClamp(KYR_Object* low, KYR_Object* high);
    /* 18 */ virtual void kyrOperatorWrap(KYR_Object* low, KYR_Object* high);
    /* 19 */ virtual KYR_Iterator* kyrGetIterator();
    /* 20 */ virtual __KYR_CommandList* kyrGetCommandList();
    /* 21 */ virtual void kyrRegisterSignal(unsigned signal, void* handler);
    /* 22 */ virtual void kyrGetConstantStringList(KYR_String* out);
    /* 23 */ virtual void kyrGetSignalStringList(KYR_String* out);
    /* 24 */ virtual void kyrSerializeClassName(KYR_Object* stream);
    /* 25 */ virtual void kyrSerialize(KYR_Object* stream, unsigned withClassName);
    /* 26 */ virtual unsigned kyrDeserialize(KYR_Object* stream, unsigned withClassName);
    /* 27 */ virtual KYR_Object* kyrArrayNew();
    /* 28 */ virtual unsigned kyrArrayAlloc(unsigned width, unsigned height, unsigned elementType, unsigned flags);
    /* 29 */ virtual void kyrArraySetWidth(unsigned width);
    /* 30 */ virtual void kyrArraySet(unsigned index, KYR_Value* value);
    /* 31 */ virtual void kyrArrayGet(unsigned index, KYR_Value* value);
    /* 32 */ virtual unsigned kyrArrayGetWidth();
    /* 33 */ virtual unsigned kyrArrayGetHeight();
    /* 34 */ virtual unsigned kyrArrayGetElementType();
    /* 35 */ virtual unsigned kyrArrayGetElementByteSize();
    /* 36 */ virtual unsigned kyrArrayGetStride();
    /* 37 */ virtual void* kyrArrayGetPointer();
    /* 38 */ virtual void kyrArrayCopySize(KYR_Object* other);
    /* 39 */ virtual void kyrHashGet(KYR_String* key, KYR_Value* value);
    /* 40 */ virtual void kyrHashSet(KYR_String* key, KYR_Value* value);
    /* 41 */ virtual char* kyrPropertyClassName();
    /* 42 */ virtual unsigned kyrPropertyGetNum();
    /* 43 */ virtual unsigned kyrPropertyGetAccessKeyByIndex(unsigned index);
    /* 44 */ virtual unsigned kyrPropertyGetAccessKeyByName(char* name);
    /* 45 */ virtual char* kyrPropertyGetName(unsigned index);
    /* 46 */ virtual unsigned kyrPropertyGetType(unsigned index);
    /* 47 */ virtual void kyrPropertyGet(unsigned key, KYR_Value* value);
    /* 48 */ virtual void kyrPropertySet(unsigned key, KYR_Value* value);
    /* 49 */ virtual void kyrBind();
    /* 50 */ virtual void kyrUnbind();
    /* 51 */ virtual int kyrStreamGetErrorCode();
    /* 52 */ virtual void kyrStreamGetErrorStringByCode(int code, KYR_Value* out);
    /* 53 */ virtual unsigned kyrStreamGetByteOrder();
    /* 54 */ virtual void kyrStreamSetByteOrder(unsigned order);
    /* 55 */ virtual void kyrStreamSeek(int offset, unsigned mode);  // mode 0: from start, 1: from current
    /* 56 */ virtual unsigned kyrStreamGetOffset();
    /* 57 */ virtual void kyrStreamSetOffset(unsigned offset);
    /* 58 */ virtual unsigned kyrStreamGetSize();
    /* 59 */ virtual unsigned kyrStreamEOF();
    /* 60 */ virtual int kyrStreamRead(unsigned char* buffer, unsigned count);  // bytes delivered
    /* 61 */ virtual unsigned char kyrStreamReadI8();
    /* 62 */ virtual unsigned short kyrStreamReadI16();
    /* 63 */ virtual unsigned kyrStreamReadI32();
    /* 64 */ virtual float kyrStreamReadF32();
    /* 65 */ virtual void kyrStreamReadObject(KYR_Object* object);
    /* 66 */ virtual int kyrStreamReadString(KYR_String* out, unsigned maxLength);
    /* 67 */ virtual int kyrStreamReadBuffer(KYR_Buffer* out, unsigned offset, unsigned count, unsigned flags);
    /* 68 */ virtual int kyrStreamWrite(unsigned char* buffer, unsigned count);
    /* 69 */ virtual void kyrStreamWriteI8(unsigned char value);
    /* 70 */ virtual void kyrStreamWriteI16(unsigned short value);
    /* 71 */ virtual void kyrStreamWriteI32(int value);
    /* 72 */ virtual void kyrStreamWriteF32(float value);
    /* 73 */ virtual void kyrStreamWriteObject(KYR_Object* object);
    /* 74 */ virtual int kyrStreamWriteString(KYR_String* string, unsigned offset, unsigned count);
    /* 75 */ virtual int kyrStreamWriteBuffer(KYR_Buffer* buffer, unsigned offset, unsigned count);
    /* 76 */ virtual unsigned kyrStreamOpenLogic(char* name);
    /* 77 */ virtual unsigned kyrStreamOpenLocal(char* path, unsigned flags);
    /* 78 */ virtual void kyrStreamClose();

    // A new object of this object's class, initialised from this one; null when
    // the class makes no objects.
    KYR_Object* kyrNew();
    // Reads a class name from the stream: 1 when it is this object's class
    // name; otherwise the stream is moved back and the result is 0.
    unsigned kyrCanDeserializeClass(KYR_Object* stream);
};

// An 8-bit text that owns its buffer or borrows one, with a cached hash key.
// An owned buffer is allocated with new char[] and released with delete[].
class KYR_EXPORT KYR_String : public KYR_Object {
public:
    uint32_t bufferSize;  // low 24 bits: size of the owned buffer; 0 when borrowed
    uint32_t length;      // characters including the terminating zero
    uint32_t key;         // sum() of the characters, all ones until computed
    char* chars;
    uint32_t hostData;
    // Nothing follows: the host allocates strings (and events, which embed
    // one) at exactly these fields and runs these members on them. Copies of
    // a string that owns its buffer share it; the count of strings sharing a
    // buffer is kept outside the record (kyr_string.cpp).

    KYR_String();
    KYR_String(const KYR_String& other);
    KYR_String& operator=(const KYR_String& other);
    ~KYR_String() override;

    void free();
    void visit(char* text);
    unsigned sum();
    void genKey();
    unsigned getKey();
    unsigned compare(KYR_String* other);
    unsigned compare(char* text);

    void kyrSerialize(KYR_Object* stream, unsigned withClassName) override;
    unsigned kyrDeserialize(KYR_Object* stream, unsigned withClassName) override;
};

// A byte buffer seen as a one-row array of bytes.
class KYR_EXPORT KYR_Buffer : public KYR_Object {
public:
    uint32_t size;
    uint32_t hostData;
    unsigned char* buffer;

    KYR_Buffer();
    KYR_Buffer(const KYR_Buffer& other);
    KYR_Buffer& operator=(const KYR_Buffer& other);
    ~KYR_Buffer() override;

    void kyrArraySet(unsigned index, KYR_Value* value) override;
    void kyrArrayGet(unsigned index, KYR_Value* value) override;
    unsigned kyrArrayGetWidth() override;
    unsigned kyrArrayGetHeight() override;
    unsigned kyrArrayGetElementType() override;
    unsigned kyrArrayGetElementByteSize() override;
    unsigned kyrArrayGetStride() override;
    void* kyrArrayGetPointer() override;
};

class KYR_EXPORT KYR_Event : public KYR_Object {
public:
    uint32_t hostData;
    KYR_String text;

    KYR_Event();
    KYR_Event(const KYR_Event& other);
    KYR_Event& operator=(const KYR_Event& other);
    ~KYR_Event() override;
};

class KYR_EXPORT KYR_Iterator {
public:
    uint32_t hostData;

    KYR_Iterator();
    KYR_Iterator(const KYR_Iterator& other);
    KYR_Iterator& operator=(const KYR_Iterator& other);

    virtual ~KYR_Iterator();
    virtual KYR_Value getNext();
    virtual void begin();
    virtual void end();
};

// A script command: two type words and an execute operation.
class KYR_EXPORT KYR_Command {
public:
    uint16_t argumentTypes;  // two bits per argument, first in the lowest: 1 int, 2 float, 3 object
    uint16_t resultType;     // 0 none, 1 int, 2 float; 4: whatever value the command sets

    KYR_Command();
    explicit KYR_Command(unsigned char argumentTypes);
    KYR_Command(const KYR_Command& other);
    KYR_Command& operator=(const KYR_Command& other);

    virtual ~KYR_Command();
    virtual void exec(KYR_Object* object, _kyrmemptr arguments, KYR_Value* result);
    virtual void exec(KYR_Object* object, _kyrmemptr arguments);
    virtual char* getName();
};

constexpr int KYR_MAX_COMMANDS = 64;

struct KYR_EXPORT __KYR_CommandList {
    uint32_t count;
    KYR_Command* commands[KYR_MAX_COMMANDS];

    __KYR_CommandList& operator=(const __KYR_CommandList& other);
};

// The host itself, as the plug-in sees it.
class KYR_EXPORT KYR_Host {
public:
    unsigned char hostData[16384];

    KYR_Host();
    KYR_Host(const KYR_Host& other);
    KYR_Host& operator=(const KYR_Host& other);

    /*  0 */ virtual ~KYR_Host();
    /*  1 */ virtual unsigned kyrRegisterClass(KYR_Object* templateObject, unsigned flags, __KYR_CommandList* commands);
    /*  2 */ virtual KYR_Object* kyrNew(char* className);
    /*  3 */ virtual void kyrDelete(KYR_Object* object);
    /*  4 */ virtual void kyrPrint(char* text);
    /*  5 */ virtual void kyrSendUserEvent(KYR_Object* event);
    /*  6 */ virtual unsigned kyrEvalFunction(void* function, unsigned argumentCount, KYR_Value* arguments);
    /*  7 */ virtual void* kyrFindFunction(char* name);
    /*  8 */ virtual unsigned kyrGetDebugLevel();
    /*  9 */ virtual KYR_Object* kyrNewByID(unsigned classId);
    /* 10 */ virtual unsigned kyrRunning();
};

// The plug-in's entry points.
extern "C" {
KYR_EXPORT unsigned KYR_Init(KYR_Host* host);
KYR_EXPORT void KYR_Exit();
}
