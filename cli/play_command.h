// tramuxm play: real-time playback through SDL2 audio, with a status line
// (order, row, time / duration); space pauses, q quits.
#pragma once

#include "cli/arguments.h"

namespace tramuxm_cli {

int runPlay(const PlayArgs& args);

}  // namespace tramuxm_cli
