// The tool's command line: tramuxm render | info | play, with their options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/trace_command.h"

namespace CLI {
class Validator;
}

namespace tramuxm_cli {

// Where playing starts: a time, or an order and row of the song.
struct StartPoint {
    std::optional<double> seconds;
    int order = -1;  // with row: a position; -1: none
    int row = -1;
};

// How much of the song to play, and how.
struct PlaybackArgs {
    int32_t rate = 44100;
    bool rateGiven = false;
    int32_t block = 1024;
    double volume = 1.0;
    double gainDb = 0.0;  // multiplies with volume
    std::optional<double> seconds;
    std::optional<int64_t> frames;
    std::optional<int> loops;
    std::string plugin;  // empty: next to the executable
    bool viaPlugin = false;  // through the plug-in and the host stand-in (also when plugin is given)
    StartPoint start;
    std::vector<int> mute;  // channel numbers from 1
    std::vector<int> solo;
    int stereo = 100;       // percent
    double tempo = 1.0;     // tempo factor: ticks last 1/tempo as long
    double pitch = 1.0;     // pitch factor
    int subsong = 1;        // from 1; 0: all of them (render)
    // Set by render only.
    double fadeSeconds = 0;
    bool mono = false;
    bool stems = false;
};

// The factor that --volume and --gain give together (exactly --volume at 0 dB).
double outputGain(const PlaybackArgs& playback);

// True when an option asks for what only the library gives (start, channels,
// stereo, tempo, pitch, subsong, fade, stems): not with --via-plugin. Names
// the option.
bool needsLibrary(const PlaybackArgs& playback, std::string& option);

enum class Trim { None, End, Both };

struct RenderArgs {
    std::vector<std::string> files;
    std::string output;      // a file, a folder or a template; empty: the default name of each module, here
    std::string outputType;  // wav, flac, ogg, opus, mp3 or raw; empty: by -o's extension, else WAV
    std::string format;      // empty: by container
    PlaybackArgs playback;
    Trim trim = Trim::None;
    std::optional<double> normalize;  // LUFS
    std::optional<double> quality;    // 0..1, compressed formats
    bool force = false;
    bool quiet = false;
    int jobs = 0;  // 0: not given
};

struct InfoArgs {
    std::vector<std::string> files;  // modules, folders, archives
    bool json = false;
    bool loudness = false;
};

struct PlayArgs {
    std::vector<std::string> files;
    PlaybackArgs playback;
    bool shuffle = false;     // the files in a random order, a new one each round
    bool repeatList = false;  // the list again after its last file, until quit
};

enum class CommandKind { Render, Info, Play, Trace };

struct Arguments {
    CommandKind command = CommandKind::Render;
    RenderArgs render;
    InfoArgs info;
    PlayArgs play;
    TraceArgs trace;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file or module that cannot be used
constexpr int kExitUsage = 2;    // bad arguments

constexpr int32_t kMinRate = 345;
constexpr int32_t kMaxRate = 400000;
constexpr int32_t kMaxBlock = 1 << 20;

// "1,3-5" into 1, 3, 4, 5 (each 1..32), or false.
bool parseChannelList(const std::string& text, std::vector<int>& channels);
// A time as people write it: "90", "90.5", "1:30", "1:30.5", "1:02:03.5"
// (seconds below 60 after a colon, two digits each; minutes below 60 after
// hours), or false.
bool parseTime(const std::string& text, double& seconds);
// "3:16": order 3, row 16 (whole numbers 0..255), or false.
bool parsePosition(const std::string& text, StartPoint& start);
// The check of an ORDER:ROW option: what parsePosition takes.
CLI::Validator positionText();

// Parses the command line. Returns -1 when a command is to run; otherwise the
// exit status, after printing help, the version, or an error with a usage
// line.
int parseArguments(int argc, char** argv, Arguments& out);

// Prints "tramuxm: message" and the command's usage line to standard error;
// returns kExitUsage.
int usageError(CommandKind command, const std::string& message);

}  // namespace tramuxm_cli
