// tramuxm: renders, plays and inspects XM modules through the C library, or
// (render and play with --via-plugin) through the TramuXM plug-in hosted by
// the host stand-in.
#include "cli/arguments.h"
#include "cli/info_command.h"
#include "cli/play_command.h"
#include "cli/render_command.h"
#include "cli/trace_command.h"

int main(int argc, char** argv) {
    using namespace tramuxm_cli;
    Arguments args;
    int status = parseArguments(argc, argv, args);
    if (status >= 0) return status;
    switch (args.command) {
        case CommandKind::Render: return runRender(args.render);
        case CommandKind::Info: return runInfo(args.info);
        case CommandKind::Play: return runPlay(args.play);
        case CommandKind::Trace: return runTrace(args.trace);
    }
    return kExitFailure;
}
