// The host object model's base behaviour: the slot layout both sides rely on,
// the default answer of every operation, the operator codes, kyrNew, and the
// values' ownership rule.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/kyr.h"

namespace {

// --- slot layout -----------------------------------------------------------

// Index of a virtual member function in its class's table (Itanium C++ ABI).
// The virtual destructor takes two entries, so the operation in slot s
// (counting the destructor as slot 0) sits at index s + 1.
template <typename F>
long tableIndex(F function) {
    // Mirrors how the ABI stores a pointer to a member function: a word for the function or its
    // table offset, then a word for the adjustment of the object pointer.
    struct Raw {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } raw;
    // A compiler with another representation must stop here, since the copy below would read
    // meaningless words.
    static_assert(sizeof(F) == sizeof(Raw), "Itanium member pointer");
    std::memcpy(&raw, &function, sizeof raw);
#if defined(__arm__) || defined(__aarch64__)
    // On ARM the lowest bit of a code address can mark Thumb code, so the ABI puts the "virtual"
    // mark into the lowest bit of the adjustment instead. The first word is then the plain byte
    // offset into the table.
    if ((raw.adj & 1) == 0) return -1;
    return static_cast<long>(raw.ptr / static_cast<ptrdiff_t>(sizeof(void*)));
#else
    // Elsewhere a virtual function is stored as its byte offset in the table plus 1. An even first
    // word is a plain address, so the function is not virtual and gets -1. With 8-byte pointers,
    // 17 gives (17 - 1) / 8 = index 2, which is slot 1.
    if ((raw.ptr & 1) == 0) return -1;
    return static_cast<long>((raw.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
#endif
}

// Takes off the second destructor entry. A function that is not virtual comes out as -2, which
// matches no expected slot. The expansion has no parentheses around it, so use it only as a whole
// argument or initialiser. Overloaded names need a cast to pick one signature and therefore call
// tableIndex directly.
#define SLOT(cls, fn) tableIndex(&cls::fn) - 1

// A caller built separately finds an operation by its table position alone, so inserting, removing
// or reordering a virtual function would make it call the wrong one. The rows are samples: an
// operation inserted between two of them shifts all the later ones and is noticed there.
TEST(HostSlots, ObjectOperationsSitInTheirSlots) {
    struct Row {
        const char* name;
        long slot;
        long expected;
    };
    const Row rows[] = {
        {"kyrClassName", SLOT(KYR_Object, kyrClassName), 1},
        {"kyrNewObject", SLOT(KYR_Object, kyrNewObject), 2},
        {"kyrEquals", SLOT(KYR_Object, kyrEquals), 4},
        {"kyrToString", SLOT(KYR_Object, kyrToString), 6},
        {"kyrScan(double*)", tableIndex(static_cast<unsigned (KYR_Object::*)(double*)>(&KYR_Object::kyrScan)) - 1, 7},
        {"kyrScan(float*)", tableIndex(static_cast<unsigned (KYR_Object::*)(float*)>(&KYR_Object::kyrScan)) - 1, 8},
        {"kyrScan(int*)", tableIndex(static_cast<unsigned (KYR_Object::*)(int*)>(&KYR_Object::kyrScan)) - 1, 9},
        {"kyrOperator", SLOT(KYR_Object, kyrOperator), 10},
        {"kyrOperatorInit", SLOT(KYR_Object, kyrOperatorInit), 11},
        {"kyrOperatorWrap", SLOT(KYR_Object, kyrOperatorWrap), 18},
        {"kyrGetCommandList", SLOT(KYR_Object, kyrGetCommandList), 20},
        {"kyrSerializeClassName", SLOT(KYR_Object, kyrSerializeClassName), 24},
        {"kyrSerialize", SLOT(KYR_Object, kyrSerialize), 25},
        {"kyrDeserialize", SLOT(KYR_Object, kyrDeserialize), 26},
        {"kyrArrayNew", SLOT(KYR_Object, kyrArrayNew), 27},
        {"kyrArrayGetWidth", SLOT(KYR_Object, kyrArrayGetWidth), 32},
        {"kyrArrayGetStride", SLOT(KYR_Object, kyrArrayGetStride), 36},
        {"kyrArrayGetPointer", SLOT(KYR_Object, kyrArrayGetPointer), 37},
        {"kyrPropertyClassName", SLOT(KYR_Object, kyrPropertyClassName), 41},
        {"kyrBind", SLOT(KYR_Object, kyrBind), 49},
        {"kyrUnbind", SLOT(KYR_Object, kyrUnbind), 50},
        {"kyrStreamGetErrorCode", SLOT(KYR_Object, kyrStreamGetErrorCode), 51},
        {"kyrStreamGetByteOrder", SLOT(KYR_Object, kyrStreamGetByteOrder), 53},
        {"kyrStreamSeek", SLOT(KYR_Object, kyrStreamSeek), 55},
        {"kyrStreamGetOffset", SLOT(KYR_Object, kyrStreamGetOffset), 56},
        {"kyrStreamGetSize", SLOT(KYR_Object, kyrStreamGetSize), 58},
        {"kyrStreamRead", SLOT(KYR_Object, kyrStreamRead), 60},
        {"kyrStreamReadI32", SLOT(KYR_Object, kyrStreamReadI32), 63},
        {"kyrStreamReadString", SLOT(KYR_Object, kyrStreamReadString), 66},
        {"kyrStreamWriteI32", SLOT(KYR_Object, kyrStreamWriteI32), 71},
        {"kyrStreamWriteString", SLOT(KYR_Object, kyrStreamWriteString), 74},
        {"kyrStreamOpenLogic", SLOT(KYR_Object, kyrStreamOpenLogic), 76},
        {"kyrStreamOpenLocal", SLOT(KYR_Object, kyrStreamOpenLocal), 77},
        {"kyrStreamClose", SLOT(KYR_Object, kyrStreamClose), 78},
    };
    // Non-fatal checks list every shifted slot in one run; the first name reported lies at or just
    // behind the change.
    for (const Row& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
}

// The three smaller interfaces have tables of their own, each again with the destructor as slot 0.
TEST(HostSlots, HostCommandAndIteratorOperationsSitInTheirSlots) {
    EXPECT_EQ(SLOT(KYR_Host, kyrRegisterClass), 1);
    EXPECT_EQ(SLOT(KYR_Host, kyrNew), 2);
    EXPECT_EQ(SLOT(KYR_Host, kyrDelete), 3);
    EXPECT_EQ(SLOT(KYR_Host, kyrPrint), 4);
    EXPECT_EQ(SLOT(KYR_Host, kyrFindFunction), 7);
    EXPECT_EQ(SLOT(KYR_Host, kyrGetDebugLevel), 8);
    EXPECT_EQ(SLOT(KYR_Host, kyrNewByID), 9);
    EXPECT_EQ(SLOT(KYR_Host, kyrRunning), 10);
    using WithResult = void (KYR_Command::*)(KYR_Object*, _kyrmemptr, KYR_Value*);
    using WithoutResult = void (KYR_Command::*)(KYR_Object*, _kyrmemptr);
    // Both forms of exec share a name, so the cast selects one; the form with a result comes first
    // in the table.
    EXPECT_EQ(tableIndex(static_cast<WithResult>(&KYR_Command::exec)) - 1, 1);
    EXPECT_EQ(tableIndex(static_cast<WithoutResult>(&KYR_Command::exec)) - 1, 2);
    EXPECT_EQ(SLOT(KYR_Command, getName), 3);
    EXPECT_EQ(SLOT(KYR_Iterator, getNext), 1);
    EXPECT_EQ(SLOT(KYR_Iterator, begin), 2);
    EXPECT_EQ(SLOT(KYR_Iterator, end), 3);
}

// A value crosses the boundary as one word of payload followed by a 16-bit flag and a 16-bit type.
// The plain struct and the class must have the same size.
TEST(HostSlots, ValueLayoutIsTwoWords) {
    EXPECT_EQ(offsetof(KYR_Value, value), 0u);
    EXPECT_EQ(offsetof(KYR_Value, deleteFlag), sizeof(void*));
    EXPECT_EQ(offsetof(KYR_Value, type), sizeof(void*) + 2);
    EXPECT_EQ(sizeof(KYR_ValueS), sizeof(KYR_Value));
    EXPECT_EQ(sizeof(KYR_ArgWord), sizeof(void*));
    // The count takes up a whole word, with padding where it is narrower, followed by the fixed
    // array of command pointers.
    EXPECT_EQ(sizeof(__KYR_CommandList), sizeof(void*) * (KYR_MAX_COMMANDS + 1));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Offsets are given relative to the table pointer's size p, so one list serves both targets; only
// where alignment may intervene are both numbers written out.
TEST(HostSlots, FieldsFollowTheTablePointerInOrder) {
    const size_t p = sizeof(void*);
    EXPECT_EQ(offsetof(KYR_Object, classId), p);
    EXPECT_EQ(offsetof(KYR_String, bufferSize), p + 4);
    EXPECT_EQ(offsetof(KYR_String, length), p + 8);
    EXPECT_EQ(offsetof(KYR_String, key), p + 12);
    EXPECT_EQ(offsetof(KYR_String, chars), p == 4 ? 20u : 24u);
    EXPECT_EQ(offsetof(KYR_String, hostData), offsetof(KYR_String, chars) + p);
    EXPECT_EQ(offsetof(KYR_Buffer, size), p + 4);
    EXPECT_EQ(offsetof(KYR_Buffer, hostData), p + 8);
    // On 32-bit the 4-byte field before it ends at 12 + 4 = 16. On 64-bit the pointer must start
    // on a multiple of 8, and the next one after offset 16 is 24.
    EXPECT_EQ(offsetof(KYR_Buffer, buffer), p == 4 ? 16u : 24u);
    EXPECT_EQ(offsetof(KYR_Event, hostData), p + 4);
    EXPECT_EQ(offsetof(KYR_Event, text), p + 8);
    // Commands, iterators and hosts carry no class id: their first own field comes directly after
    // the table pointer.
    EXPECT_EQ(offsetof(KYR_Command, argumentTypes), p);
    EXPECT_EQ(offsetof(KYR_Command, resultType), p + 2);
    EXPECT_EQ(offsetof(KYR_Iterator, hostData), p);
    EXPECT_EQ(offsetof(KYR_Host, hostData), p);
    EXPECT_EQ(sizeof(KYR_Host), p + 16384);
}
#pragma GCC diagnostic pop

// --- defaults --------------------------------------------------------------

// A value that an operation must leave alone: an int 77 with a marker type.
KYR_Value sentinel() {
    KYR_Value v;
    v.initInt(77);
    return v;
}
// Compares type and payload but not the delete flag. It gives a number rather than a bool so that
// rows can return it directly as their answer.
long long untouched(const KYR_Value& v) { return v.type == KYR_VALUE_INT && v.value.i == 77 ? 1 : 0; }

// One call with its outcome folded into a single number, so that operations of very different
// signatures fit one table. The slot serves only the failure message; it does not select what is
// called.
struct DefaultRow {
    int slot;
    const char* name;
    std::function<long long(KYR_Object&)> call;
    long long expected;
};

// Every slot with its default answer. Operations without a result are called
// with sentinels that they must not change (expected 1).
std::vector<DefaultRow> defaultRows() {
    // Static, so the lambdas can use both arrays without capturing them and the arrays still exist
    // when the rows run, after this function has returned.
    static char name[] = "x.xm";
    static unsigned char bytes[8];
    // Some rows fold two facts into one number. For kyrScan, 10 means it returned 0 and cleared
    // its output, while 20 would mean the output kept its 5. kyrStreamRead adds 100 if the buffer
    // was written to. Setters are judged through the matching getter, which must still give its
    // default: setting width 9 leaves width 0. The copy compared by kyrEquals has the same class
    // id, so the 0 shows that identity counts. Slots 10 to 16, the operators, are tested further
    // down.
    return {
        {1, "kyrClassName", [](KYR_Object& o) { return (long long)std::string(o.kyrClassName()).compare("Object"); }, 0},
        {2, "kyrNewObject", [](KYR_Object& o) { return (long long)(o.kyrNewObject() != nullptr); }, 0},
        {3, "kyrCopy", [](KYR_Object& o) { KYR_Object other; return (long long)o.kyrCopy(&other); }, 0},
        {4, "kyrEquals(self)", [](KYR_Object& o) { return (long long)o.kyrEquals(&o); }, 1},
        {4, "kyrEquals(other)", [](KYR_Object& o) { KYR_Object other(o); return (long long)o.kyrEquals(&other); }, 0},
        {5, "kyrCalcSize", [](KYR_Object& o) { return (long long)o.kyrCalcSize(); }, 8},
        {6, "kyrToString", [](KYR_Object& o) { KYR_String s; o.kyrToString(&s); return (long long)s.length; }, 0},
        {7, "kyrScan(double*)", [](KYR_Object& o) { double d = 5; return o.kyrScan(&d) + (d == 0.0 ? 10 : 20); }, 10},
        {8, "kyrScan(float*)", [](KYR_Object& o) { float f = 5; return o.kyrScan(&f) + (f == 0.0f ? 10 : 20); }, 10},
        {9, "kyrScan(int*)", [](KYR_Object& o) { int i = 5; return o.kyrScan(&i) + (i == 0 ? 10 : 20); }, 10},
        {17, "kyrOperatorClamp", [](KYR_Object& o) { o.kyrOperatorClamp(&o, &o); return 1LL; }, 1},
        {18, "kyrOperatorWrap", [](KYR_Object& o) { o.kyrOperatorWrap(&o, &o); return 1LL; }, 1},
        {19, "kyrGetIterator", [](KYR_Object& o) { return (long long)(o.kyrGetIterator() != nullptr); }, 0},
        {20, "kyrGetCommandList", [](KYR_Object& o) { return (long long)(o.kyrGetCommandList() != nullptr); }, 0},
        {21, "kyrRegisterSignal", [](KYR_Object& o) { o.kyrRegisterSignal(1, nullptr); return 1LL; }, 1},
        {22, "kyrGetConstantStringList", [](KYR_Object& o) { KYR_String s; o.kyrGetConstantStringList(&s); return (long long)s.length; }, 0},
        {23, "kyrGetSignalStringList", [](KYR_Object& o) { KYR_String s; o.kyrGetSignalStringList(&s); return (long long)s.length; }, 0},
        {25, "kyrSerialize", [](KYR_Object& o) { o.kyrSerialize(nullptr, 1); return 1LL; }, 1},
        {26, "kyrDeserialize", [](KYR_Object& o) { return (long long)o.kyrDeserialize(nullptr, 1); }, 0},
        {27, "kyrArrayNew", [](KYR_Object& o) { return (long long)(o.kyrArrayNew() != nullptr); }, 0},
        {28, "kyrArrayAlloc", [](KYR_Object& o) { return (long long)o.kyrArrayAlloc(4, 1, 1, 0); }, 0},
        {29, "kyrArraySetWidth", [](KYR_Object& o) { o.kyrArraySetWidth(9); return (long long)o.kyrArrayGetWidth(); }, 0},
        {30, "kyrArraySet", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrArraySet(0, &v); return untouched(v); }, 1},
        {31, "kyrArrayGet", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrArrayGet(0, &v); return untouched(v); }, 1},
        {32, "kyrArrayGetWidth", [](KYR_Object& o) { return (long long)o.kyrArrayGetWidth(); }, 0},
        {33, "kyrArrayGetHeight", [](KYR_Object& o) { return (long long)o.kyrArrayGetHeight(); }, 0},
        {34, "kyrArrayGetElementType", [](KYR_Object& o) { return (long long)o.kyrArrayGetElementType(); }, 0},
        {35, "kyrArrayGetElementByteSize", [](KYR_Object& o) { return (long long)o.kyrArrayGetElementByteSize(); }, 0},
        {36, "kyrArrayGetStride", [](KYR_Object& o) { return (long long)o.kyrArrayGetStride(); }, 0},
        {37, "kyrArrayGetPointer", [](KYR_Object& o) { return (long long)(o.kyrArrayGetPointer() != nullptr); }, 0},
        {38, "kyrArrayCopySize", [](KYR_Object& o) { o.kyrArrayCopySize(&o); return 1LL; }, 1},
        {39, "kyrHashGet", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrHashGet(nullptr, &v); return untouched(v); }, 1},
        {40, "kyrHashSet", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrHashSet(nullptr, &v); return untouched(v); }, 1},
        {41, "kyrPropertyClassName", [](KYR_Object& o) { return (long long)(o.kyrPropertyClassName() != nullptr); }, 0},
        {42, "kyrPropertyGetNum", [](KYR_Object& o) { return (long long)o.kyrPropertyGetNum(); }, 0},
        {43, "kyrPropertyGetAccessKeyByIndex", [](KYR_Object& o) { return (long long)o.kyrPropertyGetAccessKeyByIndex(0); }, 0},
        {44, "kyrPropertyGetAccessKeyByName", [](KYR_Object& o) { return (long long)o.kyrPropertyGetAccessKeyByName(name); }, 0},
        {45, "kyrPropertyGetName", [](KYR_Object& o) { return (long long)(o.kyrPropertyGetName(0) != nullptr); }, 0},
        {46, "kyrPropertyGetType", [](KYR_Object& o) { return (long long)o.kyrPropertyGetType(0); }, 0},
        {47, "kyrPropertyGet", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrPropertyGet(0, &v); return untouched(v); }, 1},
        {48, "kyrPropertySet", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrPropertySet(0, &v); return untouched(v); }, 1},
        {49, "kyrBind", [](KYR_Object& o) { o.kyrBind(); return 1LL; }, 1},
        {50, "kyrUnbind", [](KYR_Object& o) { o.kyrUnbind(); return 1LL; }, 1},
        {51, "kyrStreamGetErrorCode", [](KYR_Object& o) { return (long long)o.kyrStreamGetErrorCode(); }, -858993460},
        {52, "kyrStreamGetErrorStringByCode", [](KYR_Object& o) { KYR_Value v = sentinel(); o.kyrStreamGetErrorStringByCode(1, &v); return untouched(v); }, 1},
        {53, "kyrStreamGetByteOrder", [](KYR_Object& o) { return (long long)o.kyrStreamGetByteOrder(); }, 0},
        {54, "kyrStreamSetByteOrder", [](KYR_Object& o) { o.kyrStreamSetByteOrder(1); return (long long)o.kyrStreamGetByteOrder(); }, 0},
        {55, "kyrStreamSeek", [](KYR_Object& o) { o.kyrStreamSeek(5, 0); return (long long)o.kyrStreamGetOffset(); }, 0},
        {56, "kyrStreamGetOffset", [](KYR_Object& o) { return (long long)o.kyrStreamGetOffset(); }, 0},
        {57, "kyrStreamSetOffset", [](KYR_Object& o) { o.kyrStreamSetOffset(5); return (long long)o.kyrStreamGetOffset(); }, 0},
        {58, "kyrStreamGetSize", [](KYR_Object& o) { return (long long)o.kyrStreamGetSize(); }, 0},
        {59, "kyrStreamEOF", [](KYR_Object& o) { return (long long)o.kyrStreamEOF(); }, 1},
        {60, "kyrStreamRead", [](KYR_Object& o) { std::memset(bytes, 0xAB, 8); return (long long)o.kyrStreamRead(bytes, 8) + (bytes[0] == 0xAB ? 0 : 100); }, 0},
        {61, "kyrStreamReadI8", [](KYR_Object& o) { return (long long)o.kyrStreamReadI8(); }, 0},
        {62, "kyrStreamReadI16", [](KYR_Object& o) { return (long long)o.kyrStreamReadI16(); }, 0},
        {63, "kyrStreamReadI32", [](KYR_Object& o) { return (long long)o.kyrStreamReadI32(); }, 0},
        {64, "kyrStreamReadF32", [](KYR_Object& o) { return (long long)(o.kyrStreamReadF32() != 0.0f); }, 0},
        {65, "kyrStreamReadObject", [](KYR_Object& o) { KYR_String s; o.kyrStreamReadObject(&s); return (long long)s.length; }, 0},
        {66, "kyrStreamReadString", [](KYR_Object& o) { KYR_String s; return o.kyrStreamReadString(&s, 10) + (long long)s.length; }, 0},
        {67, "kyrStreamReadBuffer", [](KYR_Object& o) { KYR_Buffer b; b.size = 8; b.buffer = bytes; return (long long)o.kyrStreamReadBuffer(&b, 0, 8, 0); }, 0},
        {68, "kyrStreamWrite", [](KYR_Object& o) { return (long long)o.kyrStreamWrite(bytes, 8); }, 0},
        {69, "kyrStreamWriteI8", [](KYR_Object& o) { o.kyrStreamWriteI8(1); return (long long)o.kyrStreamGetSize(); }, 0},
        {70, "kyrStreamWriteI16", [](KYR_Object& o) { o.kyrStreamWriteI16(1); return (long long)o.kyrStreamGetSize(); }, 0},
        {71, "kyrStreamWriteI32", [](KYR_Object& o) { o.kyrStreamWriteI32(1); return (long long)o.kyrStreamGetSize(); }, 0},
        {72, "kyrStreamWriteF32", [](KYR_Object& o) { o.kyrStreamWriteF32(1); return (long long)o.kyrStreamGetSize(); }, 0},
        {73, "kyrStreamWriteObject", [](KYR_Object& o) { KYR_String s; o.kyrStreamWriteObject(&s); return (long long)o.kyrStreamGetSize(); }, 0},
        {74, "kyrStreamWriteString", [](KYR_Object& o) { KYR_String s; s.visit(name); return (long long)o.kyrStreamWriteString(&s, 0, s.length); }, 0},
        {75, "kyrStreamWriteBuffer", [](KYR_Object& o) { KYR_Buffer b; b.size = 8; b.buffer = bytes; return (long long)o.kyrStreamWriteBuffer(&b, 0, 8); }, 0},
        {76, "kyrStreamOpenLogic", [](KYR_Object& o) { return (long long)o.kyrStreamOpenLogic(name); }, 0},
        {77, "kyrStreamOpenLocal", [](KYR_Object& o) { return (long long)o.kyrStreamOpenLocal(name, 0); }, 0},
        {78, "kyrStreamClose", [](KYR_Object& o) { o.kyrStreamClose(); return 1LL; }, 1},
    };
}

TEST(HostDefaults, EverySlotAnswersWithItsDefault) {
    for (const DefaultRow& row : defaultRows()) {
        // A new object for each row, so that nothing one call leaves behind can affect the next.
        KYR_Object object;
        object.classId = 42;
        EXPECT_EQ(row.call(object), row.expected) << "slot " << row.slot << " " << row.name;
        // None of the operations may disturb the class id, whatever else it does.
        EXPECT_EQ(object.classId, 42u) << row.name;
    }
}

// Code that tells classes apart by their id, as operator code 6 does with streams, relies on
// copies keeping it, whether constructed or assigned over an object with another id.
TEST(HostDefaults, CopyCarriesTheClassId) {
    KYR_Object a;
    a.classId = 9;
    KYR_Object b(a);
    KYR_Object c;
    c.classId = 1;
    c = a;
    EXPECT_EQ(b.classId, 9u);
    EXPECT_EQ(c.classId, 9u);
}

// --- operators -------------------------------------------------------------

// Records the calls that the base defaults make on it.
class Probe : public KYR_Object {
public:
    // One entry per call in both lists, so equal indices belong together and the length is the
    // number of calls.
    std::vector<int> operatorCodes;
    std::vector<KYR_Object*> operatorOthers;
    int deserializeCalls = 0;
    // Starts at 99, a value the tests do not expect, so a flag of 1 can only come from a real
    // call.
    unsigned deserializeFlag = 99;
    KYR_Object* deserializeStream = nullptr;
    KYR_Object* made = nullptr;   // what kyrNewObject gives
    KYR_Object* leave = nullptr;  // what kyrOperator leaves in the result, owned
    bool forward = false;         // run the base kyrOperator after recording

    // Recording comes first, so a call is noted whatever follows. The owned object is stored
    // before the base runs, and the base may overwrite it; the tests use only one of the two
    // settings at a time. With neither set, the result stays as the caller passed it.
    void kyrOperator(int code, KYR_Object* other, KYR_Value* result) override {
        operatorCodes.push_back(code);
        operatorOthers.push_back(other);
        // Flag 1 hands the object over to whoever holds the result, which must release it.
        if (leave != nullptr) result->initObject(leave, 1);
        if (forward) KYR_Object::kyrOperator(code, other, result);
    }
    // Reached through the base kyrOperator, which calls it virtually on this object.
    unsigned kyrDeserialize(KYR_Object* stream, unsigned flag) override {
        ++deserializeCalls;
        deserializeFlag = flag;
        deserializeStream = stream;
        return 1;
    }
    // Null unless a test sets it, which is also what the base class answers.
    KYR_Object* kyrNewObject() override { return made; }
};

// Counts its destructions.
class Tracked : public KYR_Object {
public:
    // The counter belongs to the test and must outlive the object, since the destructor writes
    // through this pointer.
    explicit Tracked(int* deaths) : deaths_(deaths) {}
    ~Tracked() override { ++*deaths_; }

private:
    int* deaths_;
};

// String values take a KYR_String, so counting their release needs a class derived from that one.
class TrackedString : public KYR_String {
public:
    explicit TrackedString(int* deaths) : deaths_(deaths) {}
    ~TrackedString() override { ++*deaths_; }

private:
    int* deaths_;
};

// The second object is a copy with the same class id, so only the address can tell them apart.
// Null is a valid operand and differs from any object: code 8 gives 0 and code 9 gives 1.
TEST(HostOperator, SameAndNotSameCompareIdentity) {
    KYR_Object a;
    KYR_Object b(a);
    struct Row {
        int code;
        KYR_Object* other;
        int expected;
    } rows[] = {{8, &a, 1}, {8, &b, 0}, {8, nullptr, 0}, {9, &a, 0}, {9, &b, 1}, {9, nullptr, 1}};
    for (const Row& row : rows) {
        // Starting from 77 proves that the operator wrote the result itself, since neither 0 nor 1
        // was there before.
        KYR_Value result = sentinel();
        a.kyrOperator(row.code, row.other, &result);
        EXPECT_EQ(result.type, KYR_VALUE_INT) << row.code;
        EXPECT_EQ(result.value.i, row.expected) << row.code;
        EXPECT_EQ(result.deleteFlag, 0);
    }
}

// The operand is the object itself, yet codes 10 to 13 still give 0: the base class has no
// ordering.
TEST(HostOperator, CodesTenToThirteenGiveIntZeroOthersNothing) {
    KYR_Object a;
    for (int code = 10; code <= 13; ++code) {
        KYR_Value result = sentinel();
        a.kyrOperator(code, &a, &result);
        EXPECT_EQ(result.type, KYR_VALUE_INT) << code;
        EXPECT_EQ(result.value.i, 0) << code;
    }
    // Includes the codes of the named operators, 0 to 4 and 23, as well as -1 and 99: the base
    // ignores them all and writes no result. Codes 6, 8 and 9 are left out because they do act and
    // have tests of their own.
    for (int code : {0, 1, 2, 3, 4, 5, 7, 14, 23, 99, -1}) {
        KYR_Value result = sentinel();
        a.kyrOperator(code, &a, &result);
        EXPECT_EQ(untouched(result), 1) << code;
    }
}

// The class id alone decides. The operand here is a plain object that merely carries the id of a
// stream, and null or any other id listed means no call.
TEST(HostOperator, CodeSixDeserializesOnlyFromStreams) {
    struct Row {
        bool present;
        uint32_t classId;
        int calls;
    } rows[] = {{false, 0, 0}, {true, KYR_CLASS_STRING, 0}, {true, 16, 0}, {true, 19, 0},
                {true, KYR_CLASS_FILE_STREAM, 1}, {true, KYR_CLASS_MEMORY_STREAM, 1}};
    for (const Row& row : rows) {
        Probe probe;
        // Without this the override would only record the code and the base behaviour under test
        // would not run.
        probe.forward = true;
        KYR_Object stream;
        stream.classId = row.classId;
        KYR_Value result = sentinel();
        probe.kyrOperator(6, row.present ? &stream : nullptr, &result);
        EXPECT_EQ(probe.deserializeCalls, row.calls) << row.classId;
        // The 1 returned by kyrDeserialize is not passed on: the result stays untouched even when
        // the call was made.
        EXPECT_EQ(untouched(result), 1) << row.classId;
        if (row.calls == 1) {
            EXPECT_EQ(probe.deserializeStream, &stream);
            EXPECT_EQ(probe.deserializeFlag, 1u);
        }
    }
}

// Each named operator calls the virtual kyrOperator with its code and a temporary result, then
// releases that result. The codes are not the slots: init sits in slot 11 but passes 23.
TEST(HostOperator, NamedOperatorsPassTheirCodeAndReleaseTheResult) {
    struct Row {
        const char* name;
        void (KYR_Object::*call)(KYR_Object*);
        int code;
    } rows[] = {{"init", &KYR_Object::kyrOperatorInit, 23}, {"assign", &KYR_Object::kyrOperatorAssign, 0},
                {"add", &KYR_Object::kyrOperatorAdd, 1},    {"sub", &KYR_Object::kyrOperatorSub, 2},
                {"mul", &KYR_Object::kyrOperatorMul, 3},    {"div", &KYR_Object::kyrOperatorDiv, 4}};
    for (const Row& row : rows) {
        int deaths = 0;
        Probe probe;
        KYR_Object other;
        // Made anew for every row because the call destroys it. Afterwards the probe holds a
        // dangling pointer, which is harmless only because the probe is not called again.
        probe.leave = new Tracked(&deaths);  // owned by the temporary result
        (probe.*row.call)(&other);
        ASSERT_EQ(probe.operatorCodes.size(), 1u) << row.name;
        EXPECT_EQ(probe.operatorCodes[0], row.code) << row.name;
        EXPECT_EQ(probe.operatorOthers[0], &other) << row.name;
        // Exactly one destruction: 0 would mean a leaked result, 2 a double release.
        EXPECT_EQ(deaths, 1) << row.name;
    }
}

TEST(HostNew, NullNewObjectGivesNullAndCallsNothingElse) {
    Probe probe;
    // The probe makes nothing by default, so kyrNew has to stop before it would initialise a null
    // object.
    EXPECT_EQ(probe.kyrNew(), nullptr);
    EXPECT_TRUE(probe.operatorCodes.empty());
}

TEST(HostNew, NewObjectIsInitialisedFromTheTemplate) {
    Probe templ;
    Probe* made = new Probe;
    templ.made = made;
    // kyrNew asks the template for a new object, then runs the init operator on that object with
    // the template as operand. The template itself receives no operator call.
    EXPECT_EQ(templ.kyrNew(), made);
    EXPECT_TRUE(templ.operatorCodes.empty());
    ASSERT_EQ(made->operatorCodes.size(), 1u);
    EXPECT_EQ(made->operatorCodes[0], 23);
    EXPECT_EQ(made->operatorOthers[0], &templ);
    // Ownership passes to the caller of kyrNew.
    delete made;
}

// --- values ----------------------------------------------------------------

TEST(HostValue, InitialisersSetAllThreeFields) {
    KYR_Object object;
    KYR_String string;
    KYR_Value v;
    EXPECT_EQ(v.type, KYR_VALUE_VOID);
    v.initInt(-5);
    EXPECT_EQ(v.type, KYR_VALUE_INT);
    EXPECT_EQ(v.deleteFlag, 0);
    EXPECT_EQ(v.value.i, -5);
    v.initFloat(2.5f);
    EXPECT_EQ(v.type, KYR_VALUE_FLOAT);
    EXPECT_EQ(v.value.f, 2.5f);
    v.initObject(&object, 0x10002);  // the flag keeps its low 16 bits
    EXPECT_EQ(v.type, KYR_VALUE_OBJECT);
    EXPECT_EQ(v.deleteFlag, 2);
    EXPECT_EQ(v.value.object, &object);
    // Flag 1 on an object that lives on the stack does no harm here, because the value is
    // overwritten without being released; calling unsetFast now would delete the local string.
    v.initString(&string, 1);
    EXPECT_EQ(v.type, KYR_VALUE_STRING);
    EXPECT_EQ(v.value.string, &string);
    v.initVoid();
    // Compared with the literal 0, which also fixes the number behind the void type.
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(v.deleteFlag, 0);
    EXPECT_EQ(v.value.object, nullptr);

    // The plain struct must copy all three fields on assignment as well.
    KYR_ValueS a, b;
    a.value.i = 3;
    a.deleteFlag = 4;
    a.type = 1;
    b = a;
    EXPECT_EQ(b.value.i, 3);
    EXPECT_EQ(b.deleteFlag, 4);
    EXPECT_EQ(b.type, 1);
}

TEST(HostValue, UnsetFastDeletesOnlyOwnedObjectsAndKeepsTheFields) {
    int deaths = 0;
    // Declared after the counter and so destroyed before it, which keeps the counter valid for
    // this object's own destructor.
    Tracked kept(&deaths);
    struct Row {
        const char* name;
        std::function<void(KYR_Value&)> set;
        int deaths;
    } rows[] = {
        {"int", [](KYR_Value& v) { v.initInt(1); v.deleteFlag = 1; }, 0},
        {"float", [](KYR_Value& v) { v.initFloat(1); v.deleteFlag = 1; }, 0},
        {"object, not owned", [&](KYR_Value& v) { v.initObject(&kept, 0); }, 0},
        {"object, null", [](KYR_Value& v) { v.initObject(nullptr, 1); }, 0},
        {"object, owned", [&](KYR_Value& v) { v.initObject(new Tracked(&deaths), 1); }, 1},
        {"string, not owned", [](KYR_Value& v) { v.initString(nullptr, 0); }, 0},
        {"string, owned", [&](KYR_Value& v) { v.initString(new TrackedString(&deaths), 1); }, 1},
    };
    for (const Row& row : rows) {
        deaths = 0;
        KYR_Value v;
        row.set(v);
        // A shallow copy that shares the pointer without owning it. It must not be released too,
        // or the object would be deleted twice.
        KYR_Value before = v;
        // Type and flag must both agree before anything is deleted: an int with the flag set is
        // not taken for a pointer, and a null object is accepted. The flag is not cleared, so
        // after an owned object is released the pointer dangles and a second call would delete it
        // again.
        v.unsetFast();
        EXPECT_EQ(deaths, row.deaths) << row.name;
        EXPECT_EQ(v.type, before.type) << row.name;
        EXPECT_EQ(v.deleteFlag, before.deleteFlag) << row.name;
        EXPECT_EQ(v.value.object, before.value.object) << row.name;
    }
    // A value never deletes by itself.
    deaths = 0;
    // The value in the block below goes out of scope with its flag set and still deletes nothing,
    // so owners have to call unsetFast explicitly. The test then frees the object by hand.
    Tracked* loose = new Tracked(&deaths);
    { KYR_Value v; v.initObject(loose, 1); }
    EXPECT_EQ(deaths, 0);
    delete loose;
}

// --- derived classes -------------------------------------------------------

TEST(HostBuffer, AnswersAsAOneRowByteArray) {
    // On the stack: if the buffer or its copy released the memory it points to, the test would
    // crash.
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    KYR_Buffer buffer;
    buffer.size = 5;
    buffer.buffer = bytes;
    EXPECT_EQ(buffer.kyrArrayGetWidth(), 5u);
    EXPECT_EQ(buffer.kyrArrayGetHeight(), 1u);
    EXPECT_EQ(buffer.kyrArrayGetElementType(), 1u);
    EXPECT_EQ(buffer.kyrArrayGetElementByteSize(), 1u);
    // The stride is 0 although the single row is 5 bytes long, so it cannot be used as a row
    // length; that is what the width is for.
    EXPECT_EQ(buffer.kyrArrayGetStride(), 0u);
    EXPECT_EQ(buffer.kyrArrayGetPointer(), bytes);
    KYR_Value v = sentinel();
    buffer.kyrArrayGet(0, &v);
    // Differs from the base class, which leaves the result alone: a buffer sets it to void.
    // Writing an element, in contrast, is ignored.
    EXPECT_EQ(v.type, KYR_VALUE_VOID);
    v = sentinel();
    buffer.kyrArraySet(0, &v);
    EXPECT_EQ(bytes[0], 1);

    buffer.classId = 12;
    buffer.hostData = 0x55;
    KYR_Buffer copy(buffer);
    EXPECT_EQ(copy.classId, 12u);
    EXPECT_EQ(copy.size, 5u);
    EXPECT_EQ(copy.hostData, 0x55u);
    EXPECT_EQ(copy.buffer, bytes);  // shared, never released by either
}

// The text is a member with memory of its own, so each copy needs its own characters. Deleting one
// event and freeing the text of another must leave the third readable.
TEST(HostEvent, CopiesItsTextAndReleasesItOnce) {
    KYR_Event event;
    EXPECT_EQ(event.classId, KYR_CLASS_EVENT);
    EXPECT_EQ(event.text.classId, KYR_CLASS_STRING);
    event.text.chars = new char[4];
    std::memcpy(event.text.chars, "abc", 4);
    event.text.bufferSize = 4;
    // The length counts the terminating zero: 3 characters plus 1.
    event.text.length = 4;
    event.hostData = 3;
    KYR_Event* copy = new KYR_Event(event);
    EXPECT_EQ(copy->hostData, 3u);
    // Unlike strcmp, compare gives 1 for equal texts.
    EXPECT_EQ(copy->text.compare(const_cast<char*>("abc")), 1u);
    KYR_Event assigned;
    assigned = *copy;
    delete copy;
    EXPECT_STREQ(assigned.text.chars, "abc");
    // The event is destroyed at the end of the test as well, so free must leave the string in a
    // state its destructor can handle.
    event.text.free();
    EXPECT_STREQ(assigned.text.chars, "abc");
}

TEST(HostCommand, DefaultsAndCopies) {
    KYR_Command command(0x0D);
    command.resultType = 4;
    EXPECT_EQ(command.argumentTypes, 0x0D);
    // An empty text rather than null, so callers can compare names without a check.
    EXPECT_STREQ(command.getName(), "");
    KYR_Value v = sentinel();
    _kyrmemptr words;
    words.pointer = nullptr;
    // Both forms accept a null object and a null argument word, because the base does nothing with
    // them.
    command.exec(nullptr, words, &v);
    command.exec(nullptr, words);
    EXPECT_EQ(untouched(v), 1);
    KYR_Command copy(command);
    EXPECT_EQ(copy.argumentTypes, 0x0D);
    EXPECT_EQ(copy.resultType, 4);

    __KYR_CommandList a;
    // Clears the whole list, including the slots that the test does not set. The cast to void*
    // tells the compiler that overwriting a class with its own assignment operator is intended.
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    a.count = 1;
    a.commands[0] = &command;
    a.commands[63] = &copy;  // beyond count, copied all the same
    __KYR_CommandList b;
    // Assignment copies the entire fixed array and does not stop at the count. The pointers are
    // copied, not the commands, so both lists refer to the same objects.
    b = a;
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(b.commands[0], &command);
    EXPECT_EQ(b.commands[63], &copy);
}

// The base iterator has no elements: a void value comes back at once, with no ownership to
// release.
TEST(HostIterator, GivesVoidAndCopiesHostData) {
    KYR_Iterator it;
    it.hostData = 8;
    it.begin();
    KYR_Value v = it.getNext();
    it.end();
    EXPECT_EQ(v.type, KYR_VALUE_VOID);
    EXPECT_EQ(v.deleteFlag, 0);
    KYR_Iterator copy(it);
    EXPECT_EQ(copy.hostData, 8u);
}

// The base host stands for no services at all, so each lookup or creation gives null or 0, and
// callers must be ready for that.
TEST(HostBase, AnswersEveryServiceWithNothing) {
    KYR_Host host;
    host.hostData[0] = 7;
    // The last of the 16384 bytes; together with the first it shows that a copy takes the whole
    // block.
    host.hostData[16383] = 9;
    KYR_Host copy(host);
    EXPECT_EQ(copy.hostData[0], 7);
    EXPECT_EQ(copy.hostData[16383], 9);
    char name[] = "File";
    EXPECT_EQ(host.kyrRegisterClass(nullptr, 1, nullptr), 0u);
    EXPECT_EQ(host.kyrNew(name), nullptr);
    EXPECT_EQ(host.kyrNewByID(3), nullptr);
    EXPECT_EQ(host.kyrFindFunction(name), nullptr);
    EXPECT_EQ(host.kyrGetDebugLevel(), 0u);
    EXPECT_EQ(host.kyrRunning(), 0u);
    EXPECT_EQ(host.kyrEvalFunction(nullptr, 0, nullptr), 0u);
}

}  // namespace
