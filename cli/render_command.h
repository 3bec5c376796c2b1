// tramuxm render: modules to audio files or raw samples.
#pragma once

#include <cstdint>
#include <string>

#include "cli/arguments.h"

namespace tramuxm_cli {

int runRender(const RenderArgs& args);

}  // namespace tramuxm_cli
