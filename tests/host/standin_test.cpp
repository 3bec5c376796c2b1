// The host stand-in: its streams (short reads, closed streams, the resource
// root of logic names), its strings and float arrays, and a real plug-in
// loaded through dlopen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/kyr.h"
#include "standin/host.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The host interface takes writable char pointers, so literals and c_str() results pass through
// this cast. It only drops const: a callee that wrote through the pointer would be writing to a
// literal or to a string's own storage.
char* text(const char* s) { return const_cast<char*>(s); }

// A temporary folder tree, removed afterwards.
class TempTree {
public:
    TempTree() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal. On failure it returns null and the root stays empty,
        // which a test can check through root().
        char pattern[] = "/tmp/tramuxm-host-XXXXXX";
        const char* made = mkdtemp(pattern);
        root_ = made != nullptr ? made : "";
    }
    ~TempTree() {
        // The quotes keep the path one shell word. rm -rf removes a symbolic link itself and does
        // not follow it, so a link into another TempTree leaves that tree's files alone.
        if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
    }
    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    // The parent folder must already exist, so call folder() first for nested names. The stream is
    // closed when the function returns, so the bytes are in the file before a test opens it.
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // An ASSERT macro returns from the function it stands in, which is why these helpers return
    // void. A failure here leaves the helper and marks the test failed, but the calling test goes
    // on.
    void folder(const std::string& name) const { ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0); }
    // The target is stored as given, while the name is placed under the root. Callers pass
    // absolute targets, so a link resolves the same from whichever folder holds it.
    void link(const std::string& target, const std::string& name) const {
        ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0);
    }

private:
    std::string root_;
};

// --- streams ---------------------------------------------------------------

TEST(StandinStream, ShortReadsDeliverWhatThereIs) {
    standin::MemoryStream stream(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    unsigned char buffer[16];
    // The fill value differs from all ten stream bytes, so a byte written past the four delivered
    // would show up at index 4.
    std::memset(buffer, 0xEE, sizeof buffer);
    stream.kyrStreamSeek(6, 0);
    EXPECT_EQ(stream.kyrStreamRead(buffer, 16), 4);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[3], 10);
    EXPECT_EQ(buffer[4], 0xEE);  // nothing written beyond what was there
    EXPECT_EQ(stream.kyrStreamGetOffset(), 10u);
    EXPECT_EQ(stream.kyrStreamEOF(), 1u);

    // Past the end a seek is allowed; reads there deliver nothing.
    stream.kyrStreamSeek(100, 1);
    // Mode 1 counts from the current offset: 10 + 100 = 110, although the stream holds only ten
    // bytes. The empty reads below leave the offset there.
    EXPECT_EQ(stream.kyrStreamGetOffset(), 110u);
    EXPECT_EQ(stream.kyrStreamRead(buffer, 4), 0);
    EXPECT_EQ(stream.kyrStreamReadI32(), 0u);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 110u);

    // Negative results clamp to the start; other modes change nothing.
    stream.kyrStreamSeek(-500, 1);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 0u);
    // Moving to 3 first makes the clamp visible: without it the offset would already be 0 and the
    // seek to -1 would prove nothing.
    stream.kyrStreamSeek(3, 0);
    stream.kyrStreamSeek(-1, 0);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 0u);
    stream.kyrStreamSeek(5, 2);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 0u);

    // A word cut by the end keeps the bytes there and zeros for the rest.
    stream.kyrStreamSeek(8, 0);
    // Bytes 9 and 10 remain at offset 8. The low byte comes first, so the result is 0x09 + (0x0A
    // << 8) = 0x0A09, and the offset advances by the two bytes present, not by four.
    EXPECT_EQ(stream.kyrStreamReadI32(), 0x0A09u);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 10u);
}

TEST(StandinStream, LittleEndianWordsBothWays) {
    standin::MemoryStream stream;
    stream.kyrStreamWriteI8(0x81);
    stream.kyrStreamWriteI16(0x1234);
    stream.kyrStreamWriteI32(-2);
    stream.kyrStreamWriteF32(1.5f);
    // The widths add up to 1 + 2 + 4 + 4 = 11 bytes. -2 is stored as FE FF FF FF, and 1.5f has the
    // bit pattern 0x3FC00000, written from its low end.
    EXPECT_EQ(stream.bytes(), (Bytes{0x81, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(stream.kyrStreamGetSize(), 11u);
    stream.kyrStreamSeek(0, 0);
    EXPECT_EQ(stream.kyrStreamReadI8(), 0x81);
    EXPECT_EQ(stream.kyrStreamReadI16(), 0x1234);
    EXPECT_EQ(stream.kyrStreamReadI32(), 0xFFFFFFFEu);
    EXPECT_EQ(stream.kyrStreamReadF32(), 1.5f);
    EXPECT_EQ(stream.kyrStreamEOF(), 1u);

    // Writing past the end fills the gap with zeros; writing inside overwrites.
    stream.kyrStreamSeek(13, 0);
    stream.kyrStreamWriteI8(7);
    stream.kyrStreamSeek(0, 0);
    stream.kyrStreamWriteI8(9);
    EXPECT_EQ(stream.bytes().size(), 14u);
    EXPECT_EQ(stream.bytes()[0], 9);
    EXPECT_EQ(stream.bytes()[11], 0);
    EXPECT_EQ(stream.bytes()[13], 7);
}

TEST(StandinStream, ReadStringStopsAfterTheTerminatorOrTheLimit) {
    struct Row {
        Bytes data;
        unsigned maxLength;
        // Counts the bytes taken from the stream, terminator included. The string's length and
        // bufferSize must equal it too: "ab" with its terminator gives 3. In the row cut short by
        // the stream's end, 'b' gives way to the terminator.
        int consumed;
        const char* chars;  // null: no characters
    } rows[] = {
        {{'a', 'b', 0, 'c', 0}, 64, 3, "ab"},
        {{'a', 'b', 'c', 'd', 'e'}, 4, 4, "abc"},  // limit reached: the last byte becomes the terminator
        {{'a', 'b'}, 64, 2, "a"},                  // the stream ends first
        {{0, 'x'}, 64, 1, ""},
        {{'a', 0}, 0, 0, nullptr},
        {{}, 64, 0, nullptr},
    };
    for (const Row& row : rows) {
        standin::MemoryStream stream(row.data);
        // The string starts with text, so the rows that consume nothing also show that a read
        // drops the former characters and leaves a null pointer.
        KYR_String* s = standin::makeString("previous");
        EXPECT_EQ(stream.kyrStreamReadString(s, row.maxLength), row.consumed);
        EXPECT_EQ(stream.kyrStreamGetOffset(), static_cast<unsigned>(row.consumed));
        EXPECT_EQ(s->length, static_cast<unsigned>(row.consumed));
        EXPECT_EQ(s->bufferSize, static_cast<unsigned>(row.consumed));
        if (row.chars == nullptr) {
            EXPECT_EQ(s->chars, nullptr);
        } else {
            EXPECT_STREQ(s->chars, row.chars);
            // After a read that yields characters the key already matches sum(), unlike a string
            // fresh from makeString, whose key is still 0xFFFFFFFF.
            EXPECT_EQ(s->key, s->sum());
        }
        delete s;
    }
}

TEST(StandinStream, WriteStringKeepsToTheString) {
    KYR_String s;
    s.visit(text("abcdef"));  // length 7
    standin::MemoryStream stream;
    // The arguments are start and count, and the count is cut to what remains of length 7. From 2,
    // three bytes give "cde"; from 5, only two of ten are left; a start of 7 equals the length and
    // writes nothing.
    EXPECT_EQ(stream.kyrStreamWriteString(&s, 2, 3), 3);
    EXPECT_EQ(stream.kyrStreamWriteString(&s, 5, 10), 2);  // "f" and the terminator
    EXPECT_EQ(stream.kyrStreamWriteString(&s, 7, 1), 0);
    KYR_String none;
    EXPECT_EQ(stream.kyrStreamWriteString(&none, 0, 4), 0);
    EXPECT_EQ(stream.bytes(), (Bytes{'c', 'd', 'e', 'f', 0}));
}

TEST(StandinStream, BuffersReadAndWriteWithinTheirSize) {
    standin::MemoryStream stream(Bytes{1, 2, 3, 4, 5});
    unsigned char bytes[4] = {0, 0, 0, 0};
    KYR_Buffer buffer;
    buffer.size = 4;
    buffer.buffer = bytes;
    // Starting at index 1 of a 4-byte buffer leaves room for 3 bytes, so only 3 of the 10 asked
    // for are read. The buffer becomes 0, 1, 2, 3, and writing from index 2 below then yields 2,
    // 3.
    EXPECT_EQ(stream.kyrStreamReadBuffer(&buffer, 1, 10, 0), 3);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[3], 3);
    standin::MemoryStream out;
    EXPECT_EQ(out.kyrStreamWriteBuffer(&buffer, 2, 10), 2);
    EXPECT_EQ(out.bytes(), (Bytes{2, 3}));
}

// Every operation of a closed stream answers as KYR_Object's defaults do.
void expectClosedAnswers(KYR_Object& stream) {
    // The stream must already be closed on entry. Taking the base class by reference lets file and
    // memory streams share the same checks through the common interface.
    unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    KYR_String s;
    KYR_Buffer b;
    b.size = 4;
    b.buffer = buffer;
    // Both ways of moving come before the offset check, to show that a closed stream keeps no
    // position.
    stream.kyrStreamSeek(2, 0);
    stream.kyrStreamSetOffset(3);
    EXPECT_EQ(stream.kyrStreamGetOffset(), 0u);
    EXPECT_EQ(stream.kyrStreamGetSize(), 0u);
    EXPECT_EQ(stream.kyrStreamEOF(), 1u);
    EXPECT_EQ(stream.kyrStreamGetErrorCode(), -858993460);
    EXPECT_EQ(stream.kyrStreamRead(buffer, 4), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(stream.kyrStreamReadI8(), 0);
    EXPECT_EQ(stream.kyrStreamReadI16(), 0);
    EXPECT_EQ(stream.kyrStreamReadI32(), 0u);
    EXPECT_EQ(stream.kyrStreamReadF32(), 0.0f);
    EXPECT_EQ(stream.kyrStreamReadString(&s, 10), 0);
    EXPECT_EQ(s.chars, nullptr);
    EXPECT_EQ(stream.kyrStreamReadBuffer(&b, 0, 4, 0), 0);
    EXPECT_EQ(stream.kyrStreamWrite(buffer, 4), 0);
    stream.kyrStreamWriteI32(5);
    stream.kyrStreamWriteObject(&s);
    s.visit(text("abc"));
    EXPECT_EQ(stream.kyrStreamWriteString(&s, 0, 4), 0);
    EXPECT_EQ(stream.kyrStreamWriteBuffer(&b, 0, 4), 0);
    stream.kyrStreamReadObject(&s);
    EXPECT_STREQ(s.chars, "abc");
    // The size is asked again after the write calls, so a write that had quietly stored something
    // would be noticed.
    EXPECT_EQ(stream.kyrStreamGetSize(), 0u);
    stream.kyrStreamClose();  // closing again is harmless
}

TEST(StandinStream, ClosedStreamsAnswerAsTheDefaults) {
    // A file stream can be closed in three ways, each tried here: never opened, opened and then
    // closed, and an open that failed. A memory stream needs no open call, so it is closed
    // explicitly.
    standin::FileStream neverOpened;
    EXPECT_EQ(neverOpened.classId, KYR_CLASS_FILE_STREAM);
    EXPECT_FALSE(neverOpened.isOpen());
    expectClosedAnswers(neverOpened);

    TempTree tree;
    ASSERT_FALSE(tree.root().empty());
    tree.write("data.bin", Bytes{1, 2, 3});
    standin::FileStream closed;
    ASSERT_EQ(closed.kyrStreamOpenLocal(text(tree.path("data.bin").c_str()), 0), 1u);
    closed.kyrStreamClose();
    expectClosedAnswers(closed);

    standin::FileStream failed;
    EXPECT_EQ(failed.kyrStreamOpenLocal(text(tree.path("missing.xm").c_str()), 0), 0u);
    EXPECT_EQ(failed.kyrStreamOpenLocal(text(tree.root().c_str()), 0), 0u);  // a folder
    EXPECT_EQ(failed.kyrStreamOpenLocal(nullptr, 0), 0u);
    expectClosedAnswers(failed);

    standin::MemoryStream memory(Bytes{1, 2, 3});
    EXPECT_EQ(memory.classId, KYR_CLASS_MEMORY_STREAM);
    memory.kyrStreamClose();
    expectClosedAnswers(memory);
}

TEST(StandinFile, LocalPathsReadTheWholeFile) {
    TempTree tree;
    Bytes data(100000);
    // The values repeat only every 256 bytes because 7 is odd, so a read from a wrong place is
    // likely to show. Byte 99990 is 26, for example, while byte 0 is 0.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    tree.write("module.xm", data);
    standin::FileStream file;
    ASSERT_EQ(file.kyrStreamOpenLocal(text(tree.path("module.xm").c_str()), 0), 1u);
    EXPECT_EQ(file.kyrStreamGetOffset(), 0u);
    EXPECT_EQ(file.kyrStreamGetSize(), 100000u);
    EXPECT_EQ(file.kyrStreamGetErrorCode(), 0);
    std::vector<unsigned char> back(100000);
    file.kyrStreamSeek(99990, 0);
    EXPECT_EQ(file.kyrStreamRead(back.data(), 20), 10);
    EXPECT_EQ(back[0], data[99990]);
    file.kyrStreamSeek(0, 0);
    EXPECT_EQ(file.kyrStreamRead(back.data(), 100000), 100000);
    EXPECT_EQ(back, data);
    EXPECT_EQ(file.kyrStreamWrite(back.data(), 4), 0);  // opened for reading

    // A relative local path is taken as given, from the current folder.
    std::string cwd = tree.root();
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    standin::FileStream relative;
    // The current folder belongs to the whole process. EXPECT is used here so that a failed open
    // still reaches the chdir that restores the old folder for later tests.
    EXPECT_EQ(relative.kyrStreamOpenLocal(text("module.xm"), 0), 1u);
    ASSERT_EQ(chdir(old), 0);
}

TEST(StandinFile, WrittenFileAppearsOnClose) {
    TempTree tree;
    std::string path = tree.path("out.bin");
    {
        standin::FileStream file;
        ASSERT_EQ(file.kyrStreamOpenLocal(text(path.c_str()), standin::FILE_OPEN_WRITE), 1u);
        file.kyrStreamWriteI32(0x04030201);
        file.kyrStreamSeek(0, 0);
        EXPECT_EQ(file.kyrStreamReadI8(), 1);
    }  // the destructor closes
    standin::FileStream back;
    ASSERT_EQ(back.kyrStreamOpenLocal(text(path.c_str()), 0), 1u);
    EXPECT_EQ(back.kyrStreamReadI32(), 0x04030201u);
    // Reading one byte back left the writing stream at offset 1, yet the file has all 4 bytes:
    // closing saves the whole content, not just the part before the offset.
    EXPECT_EQ(back.kyrStreamGetSize(), 4u);
}

TEST(StandinFile, LogicNamesStayInsideTheResourceRoot) {
    // Declared before the other tree, so it is destroyed after it: the links go before the folder
    // they point to.
    TempTree outside;
    TempTree tree;
    outside.write("secret.xm", Bytes{9});
    std::string root = tree.path("res");
    tree.folder("res");
    tree.folder("res/sub");
    tree.write("res/song.xm", Bytes{1});
    tree.write("res/sub/deep.xm", Bytes{2});
    tree.write("x.xm", Bytes{3});  // beside the root, reachable by ../x.xm
    tree.link(outside.path("secret.xm"), "res/escape.xm");
    tree.link(outside.root(), "res/away");
    tree.link(tree.path("res/sub/deep.xm"), "res/alias.xm");  // a link that stays inside

    struct Row {
        const char* name;
        unsigned opened;
        // Each file holds a different byte, so this tells which file was really opened. It is not
        // looked at in rows that must fail.
        int firstByte;
    } rows[] = {
        {"song.xm", 1, 1},
        {"sub/deep.xm", 1, 2},
        {"./sub//deep.xm", 1, 2},
        {"alias.xm", 1, 2},
        {"../x.xm", 0, 0},
        {"sub/../song.xm", 0, 0},
        {"sub\\..\\song.xm", 0, 0},
        {"..", 0, 0},
        {"/etc/passwd", 0, 0},
        {"escape.xm", 0, 0},
        {"away/secret.xm", 0, 0},
        {"missing.xm", 0, 0},
        {"sub", 0, 0},
        {"", 0, 0},
        {"..x.xm", 0, 0},  // a plain name that does not exist
    };
    // A ".." component is refused even where the path would end inside the root, as in
    // sub/../song.xm. Links are judged by where they lead: alias.xm opens, while escape.xm and the
    // path through away do not.
    for (const Row& row : rows) {
        standin::FileStream file(root);
        EXPECT_EQ(file.kyrStreamOpenLogic(text(row.name)), row.opened) << row.name;
        EXPECT_EQ(file.isOpen(), row.opened == 1) << row.name;
        if (row.opened == 1) {
            EXPECT_EQ(file.kyrStreamReadI8(), row.firstByte) << row.name;
        }
    }
    // With the file now present the same name opens, which shows that ".." is matched as a whole
    // component and not as a prefix.
    tree.write("res/..x.xm", Bytes{4});
    standin::FileStream dots(root);
    EXPECT_EQ(dots.kyrStreamOpenLogic(text("..x.xm")), 1u);

    standin::FileStream noRoot;
    EXPECT_EQ(noRoot.kyrStreamOpenLogic(text("song.xm")), 0u);
    EXPECT_EQ(noRoot.kyrStreamOpenLogic(nullptr), 0u);
}

// --- strings and arrays ----------------------------------------------------

TEST(StandinObjects, StringsOwnACopyOfTheirText) {
    char source[] = "tune.xm";
    KYR_String* s = standin::makeString(source);
    // Changing the source after the call shows that the string does not share its memory. Its
    // length of 8 is the seven characters plus the terminator.
    source[0] = 'X';
    EXPECT_EQ(s->classId, KYR_CLASS_STRING);
    EXPECT_STREQ(s->chars, "tune.xm");
    EXPECT_EQ(s->length, 8u);
    EXPECT_EQ(s->bufferSize, 8u);
    EXPECT_EQ(s->key, 0xFFFFFFFFu);
    delete s;
}

TEST(StandinObjects, FloatArraysAnswerPointerAndWidth) {
    standin::FloatArray array(2049);
    EXPECT_EQ(array.classId, KYR_CLASS_FLOAT_ARRAY);
    EXPECT_EQ(array.kyrArrayGetWidth(), 2049u);
    EXPECT_EQ(array.kyrArrayGetPointer(), array.elements.data());
    // The pointer leads to the elements themselves, so a value stored through it is seen by
    // kyrArrayGet. Index 2048 is the last of 2049; the next one answers with a void value instead
    // of reading past the end.
    static_cast<float*>(array.kyrArrayGetPointer())[2048] = 3.0f;
    KYR_Value v;
    array.kyrArrayGet(2048, &v);
    EXPECT_EQ(v.type, KYR_VALUE_FLOAT);
    EXPECT_EQ(v.value.f, 3.0f);
    array.kyrArrayGet(2049, &v);
    EXPECT_EQ(v.type, KYR_VALUE_VOID);
    EXPECT_EQ(standin::FloatArray().kyrArrayGetPointer(), nullptr);
}

// --- the host and a plug-in ------------------------------------------------

TEST(StandinHost, MakesItsOwnObjectsByNameAndCountsThem) {
    standin::Host host;
    KYR_Object* file = host.kyrNew(text("File"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->classId, KYR_CLASS_FILE_STREAM);
    EXPECT_STREQ(file->kyrClassName(), "File");
    EXPECT_EQ(file->kyrStreamEOF(), 1u);  // closed
    EXPECT_EQ(host.kyrNew(text("NoSuchClass")), nullptr);
    KYR_Object* array = host.kyrNewByID(KYR_CLASS_FLOAT_ARRAY);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->classId, KYR_CLASS_FLOAT_ARRAY);
    host.kyrDelete(file);
    host.kyrDelete(array);
    // Only successful creations count: File and the float array make 2, while NoSuchClass adds
    // none. The list of requested names does include the failed one, but not the object made by
    // ID.
    EXPECT_EQ(host.newCalls(), 2u);
    EXPECT_EQ(host.deleteCalls(), 2u);
    EXPECT_EQ(host.requestedClasses(), (std::vector<std::string>{"File", "NoSuchClass"}));
    host.resetCounters();
    EXPECT_EQ(host.newCalls(), 0u);
    EXPECT_TRUE(host.requestedClasses().empty());
}

TEST(StandinHost, PrintGoesToTheSink) {
    standin::Host host;
    std::string printed;
    host.setPrintSink([&](const char* t) { printed += t; });
    host.kyrPrint(text("one\n"));
    host.kyrPrint(nullptr);
    host.kyrPrint(text("two\n"));
    EXPECT_EQ(printed, "one\ntwo\n");
}

TEST(StandinHost, RefusesWhatIsNotAPlugin) {
    standin::Host host;
    EXPECT_FALSE(host.loadPlugin("/nonexistent/libnothing.so"));
    EXPECT_FALSE(host.error().empty());
    EXPECT_FALSE(host.pluginLoaded());
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is set before a test loads the plug-in, because KYR_Init prints its message
        // during loadPlugin.
        host.setPrintSink([this](const char* t) { printed += t; });
    }
    std::string printed;  // outlives the host, which prints while unloading
    standin::Host host;
};

TEST_F(PluginTest, InitRegistersTheClassAndPassesTheResultThrough) {
    // This has to come before loading: KYR_Init returns whatever kyrRegisterClass answers, so the
    // 7 set here comes back as the init result.
    host.setRegisterResult(7);
    ASSERT_TRUE(host.loadPlugin(TEST_HOST_PLUGIN)) << host.error();
    EXPECT_EQ(host.initResult(), 7u);
    EXPECT_EQ(printed, "Counter init\n");
    ASSERT_EQ(host.classes().size(), 1u);
    const standin::Host::RegisteredClass* counter = host.findClass("Counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->flags, 1u);
    ASSERT_EQ(counter->commands.size(), 2u);
    EXPECT_EQ(counter->commandList->count, 2u);
    // The plug-in never chooses a class ID; its kyrNewObject copies the template's. The template
    // must therefore carry the registered ID for new objects to have it too.
    EXPECT_EQ(counter->templateObject->classId, counter->classId);
    KYR_Command* add = host.findCommand("Counter", "add");
    KYR_Command* get = host.findCommand("Counter", "get");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(add->argumentTypes, 1);
    EXPECT_EQ(get->resultType, 1);
    EXPECT_EQ(host.findCommand("Counter", "missing"), nullptr);
    EXPECT_FALSE(host.loadPlugin(TEST_HOST_PLUGIN));  // one at a time
}

TEST_F(PluginTest, ObjectsRunTheirCommands) {
    ASSERT_TRUE(host.loadPlugin(TEST_HOST_PLUGIN)) << host.error();
    EXPECT_EQ(host.initResult(), 1u);
    KYR_Object* a = host.createObject("Counter");
    KYR_Object* b = host.kyrNew(text("Counter"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->classId, host.findClass("Counter")->classId);
    bool found = false;
    KYR_Value none = host.run(a, "add", {standin::intArgument(5)}, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(none.type, KYR_VALUE_VOID);
    host.run(a, "add", {standin::intArgument(-12)});
    host.run(b, "add", {standin::intArgument(3)});
    host.run(b, "add");  // a missing argument reads as 0
    KYR_Value total = host.run(a, "get");
    EXPECT_EQ(total.type, KYR_VALUE_INT);
    // 5 - 12 = -7. The other object has its own total, 3 + 0 = 3, so the commands act on the
    // object passed in and keep no state between objects.
    EXPECT_EQ(total.value.i, -7);
    EXPECT_EQ(host.run(b, "get").value.i, 3);
    // found is still true from the first call, so this also shows that an unknown command sets it
    // to false rather than leaving it untouched.
    host.run(a, "nothing", {}, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(host.createObject("Other"), nullptr);
    host.destroyObject(a);
    EXPECT_EQ(printed, "Counter init\nCounter deleted\n");
    // b is still alive: unloading deletes it while the plug-in is loaded.
}

TEST_F(PluginTest, UnloadRunsExitThenDeletesTheCommands) {
    ASSERT_TRUE(host.loadPlugin(TEST_HOST_PLUGIN)) << host.error();
    KYR_Object* left = host.createObject("Counter");
    ASSERT_NE(left, nullptr);
    // Drops the init message, so the comparison below covers only what unloading prints.
    printed.clear();
    host.unloadPlugin();
    // The order matters because the destructors are plug-in code: objects and commands must be
    // gone before the library is. KYR_Exit deletes only the command list record, so the host needs
    // its own pointers to the commands to delete them afterwards.
    EXPECT_EQ(printed,
              "Counter deleted\n"  // the object still alive
              "Counter exit\n"
              "Counter deleted\n"  // the template, by KYR_Exit
              "add deleted\n"
              "get deleted\n");
    EXPECT_FALSE(host.pluginLoaded());
    EXPECT_TRUE(host.classes().empty());
    host.unloadPlugin();  // nothing left to do

    // Loads again afresh.
    ASSERT_TRUE(host.loadPlugin(TEST_HOST_PLUGIN)) << host.error();
    // One class, not two: the earlier registration went away with the unload.
    EXPECT_EQ(host.classes().size(), 1u);
}

}  // namespace
