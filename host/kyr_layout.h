// Compile-time checks of the host object model's binary layout.
//
// The host reads and writes these records directly (fields, argument words,
// the command list), so their layout is part of the interface. On 32-bit
// targets every field sits where the host's own 32-bit build puts it; on
// 64-bit (LP64) targets the pointer-carrying words grow to 8 bytes and the
// records take their natural C++ layout, which is checked as well so that a
// reordered or resized field shows up in either build.
//
// Include this header from any translation unit; it declares nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/kyr.h"

#define KYR_LAYOUT_IS_32 (UINTPTR_MAX == 0xFFFFFFFFu)
#define KYR_LAYOUT_IS_LP64 (UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu && __SIZEOF_LONG__ == 8)

// offsetof on classes with virtual operations is conditionally supported;
// GCC and Clang give the offset of the field in the object as laid out.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

// Field of a record: offset and width on 32-bit and on LP64 targets.
#if KYR_LAYOUT_IS_32
#define KYR_CHECK_FIELD(type, field, offset32, width32, offset64, width64)                       \
    static_assert(offsetof(type, field) == (offset32), #type "::" #field ": offset (32-bit)"); \
    static_assert(sizeof(static_cast<type*>(nullptr)->field) == (width32), #type "::" #field ": width (32-bit)")
#define KYR_CHECK_OFFSET(type, field, offset32, offset64) \
    static_assert(offsetof(type, field) == (offset32), #type "::" #field ": offset (32-bit)")
#define KYR_CHECK_SIZE(type, size32, size64) static_assert(sizeof(type) == (size32), #type ": size (32-bit)")
#elif KYR_LAYOUT_IS_LP64
#define KYR_CHECK_FIELD(type, field, offset32, width32, offset64, width64)                       \
    static_assert(offsetof(type, field) == (offset64), #type "::" #field ": offset (64-bit)"); \
    static_assert(sizeof(static_cast<type*>(nullptr)->field) == (width64), #type "::" #field ": width (64-bit)")
#define KYR_CHECK_OFFSET(type, field, offset32, offset64) \
    static_assert(offsetof(type, field) == (offset64), #type "::" #field ": offset (64-bit)")
#define KYR_CHECK_SIZE(type, size32, size64) static_assert(sizeof(type) == (size64), #type ": size (64-bit)")
#else
#define KYR_CHECK_FIELD(type, field, offset32, width32, offset64, width64) static_assert(true, "")
#define KYR_CHECK_OFFSET(type, field, offset32, offset64) static_assert(true, "")
#define KYR_CHECK_SIZE(type, size32, size64) static_assert(true, "")
#endif

// The virtual table pointer comes first in every class with virtual operations.
KYR_CHECK_FIELD(KYR_Object, classId, 4, 4, 8, 4);
KYR_CHECK_SIZE(KYR_Object, 8, 16);

// A value is one pointer-sized word, then the two 16-bit words.
KYR_CHECK_FIELD(KYR_Value, value, 0, 4, 0, 8);
KYR_CHECK_FIELD(KYR_Value, deleteFlag, 4, 2, 8, 2);
KYR_CHECK_FIELD(KYR_Value, type, 6, 2, 10, 2);
KYR_CHECK_SIZE(KYR_Value, 8, 16);
KYR_CHECK_FIELD(KYR_ValueS, value, 0, 4, 0, 8);
KYR_CHECK_FIELD(KYR_ValueS, deleteFlag, 4, 2, 8, 2);
KYR_CHECK_FIELD(KYR_ValueS, type, 6, 2, 10, 2);
KYR_CHECK_SIZE(KYR_ValueS, 8, 16);
static_assert(sizeof(KYR_Value::Word) == sizeof(void*), "KYR_Value::Word is pointer-sized");

// Argument words of a command call: one pointer-sized union per argument.
static_assert(sizeof(KYR_ArgWord) == sizeof(void*), "KYR_ArgWord is pointer-sized");
static_assert(sizeof(_kyrmemptr) == sizeof(void*), "_kyrmemptr is pointer-sized");

KYR_CHECK_FIELD(KYR_Command, argumentTypes, 4, 2, 8, 2);
KYR_CHECK_FIELD(KYR_Command, resultType, 6, 2, 10, 2);
KYR_CHECK_SIZE(KYR_Command, 8, 16);

KYR_CHECK_FIELD(__KYR_CommandList, count, 0, 4, 0, 4);
KYR_CHECK_FIELD(__KYR_CommandList, commands, 4, 256, 8, 512);
KYR_CHECK_SIZE(__KYR_CommandList, 260, 520);

KYR_CHECK_FIELD(KYR_String, classId, 4, 4, 8, 4);
KYR_CHECK_FIELD(KYR_String, bufferSize, 8, 4, 12, 4);
KYR_CHECK_FIELD(KYR_String, length, 12, 4, 16, 4);
KYR_CHECK_FIELD(KYR_String, key, 16, 4, 20, 4);
KYR_CHECK_FIELD(KYR_String, chars, 20, 4, 24, 8);
KYR_CHECK_FIELD(KYR_String, hostData, 24, 4, 32, 4);
// The host allocates strings and events at these sizes and runs the plug-in's
// constructors and destructors on them: nothing may follow the fields.
KYR_CHECK_SIZE(KYR_String, 28, 40);

KYR_CHECK_FIELD(KYR_Buffer, size, 8, 4, 12, 4);
KYR_CHECK_FIELD(KYR_Buffer, hostData, 12, 4, 16, 4);
KYR_CHECK_FIELD(KYR_Buffer, buffer, 16, 4, 24, 8);
KYR_CHECK_SIZE(KYR_Buffer, 20, 32);

KYR_CHECK_FIELD(KYR_Event, hostData, 8, 4, 12, 4);
KYR_CHECK_FIELD(KYR_Event, text, 12, 28, 16, 40);
KYR_CHECK_SIZE(KYR_Event, 40, 56);

KYR_CHECK_FIELD(KYR_Iterator, hostData, 4, 4, 8, 4);
KYR_CHECK_SIZE(KYR_Iterator, 8, 16);

KYR_CHECK_FIELD(KYR_Host, hostData, 4, 16384, 8, 16384);
KYR_CHECK_SIZE(KYR_Host, 16388, 16392);

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
