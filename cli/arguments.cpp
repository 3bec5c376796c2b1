#include "cli/arguments.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

namespace tramuxm_cli {

namespace {

const char* const kRenderUsage =
    "usage: tramuxm render FILE.xm... [-o OUT] [--rate HZ] [--block FRAMES] "
    "[--seconds S | --frames N | --loops N] [--volume V] [--format s16|s24|f32] [--force] [--quiet] "
    "[-j JOBS] [--via-plugin] [--plugin PATH]";
const char* const kInfoUsage = "usage: tramuxm info FILE.xm [--json]";
const char* const kPlayUsage =
    "usage: tramuxm play FILE.xm... [--shuffle] [--repeat-list] [--rate HZ] [--block FRAMES] [--volume V] "
    "[--seconds S | --loops N] [--via-plugin] [--plugin PATH]";
const char* const kToolUsage = "usage: tramuxm {render|info|play} ... (see tramuxm --help)";

// A number from 0 to `limit`; the ranges are given in the help texts.
CLI::Validator nonNegativeUpTo(double limit) {
    return CLI::Validator(
        [limit](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return "not a number: " + text;
            if (!std::isfinite(value) || value < 0) return "must be a number of 0 or more: " + text;
            if (value > limit) return "must be at most " + CLI::detail::to_string(limit) + ": " + text;
            return {};
        },
        "");
}

template <typename T>
CLI::Validator range(T low, T high) {
    return CLI::Range(low, high).description("");
}

void addPlaybackOptions(CLI::App& command, PlaybackArgs& args, bool withFrames) {
    command.add_option("--rate", args.rate, "Mixing rate in Hz (345 to 400000; default 44100)")
        ->type_name("HZ")
        ->check(range(kMinRate, kMaxRate));
    command.add_option("--block", args.block, "Frames per rendered block (1 to 1048576; default 1024)")
        ->type_name("FRAMES")
        ->check(range(1, kMaxBlock));
    command.add_option("--volume", args.volume, "Gain (0 or more; default 1.0)")
        ->type_name("V")
        ->check(nonNegativeUpTo(1.0e9));
    CLI::Option* seconds = command.add_option("--seconds", args.seconds, "Play S seconds (rounded to whole frames)")
                               ->type_name("S")
                               ->check(nonNegativeUpTo(1.0e8));
    CLI::Option* loops =
        command.add_option("--loops", args.loops, "Play the song N times (1 to 100000; default 1)")
            ->type_name("N")
            ->check(range(1, 100000));
    seconds->excludes(loops);
    if (withFrames) {
        CLI::Option* frames = command.add_option("--frames", args.frames, "Write exactly N frames")
                                  ->type_name("N")
                                  ->check(range(int64_t(0), int64_t(1) << 48));
        frames->excludes(seconds)->excludes(loops);
    }
    command.add_flag("--via-plugin", args.viaPlugin,
                     "Play through the TramuXM plug-in and the host stand-in instead of the library (the same frames)");
    command.add_option("--plugin", args.plugin,
                       "The plug-in to load; implies --via-plugin (default: libtramuxm.so installed with tramuxm)")
        ->type_name("PATH");
}

}  // namespace

int usageError(CommandKind command, const std::string& message) {
    const char* usage = command == CommandKind::Render ? kRenderUsage
                        : command == CommandKind::Info ? kInfoUsage
                                                       : kPlayUsage;
    std::fprintf(stderr, "tramuxm: %s\n%s\n", message.c_str(), usage);
    return kExitUsage;
}

int parseArguments(int argc, char** argv, Arguments& out) {
    CLI::App app("Renders, plays and inspects XM (FastTracker 2) modules.", "tramuxm");
    app.set_version_flag("--version", "tramuxm " TRAMUXM_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success, 1 when a file or module cannot be used, 2 for bad arguments.\n"
               "Run 'tramuxm COMMAND --help' for the options of a command.\n");

    CLI::App* render = app.add_subcommand("render", "Render modules to WAV, FLAC or raw samples");
    RenderArgs& r = out.render;
    render->add_option("FILE.xm", r.files, "Modules to render")->required();
    render->add_option("-o,--output", r.output,
                       "Output: NAME.wav, NAME.flac, NAME.raw, or - for raw samples on standard output; "
                       "with several modules, a folder (default: the module's name with .wav, here)")
        ->type_name("OUT");
    render->add_option("--format", r.format, "Sample format (default: s16 for WAV and FLAC, f32 for raw)")
        ->type_name("s16|s24|f32")
        ->check(CLI::IsMember({"s16", "s24", "f32"}).description(""));
    addPlaybackOptions(*render, r.playback, true);
    render->add_flag("--force", r.force, "Replace an existing output file");
    render->add_flag("-q,--quiet", r.quiet, "No progress bar");
    render->add_option("-j,--jobs", r.jobs, "Render up to JOBS modules at once (1 to 1024); default: one per processor")
        ->type_name("JOBS")
        ->check(range(1, 1024));

    CLI::App* info = app.add_subcommand("info", "Describe a module");
    info->add_option("FILE.xm", out.info.file, "The module")->required();
    info->add_flag("--json", out.info.json, "Print JSON");

    CLI::App* play = app.add_subcommand(
        "play", "Play modules on the audio device; on a terminal with a screen and keys (h shows them)");
    PlayArgs& p = out.play;
    play->add_option("FILE.xm", p.files, "Modules to play, one after the other")->required();
    play->add_flag("--shuffle", p.shuffle, "Play the modules in a random order");
    play->add_flag("--repeat-list", p.repeatList, "Start the list again after its last module, until quit");
    addPlaybackOptions(*play, p.playback, false);
    play->footer("Without a terminal, and through the plug-in (which cannot seek or mute), play shows a status "
                 "line on standard error; space pauses, q quits.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (render->parsed()) return usageError(CommandKind::Render, e.what());
        if (info->parsed()) return usageError(CommandKind::Info, e.what());
        if (play->parsed()) return usageError(CommandKind::Play, e.what());
        std::fprintf(stderr, "tramuxm: %s\n%s\n", e.what(), kToolUsage);
        return kExitUsage;
    }
    out.command = render->parsed() ? CommandKind::Render : info->parsed() ? CommandKind::Info : CommandKind::Play;
    return -1;
}

}  // namespace tramuxm_cli
