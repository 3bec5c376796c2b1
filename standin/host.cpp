// The stand-in host: plug-in loading, class registry, object creation and
// command execution, printing.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>

#include "standin/host.h"

namespace standin {

namespace {

// The system's shared-library calls: LoadLibrary on Windows, dlopen elsewhere.
#ifdef _WIN32
void* openLibrary(const std::string& path, std::string& error) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(units > 0 ? static_cast<size_t>(units) : 1, L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
    HMODULE library = LoadLibraryW(wide.c_str());
    if (library == nullptr) error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(library);
}
void* symbolIn(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes a missing symbol fail here, where it can be reported, instead of at a later
    // call; RTLD_LOCAL keeps the plug-in's symbols out of the lookups of other libraries.
    void* library = dlopen(path.c_str(), RTLD_LOCAL | RTLD_NOW);
    if (library == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "cannot load " + path;
    }
    return library;
}
void* symbolIn(void* library, const char* name) { return dlsym(library, name); }
void closeLibrary(void* library) { dlclose(library); }
#endif

using InitFunction = unsigned (*)(KYR_Host*);
using ExitFunction = void (*)();

// Command calls read their words without knowing how many were given: pad so
// that a missing argument reads as 0 instead of past the end.
constexpr size_t MIN_ARGUMENT_WORDS = 8;
}  // namespace

Host::Host() {}

Host::~Host() { unloadPlugin(); }

bool Host::loadPlugin(const std::string& path) {
    error_.clear();
    // A refused second load leaves the loaded plug-in as it was; only error_ changes.
    if (library_ != nullptr) {
        error_ = "a plug-in is already loaded";
        return false;
    }
    void* library = openLibrary(path, error_);
    if (library == nullptr) return false;
    InitFunction init = reinterpret_cast<InitFunction>(symbolIn(library, "KYR_Init"));
    ExitFunction exit = reinterpret_cast<ExitFunction>(symbolIn(library, "KYR_Exit"));
    // Both entry points are required before either is called, since unloadPlugin calls exit_
    // without testing it.
    if (init == nullptr || exit == nullptr) {
        error_ = path + ": no KYR_Init or KYR_Exit";
        closeLibrary(library);
        return false;
    }
    // The host's state is set before KYR_Init runs, because the plug-in may call back into this
    // host from there, kyrRegisterClass above all. What it returns is only stored: the load counts
    // as successful whatever initResult_ holds.
    library_ = library;
    exit_ = exit;
    initResult_ = init(this);
    return true;
}

void Host::unloadPlugin() {
    if (library_ == nullptr) return;
    // Objects of the plug-in's classes run the plug-in's code: delete them
    // while it is still loaded.
    std::set<KYR_Object*> live;
    live.swap(liveObjects_);
    for (KYR_Object* object : live) delete object;
    // KYR_Exit releases the list records; the commands were taken from them
    // at registration and are the host's to delete.
    std::vector<RegisteredClass> classes;
    // With classes_ emptied before KYR_Exit, lookups no longer reach the list records it releases;
    // the local copy keeps the command pointers for the loop below.
    classes.swap(classes_);
    exit_();
    for (RegisteredClass& entry : classes)
        for (KYR_Command* command : entry.commands) delete command;
    // Comes last, because deleting the commands may still run code that lies in the library.
    closeLibrary(library_);
    library_ = nullptr;
    exit_ = nullptr;
}

void Host::setPrintSink(PrintSink sink) { sink_ = std::move(sink); }

// The first entry of that name wins. The pointer leads into classes_, so a later registration,
// which can move the vector's storage, or an unload makes it invalid.
const Host::RegisteredClass* Host::findClass(const std::string& name) const {
    for (const RegisteredClass& entry : classes_)
        if (entry.name == name) return &entry;
    return nullptr;
}

KYR_Command* Host::findCommand(const std::string& className, const std::string& commandName) const {
    const RegisteredClass* entry = findClass(className);
    if (entry == nullptr) return nullptr;
    for (KYR_Command* command : entry->commands) {
        const char* name = command->getName();
        if (name != nullptr && commandName == name) return command;
    }
    return nullptr;
}

// The id settles it for objects carrying an id given at registration; others are looked up by the
// name they report. Host ids such as 17 and 18 lie below the 100 where registered ids start.
const Host::RegisteredClass* Host::classOf(KYR_Object* object) const {
    if (object == nullptr) return nullptr;
    for (const RegisteredClass& entry : classes_)
        if (entry.classId == object->classId) return &entry;
    const char* name = object->kyrClassName();
    return name != nullptr ? findClass(name) : nullptr;
}

KYR_Object* Host::createObject(const std::string& className) {
    const RegisteredClass* entry = findClass(className);
    if (entry == nullptr || entry->templateObject == nullptr) return nullptr;
    KYR_Object* object = entry->templateObject->kyrNew();
    if (object != nullptr) liveObjects_.insert(object);
    return object;
}

void Host::destroyObject(KYR_Object* object) {
    if (object == nullptr) return;
    // Erased first so that unloadPlugin does not delete it again. Erasing a pointer that was never
    // recorded, such as a host String, changes nothing, so those objects can come this way too.
    liveObjects_.erase(object);
    delete object;
}

KYR_Value Host::run(KYR_Object* object, const std::string& commandName, std::vector<KYR_ArgWord> arguments,
                    bool* found) {
    KYR_Value result;
    result.initVoid();
    const RegisteredClass* entry = classOf(object);
    KYR_Command* command = entry != nullptr ? findCommand(entry->name, commandName) : nullptr;
    if (found != nullptr) *found = command != nullptr;
    if (command == nullptr) return result;
    // Two given words become eight, the last six being 0; ten stay ten. The vector is a by-value
    // copy, so padding does not touch the caller's.
    if (arguments.size() < MIN_ARGUMENT_WORDS) arguments.resize(MIN_ARGUMENT_WORDS, intArgument(0));
    _kyrmemptr words;
    words.words = arguments.data();
    // resultType picks the exec overload; without one, result keeps the void set above, which is
    // also what an unknown command gives. Only found tells the two apart.
    if (command->resultType != 0)
        command->exec(object, words, &result);
    else
        command->exec(object, words);
    return result;
}

void Host::resetCounters() {
    newCalls_ = 0;
    deleteCalls_ = 0;
    requestedClasses_.clear();
}

unsigned Host::kyrRegisterClass(KYR_Object* templateObject, unsigned flags, __KYR_CommandList* commands) {
    RegisteredClass entry;
    const char* name = templateObject != nullptr ? templateObject->kyrClassName() : nullptr;
    entry.name = name != nullptr ? name : "";
    entry.templateObject = templateObject;
    entry.flags = flags;
    entry.commandList = commands;
    if (commands != nullptr) {
        // The count is capped so the loop stays within KYR_MAX_COMMANDS slots. Null slots are
        // dropped, so positions in entry.commands can differ from those in the list.
        uint32_t count = commands->count < KYR_MAX_COMMANDS ? commands->count : KYR_MAX_COMMANDS;
        for (uint32_t i = 0; i < count; ++i)
            if (commands->commands[i] != nullptr) entry.commands.push_back(commands->commands[i]);
    }
    // Ids are not reset by an unload: if one plug-in took 100 and 101, the next one starts at 102.
    entry.classId = nextClassId_++;
    if (templateObject != nullptr) templateObject->classId = entry.classId;
    classes_.push_back(std::move(entry));
    return registerResult_;
}

KYR_Object* Host::newObject(const char* className) {
    if (className == nullptr) return nullptr;
    // Built-in names come first and hide a registered class of the same name. These objects are
    // not entered in liveObjects_, so an unload leaves them to their owner.
    if (std::strcmp(className, "File") == 0) return new FileStream(resourceRoot_);
    if (std::strcmp(className, "MemoryStream") == 0) return new MemoryStream;
    if (std::strcmp(className, "String") == 0) return new KYR_String;
    if (std::strcmp(className, "FloatArray") == 0) return new FloatArray;
    return createObject(className);
}

KYR_Object* Host::kyrNew(char* className) {
    // Counted before the lookup, so requests that yield null are counted too; a null name is noted
    // as an empty one.
    ++newCalls_;
    requestedClasses_.push_back(className != nullptr ? className : "");
    return newObject(className);
}

void Host::kyrDelete(KYR_Object* object) {
    ++deleteCalls_;
    destroyObject(object);
}

void Host::kyrPrint(char* text) {
    if (text == nullptr) return;
    if (sink_) {
        sink_(text);
    } else {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

unsigned Host::kyrGetDebugLevel() { return debugLevel_; }

KYR_Object* Host::kyrNewByID(unsigned classId) {
    switch (classId) {
    case KYR_CLASS_STRING:
        return new KYR_String;
    case KYR_CLASS_FLOAT_ARRAY:
        return new FloatArray;
    case KYR_CLASS_FILE_STREAM:
        return new FileStream(resourceRoot_);
    case KYR_CLASS_MEMORY_STREAM:
        return new MemoryStream;
    default:
        break;
    }
    for (const RegisteredClass& entry : classes_)
        if (entry.classId == classId) return createObject(entry.name);
    return nullptr;
}

unsigned Host::kyrRunning() { return 1; }

}  // namespace standin
