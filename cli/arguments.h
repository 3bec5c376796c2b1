// The tool's command line: tramuxm render | info | play, with their options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramuxm_cli {

// How much of the song to play, and how.
struct PlaybackArgs {
    int32_t rate = 44100;
    int32_t block = 1024;
    double volume = 1.0;
    std::optional<double> seconds;
    std::optional<int64_t> frames;
    std::optional<int> loops;
    std::string plugin;  // empty: next to the executable
    bool viaPlugin = false;  // through the plug-in and the host stand-in (also when plugin is given)
};

struct RenderArgs {
    std::vector<std::string> files;
    std::string output;  // empty: the default name of each file
    std::string format;  // empty: by container
    PlaybackArgs playback;
    bool force = false;
    bool quiet = false;
    int jobs = 0;  // 0: not given
};

struct InfoArgs {
    std::string file;
    bool json = false;
};

struct PlayArgs {
    std::vector<std::string> files;
    PlaybackArgs playback;
    bool shuffle = false;     // the files in a random order, a new one each round
    bool repeatList = false;  // the list again after its last file, until quit
};

enum class CommandKind { Render, Info, Play };

struct Arguments {
    CommandKind command = CommandKind::Render;
    RenderArgs render;
    InfoArgs info;
    PlayArgs play;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file or module that cannot be used
constexpr int kExitUsage = 2;    // bad arguments

constexpr int32_t kMinRate = 345;
constexpr int32_t kMaxRate = 400000;
constexpr int32_t kMaxBlock = 1 << 20;

// Parses the command line. Returns -1 when a command is to run; otherwise the
// exit status, after printing help, the version, or an error with a usage
// line.
int parseArguments(int argc, char** argv, Arguments& out);

// Prints "tramuxm: message" and the command's usage line to standard error;
// returns kExitUsage.
int usageError(CommandKind command, const std::string& message);

}  // namespace tramuxm_cli
