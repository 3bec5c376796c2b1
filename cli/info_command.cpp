#include "cli/info_command.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/frame_source.h"
#include "cli/loudness.h"
#include "cli/module_file.h"
#include "engine/engine.h"
#include "engine/song_length.h"
#include "module/song.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

namespace {

constexpr int32_t kInfoRate = 44100;

char effectLetter(int effect) { return effect < 10 ? char('0' + effect) : char('A' + effect - 10); }

char hexDigit(int x) { return "0123456789ABCDEF"[x & 15]; }

// "3 tone portamento", "E6 pattern loop", "I (no effect)".
std::string effectLabel(const std::string& number, const char* name) {
    return number + (name != nullptr ? std::string(" ") + name : std::string(" (no effect)"));
}

const char* loopName(uint8_t mode) {
    return mode == kLoopForward ? "forward" : mode == kLoopPingPong ? "ping-pong" : "none";
}

std::string versionText(int version) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02x", version >> 8, version & 0xFF);
    return text;
}

}  // namespace

EffectUse effectsUsed(const Song& song) {
    std::set<int> patterns;
    for (int i = 0; i < song.songLength && i < kOrderTableSize; ++i) {
        if (song.orderTable[i] < song.patternCount) patterns.insert(song.orderTable[i]);
    }
    // Ordered by effect number, E and X effects by their sub-effect.
    std::map<int, std::string> effects;
    std::map<int, std::string> volumeColumn;
    for (int p : patterns) {
        const Pattern& pattern = song.patterns[p];
        if (pattern.cells == nullptr) continue;
        int64_t cells = int64_t(pattern.rowCount) * song.channelCount;
        for (int64_t c = 0; c < cells; ++c) {
            const NoteCell& cell = pattern.cells[c];
            int e = cell.effect;
            if (e == 0 && cell.parameter == 0) {
                // no effect
            } else if (e == kEffectExtended || e == kEffectExtraFinePorta) {
                const uint8_t x = cell.parameter >> 4;
                const char* name = e == kEffectExtended ? extendedEffectName(x) : extraFinePortaName(x);
                effects[e * 16 + x] = effectLabel(std::string(1, effectLetter(e)) + hexDigit(x), name);
            } else if (e < 36) {
                effects[e * 16] = effectLabel(std::string(1, effectLetter(e)), effectName(e));
            } else {
                effects[e * 16] = "effect " + std::to_string(e) + " (no effect)";
            }
            if (const char* name = volumeColumnName(cell.volume)) volumeColumn[(cell.volume >> 4) < 6 ? 1 : (cell.volume >> 4)] = name;
        }
    }
    EffectUse use;
    for (auto& [key, name] : effects) use.effects.push_back(name);
    for (auto& [key, name] : volumeColumn) use.volumeColumn.push_back(name);
    return use;
}

int runInfo(const InfoArgs& args) {
    std::string error;
    SongPtr song = loadSong(args.file, error);
    if (!song) {
        std::fprintf(stderr, "tramuxm: %s: %s\n", args.file.c_str(), error.c_str());
        return kExitFailure;
    }
    const Song& s = *song;
    const int codePage = tramuxm_code_page_of_tracker(s.trackerName, kTrackerNameBytes);
    const std::string name = cleanText(s.name, kModuleNameBytes, codePage);
    const std::string tracker = cleanText(s.trackerName, kTrackerNameBytes, codePage);

    nlohmann::ordered_json info;
    info["file"] = args.file;
    info["name"] = name;
    info["tracker"] = tracker;
    info["version"] = versionText(s.version);
    info["channels"] = s.channelCount;
    info["patterns"] = s.patternCount;
    info["songLength"] = s.songLength;
    info["restartPosition"] = s.restartPosition;
    info["frequencyTable"] = (s.flags & kSongLinearFrequencies) ? "linear" : "amiga";
    info["speed"] = s.defaultSpeed;
    info["bpm"] = s.defaultBpm;
    info["orders"] = nlohmann::ordered_json::array();
    for (int i = 0; i < s.songLength && i < kOrderTableSize; ++i) info["orders"].push_back(s.orderTable[i]);

    nlohmann::ordered_json instruments = nlohmann::ordered_json::array();
    int sampleTotal = 0;
    for (int i = 0; i < s.instrumentCount; ++i) {
        const Instrument& instrument = s.instruments[i];
        nlohmann::ordered_json entry;
        entry["number"] = i + 1;
        entry["name"] = cleanText(instrument.name, kInstrumentNameBytes, codePage);
        nlohmann::ordered_json samples = nlohmann::ordered_json::array();
        for (int j = 0; j < instrument.sampleCount; ++j) {
            const Sample& sample = *instrument.samples[j];
            nlohmann::ordered_json e;
            e["name"] = cleanText(sample.name, kSampleNameBytes, codePage);
            e["length"] = sample.length;
            e["loop"] = loopName(sample.loopMode);
            e["loopStart"] = sample.loopMode == kLoopNone ? 0 : sample.loopStart;
            e["loopLength"] = sample.loopMode == kLoopNone ? 0 : sample.loopLength;
            e["bits"] = sample.fileBits;
            e["volume"] = sample.volume;
            e["finetune"] = sample.finetune;
            e["panning"] = sample.pan;
            e["relativeNote"] = sample.relativeNote;
            samples.push_back(e);
            ++sampleTotal;
        }
        entry["samples"] = samples;
        instruments.push_back(entry);
    }
    info["instrumentCount"] = s.instrumentCount;
    info["sampleCount"] = sampleTotal;

    EffectUse use = effectsUsed(s);
    info["effects"] = use.effects;
    info["volumeColumnEffects"] = use.volumeColumn;

    // Trackers hold a module's message in its instrument names, a line each;
    // the empty lines at its end are left out.
    std::vector<std::string> message;
    for (int i = 0; i < s.instrumentCount; ++i) message.push_back(cleanText(s.instruments[i].name, kInstrumentNameBytes, codePage));
    while (!message.empty() && message.back().empty()) message.pop_back();
    std::string messageText;
    for (size_t i = 0; i < message.size(); ++i) messageText += (i == 0 ? "" : "\n") + message[i];
    info["message"] = messageText;

    // How long it plays, by the sequencer's timing alone, which leaves the
    // song as loaded.
    SongLength length = measureSongLength(*song, kInfoRate, 1);
    const std::vector<Subsong> subsongs = findSubsongs(*song, kInfoRate, length);
    info["duration"] = double(length.frames) / kInfoRate;
    info["durationText"] = clockText(length.frames, kInfoRate);
    info["exactTempoDuration"] = length.exactSeconds;
    info["rows"] = length.rows;
    info["ends"] = {{"order", length.endOrder}, {"row", length.endRow}};
    info["loopsInsidePattern"] = length.endlessLoop;
    info["cutAt30Minutes"] = length.capped;
    info["subsongs"] = nlohmann::ordered_json::array();
    for (size_t n = 0; n < subsongs.size(); ++n) {
        info["subsongs"].push_back({{"number", n + 1},
                                    {"startOrder", subsongs[n].startOrder},
                                    {"duration", double(subsongs[n].frames) / kInfoRate}});
    }
    Loudness loudness;
    if (args.loudness) {
        std::string problem;
        if (!measureModule(plainInput(args.file), kInfoRate, loudness, problem)) {
            std::fprintf(stderr, "tramuxm: %s\n", problem.c_str());
            return kExitFailure;
        }
        // JSON has no infinity: silence measures as null.
        auto figure = [](double value) {
            return std::isfinite(value) ? nlohmann::ordered_json(std::round(value * 10) / 10) : nlohmann::ordered_json();
        };
        info["loudness"] = {{"integrated", figure(loudness.integrated)},
                            {"range", figure(loudness.range)},
                            {"truePeak", figure(loudness.truePeak)}};
    }
    info["instruments"] = instruments;

    if (args.json) {
        std::printf("%s\n", info.dump(2).c_str());
        return kExitOk;
    }

    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
        return out.empty() ? std::string("none") : out;
    };
    std::printf("File:           %s\n", args.file.c_str());
    std::printf("Name:           %s\n", name.c_str());
    std::printf("Tracker:        %s (format version %s)\n", tracker.c_str(), versionText(s.version).c_str());
    std::printf("Channels:       %d\n", s.channelCount);
    std::printf("Patterns:       %d\n", s.patternCount);
    std::printf("Instruments:    %d (%d samples)\n", s.instrumentCount, sampleTotal);
    std::printf("Song length:    %d orders, restart at %d\n", s.songLength, s.restartPosition);
    std::printf("Frequencies:    %s\n", (s.flags & kSongLinearFrequencies) ? "linear" : "Amiga");
    std::printf("Speed:          %d ticks per row\n", s.defaultSpeed);
    std::printf("BPM:            %d\n", s.defaultBpm);
    std::printf("Duration:       %s (one pass; it repeats from order %d, row %d%s)\n",
                clockText(length.frames, kInfoRate).c_str(), length.endOrder, length.endRow,
                length.capped        ? "; cut at 30 minutes"
                : length.endlessLoop ? "; loops for ever inside a pattern"
                                     : "");
    std::printf("Subsongs:       %zu\n", subsongs.size());
    for (size_t n = 0; n < subsongs.size() && subsongs.size() > 1; ++n) {
        std::printf("%16s%2zu from order %3d, %s\n", "", n + 1, subsongs[n].startOrder,
                    clockText(subsongs[n].frames, kInfoRate).c_str());
    }
    std::printf("Effects:        %s\n", join(use.effects).c_str());
    std::printf("Volume column:  %s\n", join(use.volumeColumn).c_str());
    if (args.loudness) {
        std::printf("Loudness: %s LUFS integrated, range %s LU, true peak %s dBTP\n",
                    loudnessText(loudness.integrated).c_str(), loudnessText(loudness.range).c_str(),
                    loudnessText(loudness.truePeak).c_str());
    }
    if (!message.empty()) {
        std::printf("\nMessage (the instrument names):\n");
        for (const std::string& line : message) std::printf("  %s\n", line.c_str());
    }
    std::printf("\n%3s  %-25s %9s  %-22s %4s %4s %5s %4s %4s\n", "#", "Instrument / sample", "Length", "Loop", "Bits",
                "Vol", "Fine", "Pan", "Rel");
    for (const auto& entry : instruments) {
        std::string name = entry["name"].get<std::string>();
        std::printf("%3d%s%s\n", entry["number"].get<int>(), name.empty() ? "" : "  ", name.c_str());
        int j = 0;
        for (const auto& e : entry["samples"]) {
            std::string loop = e["loop"].get<std::string>();
            if (loop != "none") {
                loop += " " + std::to_string(e["loopStart"].get<uint32_t>()) + "+" +
                        std::to_string(e["loopLength"].get<uint32_t>());
            }
            std::printf("%3s  %2d %-22s %9u  %-22s %4d %4d %5d %4d %4d\n", "", ++j,
                        e["name"].get<std::string>().c_str(), e["length"].get<uint32_t>(), loop.c_str(),
                        e["bits"].get<int>(), e["volume"].get<int>(), e["finetune"].get<int>(),
                        e["panning"].get<int>(), e["relativeNote"].get<int>());
        }
    }
    return kExitOk;
}

}  // namespace tramuxm_cli
