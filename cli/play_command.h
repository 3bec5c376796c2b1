// tramuxm play: real-time playback of a list of modules through SDL2 audio.
// On a terminal, a screen with the module, its progress, level meters and
// pattern, and keys to pause, seek, change the gain, mute channels and go
// through the list; otherwise a status line (order, row, time / duration),
// space pauses and q quits.
#pragma once

#include "cli/arguments.h"

namespace tramuxm_cli {

int runPlay(const PlayArgs& args);

}  // namespace tramuxm_cli
