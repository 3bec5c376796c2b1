// The real modules the corpus tests use: ../shared/corpus beside the source
// tree, or $TRAMUXM_CORPUS. A fresh clone has none; tests then skip.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tramuxm_test {

inline std::string corpusDirectory() {
    const char* fromEnvironment = std::getenv("TRAMUXM_CORPUS");
    if (fromEnvironment != nullptr && *fromEnvironment != 0) return fromEnvironment;
    return TRAMUXM_SOURCE_DIR "/../shared/corpus";
}

inline std::string corpusPath(const std::string& name) { return corpusDirectory() + "/" + name; }

// The corpus modules' file names, sorted; empty without a corpus.
inline std::vector<std::string> corpusModules() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(corpusDirectory().c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".xm") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tramuxm_test
