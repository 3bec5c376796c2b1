/*
 * Turns a pattern with fields in braces into a file name. templateProblem and expandTemplate each
 * scan the pattern for themselves and share no state, so a pattern that was not checked first
 * still expands, with what it cannot resolve copied as written. safeFileName works apart from
 * them, on a single name: expandTemplate inserts the values it is given without cleaning them.
 */
#include "cli/output_names.h"

#include <cstdio>
#include <cstring>

namespace tramuxm_cli {

namespace {

// Must match the branches of expandTemplate: a name listed only here would pass the check and stay
// in the output in its braces.
const char* const kFields[] = {"name", "dir", "path", "title", "subsong", "channel"};

bool knownField(const std::string& field) {
    for (const char* known : kFields) {
        if (field == known) return true;
    }
    return false;
}

}  // namespace

bool isTemplate(const std::string& text) {
    const size_t open = text.find('{');
    // The closing brace is sought from the opening one on, so "}{" is no template.
    return open != std::string::npos && text.find('}', open) != std::string::npos;
}

bool usesField(const std::string& pattern, const char* field) {
    return pattern.find("{" + std::string(field) + "}") != std::string::npos;
}

std::string templateProblem(const std::string& pattern) {
    for (size_t at = pattern.find('{'); at != std::string::npos; at = pattern.find('{', at + 1)) {
        const size_t close = pattern.find('}', at);
        if (close == std::string::npos) return "an unclosed { in " + pattern;
        const std::string field = pattern.substr(at + 1, close - at - 1);
        if (!knownField(field)) {
            return "no field {" + field + "} (fields: {name} {dir} {path} {title} {subsong} {channel}): " + pattern;
        }
    }
    if (pattern.find('}') != std::string::npos && pattern.find('{') == std::string::npos) {
        return "a } without its { in " + pattern;
    }
    return {};
}

std::string expandTemplate(const std::string& pattern, const NameFields& fields) {
    std::string out;
    for (size_t at = 0; at < pattern.size();) {
        const size_t open = pattern.find('{', at);
        // A missing { is passed on as a missing }, so one test below ends the loop for both.
        const size_t close = open == std::string::npos ? open : pattern.find('}', open);
        if (close == std::string::npos) {
            out += pattern.substr(at);
            break;
        }
        out += pattern.substr(at, open - at);
        const std::string field = pattern.substr(open + 1, close - open - 1);
        if (field == "name") {
            out += fields.name;
        } else if (field == "dir") {
            out += fields.dir;
        } else if (field == "path") {
            out += fields.dir.empty() ? fields.name : fields.dir + "/" + fields.name;
        } else if (field == "title") {
            out += fields.title.empty() ? fields.name : fields.title;
        } else if (field == "subsong") {
            out += std::to_string(fields.subsong);
        } else if (field == "channel") {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", fields.channel);
            out += fields.channel == 0 ? std::string("mix") : std::string(number);
        } else {
            out += pattern.substr(open, close - open + 1);
        }
        // Continues in the pattern, not in the output, so braces inside an inserted value are
        // never expanded.
        at = close + 1;
    }
    // An empty field can leave two slashes together: "out/{dir}/x" gives "out//x", then "out/x".
    std::string tidy;
    for (char c : out) {
        if (c == '/' && !tidy.empty() && tidy.back() == '/') continue;
        tidy += c;
    }
    // "{dir}/x" with an empty {dir} is "x", not "/x".
    if (!tidy.empty() && tidy[0] == '/' && !(pattern[0] == '/')) tidy.erase(0, 1);
    return tidy;
}

std::string safeFileName(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) {
            out += '_';
        } else {
            out += char(c);
        }
    }
    const size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    const size_t last = out.find_last_not_of(" .");
    // For " .a/b. " first is 2 and last is 4, which leaves "a_b".
    return out.substr(first, last - first + 1);
}

}  // namespace tramuxm_cli
