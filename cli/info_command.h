// tramuxm info: what a module holds, as text or JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments.h"

struct Song;

namespace tramuxm_cli {

int runInfo(const InfoArgs& args);

// The effects that the song's patterns use (those its order table names), as
// "0 arpeggio", "E6 pattern loop", ... in effect order; then the volume column
// effects, as "set volume", "volume slide down", ...
struct EffectUse {
    std::vector<std::string> effects;
    std::vector<std::string> volumeColumn;
};
EffectUse effectsUsed(const Song& song);

}  // namespace tramuxm_cli
