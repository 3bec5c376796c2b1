/*
 * Turns byte fields of a module into UTF-8: moduleText finds the code page from the tracker name,
 * and cleanText replaces zeros, trims and converts.
 */
#include "cli/module_text.h"

#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

std::string cleanText(const char* text, size_t size, int codePage) {
    std::string bytes(text, size);
    for (char& c : bytes) {
        if (c == '\0') c = ' ';
    }
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    std::string out(3 * bytes.size() + 1, '\0');
    const long length = tramuxm_text_to_utf8(bytes.data(), long(bytes.size()), codePage, out.data(), long(out.size()));
    // A length of zero or less gives an empty string.
    out.resize(length > 0 ? size_t(length) : 0);
    return out;
}

std::string moduleText(const char* text, size_t size, const char* tracker) {
    return cleanText(text, size, tramuxm_code_page_of_tracker(tracker, 20));
}

}  // namespace tramuxm_cli
