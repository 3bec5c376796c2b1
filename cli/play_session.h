// tramuxm play on a terminal: the screen and the keys over a Playback. The
// screen is drawn at most 30 times a second, in this thread only; the audio
// is rendered and queued by the Playback's thread, which drawing never holds up.
#pragma once

#include <functional>

#include "cli/playback.h"

namespace tramuxm_cli {

// Shows the started playback on the screen and acts on the keys until the
// list ends or quit() turns true; then gives the terminal back and prints the
// messages of the session on standard error. Sets the exit status (130 when
// Ctrl-C came as a key, as for SIGINT). False,
// with nothing taken from the playback, when no module plays or the terminal
// cannot show the screen.
bool runPlaySession(Playback& playback, const std::function<bool()>& quit, int& status);

}  // namespace tramuxm_cli
