// tramuxm render: modules to audio files or raw samples.
#pragma once

#include <cstdint>
#include <string>

#include "cli/arguments.h"

namespace tramuxm_cli {

int runRender(const RenderArgs& args);

// The output name of a module when -o gives none: its file name with .wav in
// place of .xm, in the current folder (or in `folder`).
std::string defaultOutputName(const std::string& modulePath, const std::string& folder = std::string());

}  // namespace tramuxm_cli
