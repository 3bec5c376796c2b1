// A shared library opened when it is first needed, and its functions looked
// up by name. The library stays loaded for the rest of the process.
#pragma once

#include <dlfcn.h>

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

}  // namespace tramuxm_cli
