// Our own script host: loads a plug-in shared object, keeps the classes it
// registers, makes objects from their templates and runs their commands, and
// supplies the host's own objects (file and memory streams, strings, float
// arrays). Used by the command-line tool, the tests and the fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/kyr.h"

namespace standin {

// ---------------------------------------------------------------------------
// Streams

// A stream over bytes held in memory: little-endian words, reads past the end
// deliver what there is (the result says how much), seeks may go anywhere
// (reads beyond the end deliver nothing). While closed, every operation
// answers as KYR_Object's defaults do.
class ByteStream : public KYR_Object {
public:
    ByteStream();
    ~ByteStream() override;

    void kyrStreamSeek(int offset, unsigned mode) override;  // 0: from the start, 1: from here
    unsigned kyrStreamGetOffset() override;
    void kyrStreamSetOffset(unsigned offset) override;
    unsigned kyrStreamGetSize() override;
    unsigned kyrStreamEOF() override;
    int kyrStreamGetErrorCode() override;  // 0 while open
    int kyrStreamRead(unsigned char* buffer, unsigned count) override;
    unsigned char kyrStreamReadI8() override;
    unsigned short kyrStreamReadI16() override;
    unsigned kyrStreamReadI32() override;
    float kyrStreamReadF32() override;
    void kyrStreamReadObject(KYR_Object* object) override;
    // Reads up to maxLength bytes, stopping after a zero byte, into a newly
    // allocated buffer owned by the string: length and bufferSize are the bytes
    // consumed, and the last of them is always a zero. Nothing available: the
    // string is emptied. Result: the bytes consumed.
    int kyrStreamReadString(KYR_String* out, unsigned maxLength) override;
    int kyrStreamReadBuffer(KYR_Buffer* out, unsigned offset, unsigned count, unsigned flags) override;
    int kyrStreamWrite(unsigned char* buffer, unsigned count) override;
    void kyrStreamWriteI8(unsigned char value) override;
    void kyrStreamWriteI16(unsigned short value) override;
    void kyrStreamWriteI32(int value) override;
    void kyrStreamWriteF32(float value) override;
    void kyrStreamWriteObject(KYR_Object* object) override;
    // Writes count characters of the string from offset, limited to its length.
    int kyrStreamWriteString(KYR_String* string, unsigned offset, unsigned count) override;
    int kyrStreamWriteBuffer(KYR_Buffer* buffer, unsigned offset, unsigned count) override;
    void kyrStreamClose() override;

    bool isOpen() const { return open_; }
    bool isWritable() const { return open_ && writable_; }
    const std::vector<unsigned char>& bytes() const { return data_; }

protected:
    // Bytes readable at the offset, at most count.
    size_t available(size_t count) const;
    size_t readBytes(unsigned char* buffer, size_t count);
    size_t writeBytes(const unsigned char* buffer, size_t count);

    std::vector<unsigned char> data_;
    uint64_t offset_ = 0;
    bool open_ = false;
    bool writable_ = false;
};

// Flag of kyrStreamOpenLocal: open for writing (the file is created or
// emptied, and written out on close). Without it the file is read.
constexpr unsigned FILE_OPEN_WRITE = 1;

// The host's "File" object (class id 17), created closed. A file opened for
// reading is read whole into memory at opening.
class FileStream : public ByteStream {
public:
    // resourceRoot: the folder that logic names are resolved in; empty: none.
    explicit FileStream(std::string resourceRoot = std::string());
    ~FileStream() override;

    const char* kyrClassName() override;  // "File"
    // A name relative to the resource root; refused (0) when there is no root,
    // the name is absolute, has a ".." component, or leads outside the root
    // (through a link, say).
    unsigned kyrStreamOpenLogic(char* name) override;
    // A local path, as given.
    unsigned kyrStreamOpenLocal(char* path, unsigned flags) override;
    void kyrStreamClose() override;

    const std::string& path() const { return path_; }

private:
    bool openPath(const std::string& path, unsigned flags);

    std::string resourceRoot_;
    std::string path_;
};

// A memory stream (class id 18), open from construction, readable and
// writable.
class MemoryStream : public ByteStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<unsigned char> bytes);
    MemoryStream(const void* bytes, size_t size);

    const char* kyrClassName() override;  // "MemoryStream"
};

// ---------------------------------------------------------------------------
// Strings and arrays

// A string as the host makes it for a script (class id 3): it owns a copy of
// the text. Delete it with delete (or kyrDelete).
KYR_String* makeString(const char* text);

// A one-row array of floats (class id 7).
class FloatArray : public KYR_Object {
public:
    explicit FloatArray(unsigned width = 0);

    const char* kyrClassName() override;  // "FloatArray"
    KYR_Object* kyrNewObject() override;
    unsigned kyrArrayAlloc(unsigned width, unsigned height, unsigned elementType, unsigned flags) override;
    void kyrArraySetWidth(unsigned width) override;
    void kyrArraySet(unsigned index, KYR_Value* value) override;
    void kyrArrayGet(unsigned index, KYR_Value* value) override;
    unsigned kyrArrayGetWidth() override;  // element count
    unsigned kyrArrayGetHeight() override;
    unsigned kyrArrayGetElementType() override;
    unsigned kyrArrayGetElementByteSize() override;
    unsigned kyrArrayGetStride() override;
    void* kyrArrayGetPointer() override;  // first element; null when empty

    std::vector<float> elements;
};

// ---------------------------------------------------------------------------
// The host

// Argument words of a command call.
KYR_ArgWord intArgument(int value);
KYR_ArgWord floatArgument(float value);
KYR_ArgWord objectArgument(KYR_Object* object);

class Host : public KYR_Host {
public:
    using PrintSink = std::function<void(const char* text)>;

    // What kyrRegisterClass received, with the command pointers taken from the
    // list at that moment (the plug-in releases the list record itself).
    struct RegisteredClass {
        std::string name;            // the template's kyrClassName()
        KYR_Object* templateObject;  // owned by the plug-in
        unsigned flags;
        __KYR_CommandList* commandList;  // valid until the plug-in's KYR_Exit
        std::vector<KYR_Command*> commands;
        unsigned classId;  // given to the template at registration
    };

    Host();
    ~Host() override;  // unloads the plug-in
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads a plug-in (one at a time) and runs its KYR_Init. False when the
    // library or its entry points are missing (see error()).
    bool loadPlugin(const std::string& path);
    bool pluginLoaded() const { return library_ != nullptr; }
    unsigned initResult() const { return initResult_; }
    // Deletes the objects made from the plug-in's classes that are still
    // alive, runs KYR_Exit, deletes the command objects, closes the library.
    void unloadPlugin();
    const std::string& error() const { return error_; }

    // Settings.
    void setResourceRoot(const std::string& root) { resourceRoot_ = root; }
    const std::string& resourceRoot() const { return resourceRoot_; }
    void setRegisterResult(unsigned result) { registerResult_ = result; }
    // An empty sink prints to stdout. The plug-in may print while it is
    // unloaded, by the destructor too: the sink must outlive the host.
    void setPrintSink(PrintSink sink);
    void setDebugLevel(unsigned level) { debugLevel_ = level; }

    // Registered classes.
    const std::vector<RegisteredClass>& classes() const { return classes_; }
    const RegisteredClass* findClass(const std::string& name) const;
    KYR_Command* findCommand(const std::string& className, const std::string& commandName) const;

    // A new object of a registered class (template->kyrNew()); null when the
    // class is unknown or makes no objects. Delete it with destroyObject.
    KYR_Object* createObject(const std::string& className);
    void destroyObject(KYR_Object* object);

    // Runs the named command of the object's class with the argument words.
    // A command with a result type is executed with a result value, which is
    // returned; otherwise the result is void. *found (when given) says whether
    // the command exists.
    KYR_Value run(KYR_Object* object, const std::string& commandName,
                  std::vector<KYR_ArgWord> arguments = {}, bool* found = nullptr);

    // Counters for tests.
    unsigned newCalls() const { return newCalls_; }
    unsigned deleteCalls() const { return deleteCalls_; }
    const std::vector<std::string>& requestedClasses() const { return requestedClasses_; }
    void resetCounters();

    // KYR_Host
    unsigned kyrRegisterClass(KYR_Object* templateObject, unsigned flags, __KYR_CommandList* commands) override;
    // "File", "MemoryStream", "String", "FloatArray" or a registered class.
    KYR_Object* kyrNew(char* className) override;
    void kyrDelete(KYR_Object* object) override;
    void kyrPrint(char* text) override;
    unsigned kyrGetDebugLevel() override;
    KYR_Object* kyrNewByID(unsigned classId) override;
    unsigned kyrRunning() override;

private:
    KYR_Object* newObject(const char* className);
    const RegisteredClass* classOf(KYR_Object* object) const;

    void* library_ = nullptr;
    void (*exit_)() = nullptr;
    unsigned initResult_ = 0;
    std::string error_;
    std::string resourceRoot_;
    unsigned registerResult_ = 1;
    unsigned debugLevel_ = 0;
    unsigned nextClassId_ = 100;
    PrintSink sink_;
    std::vector<RegisteredClass> classes_;
    std::set<KYR_Object*> liveObjects_;  // made from registered classes
    unsigned newCalls_ = 0;
    unsigned deleteCalls_ = 0;
    std::vector<std::string> requestedClasses_;
};

}  // namespace standin
