// A shared library opened when it is first needed, and its functions looked
// up by name. The library stays loaded for the rest of the process.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tramuxm_cli {

class SharedLibrary {
public:
    // False, with dlerror's text in error, when the library cannot be loaded.
    bool open(const char* name, std::string& error) {
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) error = dlerror();
        return handle_ != nullptr;
    }

    // Sets a function pointer to the library's function of that name (null
    // when it has none, which complete() then reports).
    template <typename Function>
    void find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(handle_, name));
        if (function == nullptr) missing_ = true;
    }

    // True when every function looked up was found.
    bool complete() const { return !missing_; }

private:
    void* handle_ = nullptr;
    bool missing_ = false;
};

// The functions a command uses of the library `file` (called `name` in
// messages), loaded the first time any thread asks and kept for the rest of
// the process: find(library, functions) looks each of them up. Null, with
// the reason in error, when the library or one of its functions is missing.
// Each call site (each find) has functions of its own.
template <typename Functions, typename Find>
const Functions* loadFunctionsOnce(const char* file, const char* name, Find find, std::string& error) {
    static Functions functions{};
    static bool loaded = false;
    static std::mutex loading;
    std::lock_guard<std::mutex> hold(loading);
    if (loaded) return &functions;
    SharedLibrary library;
    if (!library.open(file, error)) {
        error = std::string("cannot load ") + name + ": " + error;
        return nullptr;
    }
    find(library, functions);
    if (!library.complete()) {
        error = std::string("cannot load ") + name + ": a function is missing";
        return nullptr;
    }
    loaded = true;
    return &functions;
}

}  // namespace tramuxm_cli
