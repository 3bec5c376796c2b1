// What a render writes where: one job per module with its output target
// and the template its subsongs' and stems' names come from. Planned whole
// before anything is rendered, so that bad names and two modules that would
// write one file are refused before anything is written.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/module_inputs.h"
#include "cli/output_names.h"
#include "cli/output_writer.h"

namespace tramuxm_cli {

struct RenderJob {
    ModuleInput input;
    OutputTarget output;  // the mix of the first subsong rendered
    std::string pattern;  // the output template, its extension included; empty for a plain path or "-"
    NameFields fields;
};

// The path of a subsong's (from 1) mix (channel 0) or stem (channel from 1).
// tagSubsong: several subsongs are written, so one whose number the template
// does not hold gets ".subN" (from 2) before its extension; a stem whose
// channel it does not hold gets ".NN".
std::string jobOutputPath(const RenderJob& job, int subsong, bool tagSubsong, int channel);

// Plans the jobs of the inputs. batch: the command line may name several
// modules (several paths, a folder or an archive), so that -o is a folder or
// a template even when one module is found. kExitOk, or the status after
// printing what is wrong (a usage error).
int planRender(RenderArgs& args, const std::vector<ModuleInput>& inputs, bool batch, std::vector<RenderJob>& jobs);

}  // namespace tramuxm_cli
