// KYR_String: borrowing and owning, the hash key, both comparisons, the
// stream layout and its limits, and copies of a string that owns its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/kyr.h"
#include "standin/host.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks how a KYR_String holds text, hashes it, compares it and moves it through a stream, mostly
// against values worked out by hand. visit() borrows the caller's text, with bufferSize at 0,
// while standin::makeString() gives a string that owns its buffer. The stored length counts the
// terminating zero, and the hash, the comparisons and the stream layout build on that. The key is
// cached until visit() or free() resets it to 0xFFFFFFFF. Small byte helpers build the streams
// that the serialize tests expect and the deserialize tests read.
char* text(const char* s) { return const_cast<char*>(s); }

// Low byte first, the order of the length words in a stream: le32(3) gives 3, 0, 0, 0.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes chars(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }  // with the terminator

TEST(HostString, ConstructedStringHasNoCharacters) {
    KYR_String s;
    EXPECT_EQ(s.classId, KYR_CLASS_STRING);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.bufferSize, 0u);
    EXPECT_EQ(s.chars, nullptr);
    // 0xFFFFFFFF means that no key has been worked out yet; getKey() then computes one and keeps
    // it.
    EXPECT_EQ(s.key, 0xFFFFFFFFu);
    EXPECT_EQ(s.getKey(), 0u);
    EXPECT_EQ(s.key, 0u);  // stored
    EXPECT_STREQ(s.kyrClassName(), "Object");
}

TEST(HostString, VisitBorrowsAndFreeLeavesTheTextAlone) {
    char abc[] = "abc";  // on the stack: releasing it would be caught
    KYR_String s;
    s.visit(abc);
    EXPECT_EQ(s.length, 4u);
    EXPECT_EQ(s.bufferSize, 0u);
    EXPECT_EQ(s.chars, abc);
    // Each byte adds its XOR with the byte before it plus four times its index, terminator
    // included: 97 + (3 + 4) + (1 + 8) + (99 + 12) = 224.
    EXPECT_EQ(s.getKey(), 224u);
    s.visit(nullptr);  // changes nothing
    EXPECT_EQ(s.chars, abc);
    EXPECT_EQ(s.key, 224u);
    s.free();
    EXPECT_EQ(s.chars, nullptr);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.key, 0xFFFFFFFFu);
    EXPECT_STREQ(abc, "abc");
}

TEST(HostString, FreeWithoutCharactersTouchesNothing) {
    KYR_String s;
    // Set by hand, so that a free() that went on despite the null chars would show: it would reset
    // length and key, as in the test above.
    s.length = 5;
    s.key = 12;
    s.bufferSize = 3;
    s.free();
    EXPECT_EQ(s.length, 5u);
    EXPECT_EQ(s.key, 12u);
    EXPECT_EQ(s.bufferSize, 3u);
}

TEST(HostString, VisitReleasesAnOwnedBufferAndResetsTheKey) {
    KYR_String* s = standin::makeString("owned text");
    EXPECT_EQ(s->bufferSize, 11u);
    // Caches the key of the old text. If visit() left it in place, getKey() below would return it
    // instead of computing 210 for "ab".
    s->genKey();
    s->visit(text("ab"));
    EXPECT_EQ(s->bufferSize, 0u);
    EXPECT_EQ(s->length, 3u);
    EXPECT_EQ(s->key, 0xFFFFFFFFu);
    EXPECT_EQ(s->getKey(), 210u);
    delete s;
}

TEST(HostString, HashOfCharactersAndTerminator) {
    struct Row {
        const char* text;
        unsigned key;
    } rows[] = {{"abc", 224}, {"ab", 210}, {"aa", 206}, {"ba", 210}, {"", 0}, {"a", 97 + 97 + 4}};
    // The key can collide: "ab" gives 97 + 7 + 106 and "ba" gives 98 + 7 + 105, both 210. The
    // empty text still has its terminator, which adds 0.
    for (const Row& row : rows) {
        KYR_String s;
        s.visit(text(row.text));
        EXPECT_EQ(s.sum(), row.key) << row.text;
    }
    // 32-bit wrap: a long text of 0xFF bytes.
    std::string longText(70000, '\xFF');
    KYR_String s;
    s.visit(&longText[0]);
    // The index terms alone add up to 4 * (0 + 1 + ... + 70000) = 9800140000, more than twice
    // 2^32, so this sum wraps and sum() has to wrap the same way.
    uint32_t expected = 0, previous = 0;
    for (uint32_t i = 0; i < s.length; ++i) {
        // The cast matters where char is signed: 0xFF would otherwise widen to 0xFFFFFFFF and
        // change the sum.
        uint32_t c = static_cast<unsigned char>(longText.c_str()[i]);
        expected += (c ^ previous) + 4u * i;
        previous = c;
    }
    EXPECT_EQ(s.sum(), expected);
}

TEST(HostString, CompareWithAString) {
    KYR_String ab, ab2, aa, ba, abc, empty1, empty2;
    ab.visit(text("ab"));
    ab2.visit(text("ab"));
    aa.visit(text("aa"));
    ba.visit(text("ba"));
    abc.visit(text("abc"));
    // compare() also takes a char pointer, so a bare nullptr would be ambiguous; the cast picks
    // the string overload.
    EXPECT_EQ(ab.compare(static_cast<KYR_String*>(nullptr)), 0u);
    EXPECT_EQ(ab.compare(&ab2), 1u);
    EXPECT_EQ(ab.compare(&abc), 0u);  // lengths differ
    EXPECT_EQ(ab.compare(&aa), 0u);   // keys 210 and 206
    EXPECT_EQ(ab.compare(&ba), 0u);   // same key 210, characters differ
    EXPECT_EQ(ab.getKey(), ba.getKey());

    // Keys decide before characters: equal texts with a wrong cached key differ.
    KYR_String stale;
    stale.visit(text("ab"));
    stale.key = 5;
    EXPECT_EQ(ab.compare(&stale), 0u);

    // A missing text is never equal, even with equal length and key.
    KYR_String hollow;
    // 3 is the length of "ab" with its terminator, so the null chars is all that tells the two
    // apart. Both directions are checked, since either side may lack its text.
    hollow.length = 3;
    hollow.key = ab.getKey();
    EXPECT_EQ(ab.compare(&hollow), 0u);
    EXPECT_EQ(hollow.compare(&ab), 0u);

    // Two strings of length 0 with characters present are equal.
    char x[] = "x", y[] = "y";
    // Assigned directly because visit() would count the terminator and give length 2. With length
    // 0 the differing letters are not looked at.
    empty1.chars = x;
    empty2.chars = y;
    EXPECT_EQ(empty1.compare(&empty2), 1u);
    empty1.chars = nullptr;
    empty2.chars = nullptr;
}

TEST(HostString, CompareWithAText) {
    KYR_String abc, none;
    abc.visit(text("abc"));
    struct Row {
        KYR_String* string;
        const char* other;
        unsigned expected;
        const char* why;
    } rows[] = {
        {&abc, nullptr, 0, "null text"},
        {&abc, "", 1, "the empty text matches anything"},
        {&none, "", 1, "also a string without characters"},
        {&none, "whatever", 1, "a string of length 0 matches any text"},
        {&abc, "abc", 1, "equal"},
        {&abc, "abd", 0, "a character differs"},
        {&abc, "ab", 0, "shorter"},
        {&abc, "abcd", 0, "longer"},
    };
    // A result of 1 from this overload does not prove equal texts, as an empty side matches too.
    // Between two strings "" and "abc" differ already by length, 1 against 4.
    for (const Row& row : rows) EXPECT_EQ(row.string->compare(text(row.other)), row.expected) << row.why;
}

TEST(HostString, SerializeLayoutWithAndWithoutClassName) {
    KYR_String s;
    s.visit(text("hi"));
    standin::MemoryStream plain;
    s.kyrSerialize(&plain, 0);
    // The length word, then that many bytes: 3, 0, 0, 0, h, i, 0.
    EXPECT_EQ(plain.bytes(), concat({le32(3), chars("hi")}));

    standin::MemoryStream named;
    s.kyrSerialize(&named, 1);
    // In front of a string the class name has no length word and ends at its zero, unlike what
    // kyrSerializeClassName() writes below.
    EXPECT_EQ(named.bytes(), concat({chars("Object"), le32(3), chars("hi")}));

    KYR_String constructed;
    standin::MemoryStream empty;
    constructed.kyrSerialize(&empty, 0);
    EXPECT_EQ(empty.bytes(), le32(0));

    // The object's class name goes out as a length word and the characters.
    KYR_Object object;
    standin::MemoryStream className;
    object.kyrSerializeClassName(&className);
    EXPECT_EQ(className.bytes(), concat({le32(7), chars("Object")}));
}

TEST(HostString, DeserializeReadsWhatSerializeWrote) {
    KYR_String s;
    s.visit(text("round trip"));
    standin::MemoryStream stream;
    s.kyrSerialize(&stream, 1);
    // Writing left the position at the end, so the stream is rewound before it is read.
    stream.kyrStreamSeek(0, 0);
    KYR_String back;
    EXPECT_EQ(back.kyrDeserialize(&stream, 1), 1u);
    EXPECT_EQ(back.compare(&s), 1u);
    EXPECT_NE(back.bufferSize & 0xFFFFFF, 0u);  // owns its copy
    EXPECT_EQ(stream.kyrStreamEOF(), 1u);
}

TEST(HostString, DeserializeLengthLimit) {
    for (uint32_t n : {65535u, 65536u, 0xFFFFFFFFu}) {
        // The accepted length gets a full body, 65534 letters and a zero. For the refused ones 16
        // bytes are enough, since the length alone must decide.
        Bytes body(n == 65535u ? n : 16, 'a');
        body.back() = 0;
        standin::MemoryStream stream(concat({le32(n), body}));
        KYR_String s;
        s.visit(text("before"));
        unsigned result = s.kyrDeserialize(&stream, 0);
        if (n == 65535u) {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(s.length, 65535u);
            EXPECT_EQ(stream.kyrStreamGetOffset(), 4u + 65535u);
        } else {
            EXPECT_EQ(result, 0u) << n;
            EXPECT_STREQ(s.chars, "before") << n;
            EXPECT_EQ(stream.kyrStreamGetOffset(), 4u) << "nothing read after the length " << n;
        }
    }
}

TEST(HostString, DeserializeOfLengthZeroEmptiesTheString) {
    standin::MemoryStream stream(le32(0));
    // Starts with an owned buffer, so emptying the string also has to release it.
    KYR_String* s = standin::makeString("old");
    EXPECT_EQ(s->kyrDeserialize(&stream, 0), 1u);
    EXPECT_EQ(s->length, 0u);
    EXPECT_EQ(s->chars, nullptr);
    delete s;
}

TEST(HostString, WrongClassNameSeeksBackAndRefuses) {
    // The two bytes in front tell a seek back from a rewind: reading "Other" and its zero moves
    // from 2 to 8, and going back 6 gives 2, not 0.
    Bytes data = concat({Bytes{'x', 'y'}, chars("Other"), le32(3), chars("hi")});
    standin::MemoryStream stream(data);
    stream.kyrStreamSeek(2, 0);
    KYR_Object object;
    EXPECT_EQ(object.kyrCanDeserializeClass(&stream), 0u);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 2u);  // back by "Other" and its zero

    KYR_String s;
    s.visit(text("kept"));
    // The position is 2 again, so this call meets the same wrong name and must refuse before it
    // touches the text.
    EXPECT_EQ(s.kyrDeserialize(&stream, 1), 0u);
    EXPECT_STREQ(s.chars, "kept");
    EXPECT_EQ(stream.kyrStreamGetOffset(), 2u);

    standin::MemoryStream right(concat({chars("Object"), le32(3), chars("hi")}));
    EXPECT_EQ(object.kyrCanDeserializeClass(&right), 1u);
    // On a match the name stays consumed, which leaves the position at the length word.
    EXPECT_EQ(right.kyrStreamGetOffset(), 7u);
}

TEST(HostString, OperatorSixDeserializesFromAMemoryStream) {
    standin::MemoryStream stream(concat({chars("Object"), le32(4), chars("abc")}));
    KYR_String s;
    KYR_Value result;
    result.initInt(77);
    s.kyrOperator(6, &stream, &result);
    EXPECT_EQ(s.compare(text("abc")), 1u);
    EXPECT_EQ(s.length, 4u);
    // Still the value set before the call: operator 6 leaves result alone.
    EXPECT_EQ(result.value.i, 77);
}

// A copy of a string that owns its buffer shares it; whichever order they go
// in, the characters stay readable until the last one lets go, and the
// buffer is released once (the sanitizer build checks both).
TEST(HostString, CopiesShareAnOwnedBufferAndReleaseItOnce) {
    KYR_String* original = standin::makeString("shared");
    KYR_String* copy = new KYR_String(*original);
    EXPECT_EQ(copy->chars, original->chars);
    EXPECT_EQ(copy->bufferSize, original->bufferSize);
    EXPECT_EQ(copy->length, 7u);
    KYR_String assigned;
    assigned = *copy;
    // The first holder goes first, so the buffer's life must not depend on it.
    delete original;
    EXPECT_STREQ(copy->chars, "shared");
    copy->free();
    EXPECT_EQ(copy->chars, nullptr);
    EXPECT_STREQ(assigned.chars, "shared");
    // This string has already let go in free(), so deleting it must not give up a second share
    // while assigned still holds the text.
    delete copy;

    // Assignment over a string sharing the same buffer, and onto itself.
    KYR_String again(assigned);
    again = assigned;
    KYR_String& alias = again;
    // Self-assignment through a reference. An operator that released its buffer before sharing the
    // source's could lose the very text it is about to take.
    again = alias;
    EXPECT_STREQ(again.chars, "shared");
    // assigned gives up its share here, which leaves again as the only holder.
    assigned.visit(text("other"));
    EXPECT_STREQ(again.chars, "shared");

    // Assignment releases the owned buffer held before.
    KYR_String* target = standin::makeString("replaced");
    *target = again;
    EXPECT_STREQ(target->chars, "shared");
    delete target;
    EXPECT_STREQ(again.chars, "shared");
}

TEST(HostString, CopiesOfABorrowedTextJustPointToIt) {
    char buffer[] = "borrowed";
    KYR_String s;
    s.visit(buffer);
    s.hostData = 6;
    KYR_String copy(s);
    EXPECT_EQ(copy.chars, buffer);
    EXPECT_EQ(copy.bufferSize, 0u);
    // hostData travels with the copy, along with the pointer and the length.
    EXPECT_EQ(copy.hostData, 6u);
    EXPECT_EQ(copy.getKey(), s.getKey());
}

}  // namespace
