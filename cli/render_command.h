// tramuxm render: modules to audio files or raw samples, through the plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "cli/arguments.h"

struct Song;

namespace tramuxm_cli {

int runRender(const RenderArgs& args);

// The frames that the playback options ask for: --frames, --seconds (rounded
// to whole frames), or --loops passes of the song (one by default), measured
// on the song. Warnings (a pass cut at 30 minutes) go to *warning.
int64_t requestedFrames(const PlaybackArgs& args, Song* song, std::string* warning);

// The output name of a module when -o gives none: its file name with .wav in
// place of .xm, in the current folder (or in `folder`).
std::string defaultOutputName(const std::string& modulePath, const std::string& folder = std::string());

}  // namespace tramuxm_cli
