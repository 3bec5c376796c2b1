// tramuxm info: what modules hold, as text or JSON (one object per line),
// told through the library's C API.
#pragma once

#include "cli/arguments.h"

namespace tramuxm_cli {

int runInfo(const InfoArgs& args);

}  // namespace tramuxm_cli
