/*
 * Gathers the facts of each module into one ordered JSON object and prints that object as a line
 * of JSON or as text. runInfo collects the inputs, describe fills the object through a player made
 * at 44100 Hz, and printText reads the values back by key, so both outputs rest on the same data.
 * A key or value type changed in describe must therefore be changed in printText too. Loudness
 * comes from a separate playing of the module, done when it is asked for. A module that fails
 * gives a line on stderr, and the next one is still described.
 */
#include "cli/info_command.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/frame_source.h"
#include "cli/loudness.h"
#include "cli/module_text.h"
#include "cli/module_inputs.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

namespace {

// Durations as info gives them: at 44100 Hz.
constexpr int32_t kInfoRate = 44100;
// In the list from tramuxm_get_effects, codes from this value up belong to the volume column. A
// code below it is an effect number times 16 plus a low digit: 0xE6 is effect 14 with digit 6.
constexpr int kVolumeColumnCodes = 0x1000;

using PlayerPtr = std::unique_ptr<tramuxm_player, decltype(&tramuxm_destroy)>;

// Gives one character for effects 0 to 35: 9 is '9', 14 is 'E', 33 is 'X' and 35 is 'Z'. Above
// that it would run past the letters, so effectLabel tests the range first.
char effectLetter(int effect) { return effect < 10 ? char('0' + effect) : char('A' + effect - 10); }

char hexDigit(int x) { return "0123456789ABCDEF"[x & 15]; }

// "3 tone portamento", "E6 pattern loop", "I (no effect)", "effect 40 (no effect)".
std::string effectLabel(int code) {
    // Null for a code without a name; the label then ends in "(no effect)", so such a code still
    // shows up in the list.
    const char* name = tramuxm_effect_name(code);
    const int effect = code / 16;
    std::string number;
    // For effects 14 and 33 the low digit is part of the label: 0x211 is effect 33 with digit 1
    // and becomes "X1". The other effects leave the digit out.
    if (effect == 0xE || effect == 0x21) {
        number = std::string(1, effectLetter(effect)) + hexDigit(code % 16);
    } else if (effect < 36) {
        number = std::string(1, effectLetter(effect));
    } else {
        number = "effect " + std::to_string(effect);
    }
    return number + (name != nullptr ? std::string(" ") + name : std::string(" (no effect)"));
}

// Any mode but 1 and 2 counts as no loop. printText compares with the word "none" to decide
// whether to show the loop points, so the two must agree.
const char* loopName(int mode) { return mode == 1 ? "forward" : mode == 2 ? "ping-pong" : "none"; }

const char* codePageName(int codePage) {
    return codePage == TRAMUXM_CODE_PAGE_1252 ? "Windows-1252" : "437 (DOS)";
}

// The high byte is shown in decimal and the low byte as two hex digits: 0x0104 gives "1.04".
std::string versionText(int version) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02x", version >> 8, version & 0xFF);
    return text;
}

// The length comes from strlen, so the bytes must end in a zero.
std::string textOf(const char* bytes, int codePage) { return cleanText(bytes, std::strlen(bytes), codePage); }

// Everything info tells of one module, through the library's C API.
bool describe(const ModuleInput& input, bool loudnessToo, nlohmann::ordered_json& info, std::string& error) {
    // The unique_ptr destroys the player on every return below, including the early ones for
    // errors.
    PlayerPtr player(tramuxm_create(kInfoRate), tramuxm_destroy);
    if (!player) {
        error = std::strerror(ENOMEM);
        return false;
    }
    if (!loadModuleInto(player.get(), input, error)) return false;
    tramuxm_player* p = player.get();
    tramuxm_info facts{};
    tramuxm_details details{};
    tramuxm_get_info(p, &facts);
    tramuxm_get_details(p, &details);
    // The song, tracker, instrument and sample names below all go through textOf with this one
    // code page.
    const int codePage = facts.code_page;

    info["file"] = input.shown;
    info["name"] = textOf(facts.name, codePage);
    info["tracker"] = textOf(facts.tracker, codePage);
    info["version"] = versionText(details.version);
    info["codePage"] = codePage;
    info["channels"] = facts.channels;
    info["patterns"] = facts.patterns;
    info["songLength"] = facts.orders;
    info["restartPosition"] = facts.restart;
    info["frequencyTable"] = facts.linear ? "linear" : "amiga";
    info["speed"] = facts.speed;
    info["bpm"] = facts.bpm;
    info["orders"] = nlohmann::ordered_json::array();
    for (int i = 0; i < facts.orders; ++i) info["orders"].push_back(tramuxm_get_order(p, i));

    // Built here but put into info last: ordered_json keeps the order of insertion, so the long
    // list follows the short facts in the JSON line.
    nlohmann::ordered_json instruments = nlohmann::ordered_json::array();
    int sampleTotal = 0;
    for (int i = 0; i < facts.instruments; ++i) {
        // Room for 22 characters and the closing zero. Clearing it for each instrument keeps an
        // earlier name from showing if the call writes nothing.
        char name[23] = {};
        const int count = tramuxm_get_instrument(p, i, name);
        nlohmann::ordered_json entry;
        entry["number"] = i + 1;
        entry["name"] = textOf(name, codePage);
        nlohmann::ordered_json samples = nlohmann::ordered_json::array();
        for (int j = 0; j < count; ++j) {
            tramuxm_sample sample{};
            if (tramuxm_get_sample(p, i, j, &sample) != TRAMUXM_OK) continue;  // a slot without a sample
            nlohmann::ordered_json e;
            e["name"] = textOf(sample.name, codePage);
            e["length"] = sample.length;
            e["loop"] = loopName(sample.loop_mode);
            e["loopStart"] = sample.loop_start;
            e["loopLength"] = sample.loop_length;
            e["bits"] = sample.bits;
            e["volume"] = sample.volume;
            e["finetune"] = sample.finetune;
            e["panning"] = sample.panning;
            e["relativeNote"] = sample.relative_note;
            samples.push_back(e);
            ++sampleTotal;
        }
        entry["samples"] = samples;
        instruments.push_back(entry);
    }
    info["instrumentCount"] = facts.instruments;
    info["sampleCount"] = sampleTotal;

    // The first call, without a buffer, asks for the number of codes, and the second fills the
    // vector. A negative answer is raised to 0, as it would otherwise turn into a huge size_t.
    std::vector<int> codes(size_t(std::max(0, tramuxm_get_effects(p, nullptr, 0))));
    tramuxm_get_effects(p, codes.data(), int(codes.size()));
    std::vector<std::string> effects;
    std::vector<std::string> volumeColumn;
    for (int code : codes) {
        if (code >= kVolumeColumnCodes) {
            // A volume column code without a name is left out, unlike an effect, which is listed
            // as having none.
            if (const char* name = tramuxm_effect_name(code)) volumeColumn.push_back(name);
        } else {
            effects.push_back(effectLabel(code));
        }
    }
    info["effects"] = effects;
    info["volumeColumnEffects"] = volumeColumn;

    const long messageSize = tramuxm_get_message(p, nullptr, 0);
    // One byte more than the message for the closing zero, which the resize below cuts off again:
    // a message of 10 bytes gets a buffer of 11 and ends as a string of 10.
    std::string message(size_t(std::max(0L, messageSize)) + 1, '\0');
    tramuxm_get_message(p, message.data(), long(message.size()));
    message.resize(size_t(std::max(0L, messageSize)));
    info["message"] = message;

    // pass_frames counts frames at the player's rate, so dividing by the same kInfoRate gives
    // seconds: 441000 frames are 10.0.
    info["duration"] = double(facts.pass_frames) / kInfoRate;
    info["durationText"] = clockText(facts.pass_frames, kInfoRate);
    info["exactTempoDuration"] = details.exact_tempo_seconds;
    info["rows"] = details.pass_rows;
    // Each inner pair begins with a string, which makes nlohmann build an object here and not an
    // array of arrays.
    info["ends"] = {{"order", details.end_order}, {"row", details.end_row}};
    // The comparison makes a JSON boolean of the C int. printText reads it with get<bool>(), which
    // throws on a number.
    info["loopsInsidePattern"] = details.endless_loop != 0;
    info["cutAt30Minutes"] = facts.pass_cut != 0;
    info["subsongs"] = nlohmann::ordered_json::array();
    const int subsongs = tramuxm_count_subsongs(p);
    for (int n = 0; n < subsongs; ++n) {
        tramuxm_subsong subsong{};
        tramuxm_get_subsong(p, n, &subsong);
        info["subsongs"].push_back(
            {{"number", n + 1}, {"startOrder", subsong.start_order}, {"duration", double(subsong.pass_frames) / kInfoRate}});
    }
    if (loudnessToo) {
        Loudness loudness;
        // A failed measurement fails the whole module: describe returns false and runInfo prints
        // none of the facts gathered so far.
        if (!measureModule(input, kInfoRate, loudness, error)) return false;
        // JSON has no infinity: silence measures as null.
        auto figure = [](double value) {
            // Rounds to one decimal: -14.26 becomes -142.6, then -143, then -14.3.
            return std::isfinite(value) ? nlohmann::ordered_json(std::round(value * 10) / 10) : nlohmann::ordered_json();
        };
        info["loudness"] = {{"integrated", figure(loudness.integrated)},
                            {"range", figure(loudness.range)},
                            {"truePeak", figure(loudness.truePeak)}};
    }
    info["instruments"] = instruments;
    return true;
}

std::string loudnessFigure(const nlohmann::ordered_json& value) {
    return value.is_null() ? std::string("-inf") : loudnessText(value.get<double>());
}

// Expects an object that describe has filled completely. The object is const, so [] cannot add a
// key that is missing, and looking one up that way is undefined; the optional "loudness" is
// therefore tested with contains() first.
void printText(const nlohmann::ordered_json& info) {
    auto join = [](const nlohmann::ordered_json& items) {
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : ", ") + item.get<std::string>();
        return out.empty() ? std::string("none") : out;
    };
    const auto& ends = info["ends"];
    std::printf("File:           %s\n", info["file"].get<std::string>().c_str());
    std::printf("Name:           %s\n", info["name"].get<std::string>().c_str());
    std::printf("Tracker:        %s (format version %s)\n", info["tracker"].get<std::string>().c_str(),
                info["version"].get<std::string>().c_str());
    std::printf("Code page:      %s\n", codePageName(info["codePage"].get<int>()));
    std::printf("Channels:       %d\n", info["channels"].get<int>());
    std::printf("Patterns:       %d\n", info["patterns"].get<int>());
    std::printf("Instruments:    %d (%d samples)\n", info["instrumentCount"].get<int>(), info["sampleCount"].get<int>());
    std::printf("Song length:    %d orders, restart at %d\n", info["songLength"].get<int>(),
                info["restartPosition"].get<int>());
    std::printf("Frequencies:    %s\n", info["frequencyTable"] == "linear" ? "linear" : "Amiga");
    std::printf("Speed:          %d ticks per row\n", info["speed"].get<int>());
    std::printf("BPM:            %d\n", info["bpm"].get<int>());
    // When a pass is both cut and looping inside a pattern, only the cut is told, as it is tested
    // first.
    std::printf("Duration:       %s (one pass; it repeats from order %d, row %d%s)\n",
                info["durationText"].get<std::string>().c_str(), ends["order"].get<int>(), ends["row"].get<int>(),
                info["cutAt30Minutes"].get<bool>()       ? "; cut at 30 minutes"
                : info["loopsInsidePattern"].get<bool>() ? "; loops for ever inside a pattern"
                                                         : "");
    const auto& subsongs = info["subsongs"];
    std::printf("Subsongs:       %zu\n", subsongs.size());
    // The second condition keeps a lone subsong from being listed, since it would add nothing to
    // the count above.
    for (size_t n = 0; n < subsongs.size() && subsongs.size() > 1; ++n) {
        const double seconds = subsongs[n]["duration"].get<double>();
        std::printf("%16s%2zu from order %3d, %s\n", "", n + 1, subsongs[n]["startOrder"].get<int>(),
                    clockText(int64_t(std::llround(seconds * kInfoRate)), kInfoRate).c_str());
    }
    std::printf("Effects:        %s\n", join(info["effects"]).c_str());
    std::printf("Volume column:  %s\n", join(info["volumeColumnEffects"]).c_str());
    if (info.contains("loudness")) {
        const auto& loudness = info["loudness"];
        std::printf("Loudness: %s LUFS integrated, range %s LU, true peak %s dBTP\n",
                    loudnessFigure(loudness["integrated"]).c_str(), loudnessFigure(loudness["range"]).c_str(),
                    loudnessFigure(loudness["truePeak"]).c_str());
    }
    const std::string message = info["message"].get<std::string>();
    if (!message.empty()) {
        std::printf("\nMessage (the instrument names):\n");
        size_t at = 0;
        // Prints the message line by line. For "a\nb" the first round ends at 1 and the next
        // starts at 2, where no newline is found and the end of the text is taken. Using <= lets a
        // message that ends in a newline print its last, empty line; substr allows a start equal
        // to the size.
        for (size_t end = message.find('\n'); at <= message.size(); end = message.find('\n', at)) {
            if (end == std::string::npos) end = message.size();
            std::printf("  %s\n", message.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    // The widths must match the sample rows below: 3 + 2 + 25 here equals 3 + 2 + 2 + 1 + 22
    // there, so "Length" starts in the same column.
    std::printf("\n%3s  %-25s %9s  %-22s %4s %4s %5s %4s %4s\n", "#", "Instrument / sample", "Length", "Loop", "Bits",
                "Vol", "Fine", "Pan", "Rel");
    for (const auto& entry : info["instruments"]) {
        const std::string name = entry["name"].get<std::string>();
        std::printf("%3d%s%s\n", entry["number"].get<int>(), name.empty() ? "" : "  ", name.c_str());
        int j = 0;
        for (const auto& e : entry["samples"]) {
            std::string loop = e["loop"].get<std::string>();
            if (loop != "none") {
                // A loop is shown as its start and length, such as "forward 100+2000".
                loop += " " + std::to_string(e["loopStart"].get<int64_t>()) + "+" +
                        std::to_string(e["loopLength"].get<int64_t>());
            }
            std::printf("%3s  %2d %-22s %9lld  %-22s %4d %4d %5d %4d %4d\n", "", ++j,
                        e["name"].get<std::string>().c_str(), (long long)e["length"].get<int64_t>(), loop.c_str(),
                        e["bits"].get<int>(), e["volume"].get<int>(), e["finetune"].get<int>(),
                        e["panning"].get<int>(), e["relativeNote"].get<int>());
        }
    }
}

}  // namespace

// Inputs that cannot be collected are reported first and make the exit status a failure, but those
// that were found are still described.
int runInfo(const InfoArgs& args) {
    std::vector<std::string> problems;
    const std::vector<ModuleInput> inputs = collectInputs(args.files, problems);
    int status = problems.empty() ? kExitOk : kExitFailure;
    for (const std::string& problem : problems) std::fprintf(stderr, "tramuxm: %s\n", problem.c_str());
    bool first = true;
    for (const ModuleInput& input : inputs) {
        nlohmann::ordered_json info;
        std::string error;
        if (!describe(input, args.loudness, info, error)) {
            // stdout is buffered, so it is flushed to keep the error after the text of earlier
            // modules when both streams go to one place.
            std::fflush(stdout);
            std::fprintf(stderr, "tramuxm: %s\n", error.c_str());
            status = kExitFailure;
            continue;
        }
        if (args.json) {
            std::printf("%s\n", info.dump().c_str());
        } else {
            // The blank line stands between modules. first changes only after a module is printed,
            // so a failure at the start leaves no empty line on top.
            if (!first) std::printf("\n");
            printText(info);
        }
        first = false;
    }
    return status;
}

}  // namespace tramuxm_cli
