// Output names of render: a template such as 'out/{path}.flac' filled in
// for each module, subsong and stem. The fields:
//   {name}     the input's file name without its extension
//   {dir}      the input's folder relative to the folder given on the command
//              line (or to the common folder of the files given; for a module
//              in an archive, the archive's folder, its name and the inner folder)
//   {path}     {dir}/{name} ({name} alone when {dir} is empty)
//   {title}    the module's name, made safe for a file name ({name} when it has none)
//   {subsong}  the subsong's number, from 1
//   {channel}  a stem's channel number, two digits (01..32); "mix" for the mix
#pragma once

#include <string>

namespace tramuxm_cli {

struct NameFields {
    std::string name;
    std::string dir;
    std::string title;
    int subsong = 1;
    int channel = 0;  // 0: the mix
};

// True when the text holds a field in braces.
bool isTemplate(const std::string& text);
// True when the template uses the field ("title", "subsong", "channel").
bool usesField(const std::string& pattern, const char* field);
// Checks the fields' names: an empty text, or what is wrong.
std::string templateProblem(const std::string& pattern);
// The template filled in; repeated slashes become one.
std::string expandTemplate(const std::string& pattern, const NameFields& fields);
// A module's name as a file name: no folder separators or control
// characters, no characters that Windows refuses, no leading or trailing
// dots and spaces; empty when nothing is left.
std::string safeFileName(const std::string& text);

}  // namespace tramuxm_cli
