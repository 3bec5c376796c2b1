/*
 * Turns the command line into an Arguments value, or into an exit status when the program should
 * stop there. parseArguments declares the commands and their options to CLI11, which runs a
 * validator on an option's text as it parses it. Times, positions and channel lists are read
 * twice: the validator only accepts or refuses the text, and checkPlayback converts it once
 * parsing is over. checkPlayback also applies the rules that span several options, so the checks
 * that use its results come after it. The text parsers return false for a text they refuse and
 * give their result through a reference.
 */
#include "cli/arguments.h"

#include "cli/play_keys.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace tramuxm_cli {

namespace {

// The usage lines are written by hand and printed under an error message. Nothing ties them to the
// options declared below, so an option that is added or renamed there has to be changed here as
// well.
const char* const kRenderUsage =
    "usage: tramuxm render FILE.xm|FOLDER|ARCHIVE... [-o OUT|FOLDER|TEMPLATE] [--output-type TYPE] [--rate HZ] "
    "[--block FRAMES] [--seconds TIME | --frames N | --loops N] [--start TIME | --start-position ORDER:ROW] "
    "[--subsong N|all] "
    "[--mute LIST] [--solo LIST] [--stems] [--stereo PERCENT] [--tempo FACTOR] [--pitch FACTOR] [--channels 1|2] "
    "[--volume V] [--gain DB] "
    "[--fade S] [--trim [end|both]] [--normalize LUFS] [--format s16|s24|f32] [--quality Q] [--force] "
    "[--quiet] [-j JOBS] [--via-plugin] [--plugin PATH]";
const char* const kInfoUsage = "usage: tramuxm info FILE.xm|FOLDER|ARCHIVE... [--json] [--loudness]";
const char* const kPlayUsage =
    "usage: tramuxm play FILE.xm|FOLDER|ARCHIVE... [--shuffle] [--repeat-list] [--rate HZ] [--block FRAMES] "
    "[--volume V] [--gain DB] [--seconds TIME | --loops N] [--start TIME | --start-position ORDER:ROW] "
    "[--subsong N] [--mute LIST] [--solo LIST] "
    "[--stereo PERCENT] [--tempo FACTOR] [--pitch FACTOR] [--via-plugin] [--plugin PATH]";
// For errors that come before any command is known.
const char* const kToolUsage = "usage: tramuxm {render|info|play|trace} ... (see tramuxm --help)";

// A number from 0 to `limit`; the ranges are given in the help texts.
CLI::Validator nonNegativeUpTo(double limit) {
    // A validator returns an empty text to accept and a message to refuse. Its own description is
    // empty so that the help shows just the option's type name.
    return CLI::Validator(
        [limit](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return "not a number: " + text;
            // NaN has to be refused by isfinite: it compares false with everything, so neither the
            // test for negative numbers nor the limit would stop it.
            if (!std::isfinite(value) || value < 0) return "must be a number of 0 or more: " + text;
            if (value > limit) return "must be at most " + CLI::detail::to_string(limit) + ": " + text;
            return {};
        },
        "");
}

// A whole number from low to high, said so when it is not one.
template <typename T>
CLI::Validator range(T low, T high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            // The characters are checked before the conversion, so that only plain decimal digits
            // with an optional minus pass: 1e3, +5 and 2.0 are refused. The test for an empty text
            // comes first because text[0] is read next, and a lone minus is excluded by itself.
            const bool digits = !text.empty() && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) ==
                                                     std::string::npos && text != "-";
            T value{};
            if (!digits || !CLI::detail::lexical_cast(text, value)) return "not a whole number: " + text;
            if (value < low || value > high) {
                return "must be from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text;
            }
            return {};
        },
        "");
}

// A whole number in text, all of it; false for anything else.
bool wholeNumber(const std::string& text, long& value) {
    // At most nine digits, so the value is never above 999999999 and fits a long of 32 bits too;
    // strtol cannot overflow. Leading zeros count towards the nine. A refused text leaves value as
    // it was.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// Digits with at most one point, which may come first or last (.5 and 5. both pass). Signs,
// exponents, inf and nan are refused by the character test, so the result is never negative. The
// isfinite at the end catches a run of digits too long for a double.
bool decimalNumber(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    if (text.find('.') != text.rfind('.') || text == ".") return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

// Only tests the text; the list built here is dropped, and checkPlayback fills the real one later
// with the same parser, so the two cannot disagree about what is valid.
CLI::Validator channelList() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::vector<int> channels;
            if (!parseChannelList(text, channels)) return "channel numbers 1 to 32 and ranges such as 1,3-5: " + text;
            return {};
        },
        "");
}

const char* const kTimeForms = "seconds (90, 90.5), M:SS (1:30, 1:30.5) or H:MM:SS (1:02:03.5)";

// The limit applies to the total in seconds, whichever form was typed: 1:30 is compared as 90.
CLI::Validator timeText(double limit) {
    return CLI::Validator(
        [limit](std::string& text) -> std::string {
            double seconds = 0;
            if (!parseTime(text, seconds)) return std::string(kTimeForms) + ": " + text;
            if (seconds > limit) return "at most " + CLI::detail::to_string(limit) + " seconds: " + text;
            return {};
        },
        "");
}

// A number from low to high, negative ones too.
CLI::Validator between(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            double value = 0;
            // As in nonNegativeUpTo, NaN must go before the comparisons, which it would pass.
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) return "not a number: " + text;
            if (value < low || value > high) {
                return "must be from " + CLI::detail::to_string(low) + " to " + CLI::detail::to_string(high) + ": " +
                       text;
            }
            return {};
        },
        "");
}

// The options that play and render share. Their parsed texts go to `texts`.
struct PlaybackTexts {
    // In each of these an empty text means that the option was not given; checkPlayback then
    // leaves the matching field of PlaybackArgs alone.
    std::string seconds;
    std::string start;
    std::string position;
    std::string mute;
    std::string solo;
    std::string subsong;
};

// CLI11 keeps references to args and texts and writes to them during the parse, so both must
// outlive it. withFrames is true for render: it adds --frames and lets the help of --subsong offer
// "all".
void addPlaybackOptions(CLI::App& command, PlaybackArgs& args, bool withFrames, PlaybackTexts& texts) {
    command.add_option("--rate", args.rate, "Mixing rate in Hz (345 to 400000; default 44100)")
        ->type_name("HZ")
        ->check(range(kMinRate, kMaxRate));
    command.add_option("--block", args.block, "Frames per rendered block (1 to 1048576; default 1024)")
        ->type_name("FRAMES")
        ->check(range(1, kMaxBlock));
    command.add_option("--volume", args.volume, "Gain (0 or more; default 1.0)")
        ->type_name("V")
        ->check(nonNegativeUpTo(1.0e9));
    CLI::Option* seconds = command.add_option("--seconds", texts.seconds,
                                              "Play this long: 90, 90.5, 1:30, 1:30.5 or 1:02:03.5 (rounded to "
                                              "whole frames)")
                               ->type_name("TIME")
                               ->check(timeText(1.0e8));
    CLI::Option* loops =
        command.add_option("--loops", args.loops, "Play the song N times (1 to 100000; default 1)")
            ->type_name("N")
            ->check(range(1, 100000));
    // An exclusion works in both directions, whichever option comes first on the command line.
    // Together with the ones on --frames below, at most one of the three lengths can be given.
    seconds->excludes(loops);
    if (withFrames) {
        // Both bounds are int64_t because range takes a single type for them, and because 1 << 48
        // would not fit an int.
        CLI::Option* frames = command.add_option("--frames", args.frames, "Write exactly N frames")
                                  ->type_name("N")
                                  ->check(range(int64_t(0), int64_t(1) << 48));
        frames->excludes(seconds)->excludes(loops);
    }
    command.add_option("--gain", args.gainDb, "Gain in dB, multiplied with --volume (-120 to 60; default 0)")
        ->type_name("DB")
        ->check(between(-120, 60));
    CLI::Option* start = command.add_option("--start", texts.start,
                                            "Start at a time: 90, 90.5, 1:30, 1:30.5 or 1:02:03.5; the lengths count "
                                            "from there")
                             ->type_name("TIME")
                             ->check(timeText(1.0e8));
    // Excludes --start, since a song has one starting point and parsePosition overwrites the whole
    // StartPoint, its seconds included.
    command.add_option("--start-position", texts.position,
                       "Start where one pass first plays ORDER:ROW of the song (3:16: order 3, row 16, from 0); "
                       "the lengths count from there")
        ->type_name("ORDER:ROW")
        ->check(positionText())
        ->excludes(start);
    command.add_option("--mute", texts.mute, "Channels to silence, from 1, with ranges (1,3-5)")
        ->type_name("LIST")
        ->check(channelList());
    command.add_option("--solo", texts.solo, "Channels to hear alone, from 1, with ranges (1,3-5)")
        ->type_name("LIST")
        ->check(channelList());
    command.add_option("--stereo", args.stereo,
                       "Stereo width in percent: 100 as the module pans, 0 the same on both sides, 200 twice as wide "
                       "(default 100)")
        ->type_name("PERCENT")
        ->check(range(0, 200));
    command.add_option("--tempo", args.tempo,
                       "Tempo factor, 0.25 to 4: every tick lasts 1/FACTOR as long, the pitch stays (default 1)")
        ->type_name("FACTOR")
        ->check(between(0.25, 4));
    command.add_option("--pitch", args.pitch,
                       "Pitch factor, 0.25 to 4: every note FACTOR times as high, the tempo stays (default 1)")
        ->type_name("FACTOR")
        ->check(between(0.25, 4));
    // There is no validator here: whether "all" is allowed depends on the command, so
    // checkPlayback judges the text after the parse.
    command.add_option("--subsong", texts.subsong,
                       withFrames ? "Play subsong N (from 1, as info lists them), or all of them, each to its own "
                                    "file (NAME.sub2.wav, ...); default 1"
                                  : "Play subsong N (from 1, as info lists them); default 1")
        ->type_name(withFrames ? "N|all" : "N");
    command.add_flag("--via-plugin", args.viaPlugin,
                     "Play through the TramuXM plug-in and the host stand-in instead of the library (the same frames)");
    // A path alone is enough to choose the plug-in: checkPlayback tests for either option and does
    // not need viaPlugin to be set.
    command.add_option("--plugin", args.plugin,
                       "The plug-in to load; implies --via-plugin (default: libtramuxm.so installed with tramuxm)")
        ->type_name("PATH");
}

// --trim takes an optional word: "--trim" alone, or followed by an option
// or a path, means the end; a bare word after it is its word, so that
// "--trim middle" is refused rather than taken for a module.
std::vector<std::string> withTrimWords(int argc, char** argv) {
    // Works on copies, so that argv stays as it was. The rewritten form --trim=end carries its
    // value in the same word, which keeps CLI11 from taking the next word as the value.
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "--trim") continue;
        if (i + 1 >= words.size()) {
            words[i] = "--trim=end";
            continue;
        }
        const std::string& next = words[i + 1];
        struct stat info {};
        // Bare means letters only, so "song.xm", "-o" and "out/a" are never taken as the word of
        // --trim.
        const bool bareWord = !next.empty() && next.find_first_not_of(
                                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                                                   std::string::npos;
        // Letters that name an existing file or folder count as a path: in "--trim songs" with a
        // folder songs, the folder is an input. The same holds for a file called "end" or "both".
        // Otherwise the pair is left as it is, and the membership check on --trim accepts or
        // refuses the word.
        if (!bareWord || ::stat(next.c_str(), &info) == 0) words[i] = "--trim=end";
    }
    return words;
}

// The checks that CLI11 cannot make; an empty text when all is well.
std::string checkPlayback(PlaybackArgs& args, const PlaybackTexts& texts, bool render) {
    // One variable serves both times: parseTime writes it only on success, and it is copied
    // straight away. The validators have already accepted these texts, so a refusal here would
    // merely leave the field unset.
    double seconds = 0;
    if (!texts.seconds.empty() && parseTime(texts.seconds, seconds)) args.seconds = seconds;
    if (!texts.start.empty() && parseTime(texts.start, seconds)) args.start.seconds = seconds;
    if (!texts.position.empty()) parsePosition(texts.position, args.start);
    if (!texts.mute.empty()) parseChannelList(texts.mute, args.mute);
    if (!texts.solo.empty()) parseChannelList(texts.solo, args.solo);
    if (!texts.subsong.empty()) {
        long number = 0;
        if (render && texts.subsong == "all") {
            // Subsong 0 stands for all of them; numbers typed by the user start at 1, so the two
            // cannot be confused.
            args.subsong = 0;
        } else if (wholeNumber(texts.subsong, number) && number >= 1 && number <= 256) {
            args.subsong = int(number);
        } else {
            return std::string("--subsong: a number from 1 to 256") + (render ? " or all" : "") + ": " + texts.subsong;
        }
    }
    std::string option;
    // Has to follow the conversions above, because needsLibrary looks at the converted fields and
    // not at the texts.
    if ((args.viaPlugin || !args.plugin.empty()) && needsLibrary(args, option)) {
        return option + " needs the library: not with --via-plugin or --plugin";
    }
    return {};
}

}  // namespace

CLI::Validator positionText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The parsed start is dropped; checkPlayback parses the text again into the arguments.
            StartPoint start;
            if (!parsePosition(text, start)) return "ORDER:ROW, whole numbers from 0 to 255 (3:16): " + text;
            return {};
        },
        "");
}

// The factor for the samples: --volume times the gain in dB taken as an amplitude ratio, so 20 dB
// is ten times and -20 dB a tenth. With volume 0.5 and 20 dB the result is 5. At 0 dB the volume
// is returned as it is, without going through pow.
double outputGain(const PlaybackArgs& playback) {
    if (playback.gainDb == 0.0) return playback.volume;
    return playback.volume * std::pow(10.0, playback.gainDb / 20.0);
}

// True when a setting is in use that the plug-in path does not offer; option then names it for the
// error message, and is empty otherwise. Only the first one in this order is named: with --tempo 2
// --mute 1 the answer is --mute. Settings are compared with their neutral values, so "--tempo 1"
// does not count. A new option that only the library supports needs a line here.
bool needsLibrary(const PlaybackArgs& playback, std::string& option) {
    option = playback.start.seconds                              ? "--start"
             : playback.start.order >= 0                          ? "--start-position"
             : !playback.mute.empty()                            ? "--mute"
             : !playback.solo.empty()                            ? "--solo"
             : playback.stereo != 100                            ? "--stereo"
             : playback.tempo != 1.0                             ? "--tempo"
             : playback.pitch != 1.0                             ? "--pitch"
             : playback.subsong != 1                             ? "--subsong"
             : playback.fadeSeconds > 0                          ? "--fade"
             : playback.mono                                     ? "--channels 1"
             : playback.stems                                    ? "--stems"
                                                                 : "";
    return !option.empty();
}

// "1,3-5" gives 1, 3, 4, 5. Order and duplicates are kept as typed. On a refusal channels may
// already hold the items before the bad one, so callers must look at the result first.
bool parseChannelList(const std::string& text, std::vector<int>& channels) {
    channels.clear();
    size_t at = 0;
    // The comparison is <= so that an empty text, or the nothing after a trailing comma, is still
    // read as an item; wholeNumber refuses it. After the last item, at is size + 1 and the loop
    // ends.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        long first = 0;
        long last = 0;
        if (dash == std::string::npos) {
            if (!wholeNumber(item, first)) return false;
            last = first;
        } else if (!wholeNumber(item.substr(0, dash), first) || !wholeNumber(item.substr(dash + 1), last)) {
            return false;
        }
        // Checking first from below and last from above is enough, since first > last is refused
        // too. That also refuses a backward range such as 5-3.
        if (first < 1 || last > 32 || first > last) return false;
        for (long c = first; c <= last; ++c) channels.push_back(int(c));
        at = comma + 1;
    }
    return !channels.empty();
}

// Writes seconds only once every field has been accepted; until then the caller's value is
// untouched, except that the last test for a finite total comes after it.
bool parseTime(const std::string& text, double& seconds) {
    // Up to three fields: hours, minutes, seconds; only the last has a fraction.
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', at)) {
        fields.push_back(text.substr(at, colon - at));
        at = colon + 1;
    }
    // What follows the last colon, or the whole text when there is none. It may be empty, as in
    // "1:", which decimalNumber refuses.
    fields.push_back(text.substr(at));
    if (fields.size() > 3) return false;
    double last = 0;
    if (!decimalNumber(fields.back(), last)) return false;
    // After a colon, seconds below 60 in two digits (and the fraction).
    if (fields.size() > 1 && (last >= 60.0 || fields.back().substr(0, fields.back().find('.')).size() != 2)) {
        return false;
    }
    double total = last;
    double unit = 60.0;
    // Goes from the field before the seconds back to the first, the unit growing by 60 each time.
    // For 1:02:03.5 the total starts at 3.5, gains 2 * 60 and then 1 * 3600, which makes 3723.5. A
    // text without a colon skips the loop.
    for (size_t i = fields.size() - 1; i-- > 0;) {
        long value = 0;
        if (!wholeNumber(fields[i], value)) return false;
        // Minutes below an hour field count up to 59.
        if (i > 0 && (value >= 60 || fields[i].size() != 2)) return false;
        total += double(value) * unit;
        unit *= 60.0;
    }
    seconds = total;
    return std::isfinite(seconds);
}

// Order and row both count from 0. The text is split at the first colon, and a second one ends up
// in the row, where wholeNumber refuses it. start is written only when both numbers are good.
bool parsePosition(const std::string& text, StartPoint& start) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    long order = 0;
    long row = 0;
    if (!wholeNumber(text.substr(0, colon), order) || !wholeNumber(text.substr(colon + 1), row) || order > 255 ||
        row > 255) {
        return false;
    }
    // Starts from a fresh StartPoint so that nothing set earlier, such as a time, remains beside
    // the position.
    start = StartPoint{};
    start.order = int(order);
    start.row = int(row);
    return true;
}

// Prints the message and the command's usage on standard error and returns the status to exit
// with, so that callers can return its result directly.
int usageError(CommandKind command, const std::string& message) {
    const char* usage = command == CommandKind::Render ? kRenderUsage
                        : command == CommandKind::Info  ? kInfoUsage
                        : command == CommandKind::Trace ? kTraceUsage
                                                        : kPlayUsage;
    std::fprintf(stderr, "tramuxm: %s\n%s\n", message.c_str(), usage);
    return kExitUsage;
}

// Returns -1 when out is ready and the command should run, otherwise the status to exit with.
// Options are bound to the fields of out, so those that are not given keep the values out came
// with, and after an error out may be partly filled.
int parseArguments(int argc, char** argv, Arguments& out) {
    CLI::App app("Renders, plays and inspects XM (FastTracker 2) modules.", "tramuxm");
    app.set_version_flag("--version", "tramuxm " TRAMUXM_VERSION);
    // Exactly one command has to be given; the choice of out.command after the parse relies on
    // this.
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success, 1 when a file or module cannot be used, 2 for bad arguments.\n"
               "Run 'tramuxm COMMAND --help' for the options of a command.\n");

    CLI::App* render = app.add_subcommand("render", "Render modules to WAV, FLAC, Ogg Vorbis, Opus, MP3 or raw samples");
    RenderArgs& r = out.render;
    render->add_option("FILE.xm", r.files,
                       "Modules to render; folders are searched for modules (by content), and .zip, .gz, .bz2 and "
                       ".xz archives read")
        ->required();
    render->footer(
        "Output templates (-o 'out/{path}.flac'):\n"
        "  {name}     the input's file name without its extension\n"
        "  {dir}      its folder relative to the folder given (or to the common folder of the files given);\n"
        "             in an archive: the archive's folder, its name, then the folder inside\n"
        "  {path}     {dir}/{name}\n"
        "  {title}    the module's name, made safe for a file name ({name} when it has none)\n"
        "  {subsong}  the subsong's number (--subsong all gives NAME.sub2.EXT without it)\n"
        "  {channel}  a stem's channel, 01 to 32, and mix for the mix (--stems gives NAME.01.EXT without it)\n"
        "Without an extension the template takes that of --output-type (WAV by default). Folders are made as\n"
        "needed; two modules that would be written to one file are refused before anything is written.\n"
        "A 16- or 24-bit output that clips says so, with the gain that keeps it. Every write is checked: a\n"
        "failure (a full disk) leaves no file and gives its reason. Exit status: 0 when every module was\n"
        "written, 1 when any failed, 2 for bad arguments; 130 and 143 after Ctrl-C and SIGTERM.");
    render->add_option("-o,--output", r.output,
                       "Output: a file (NAME.wav, .flac, .ogg, .opus, .mp3, .raw), - for raw samples on standard "
                       "output, a folder, or a template such as 'out/{path}.flac' with the fields {name} {dir} "
                       "{path} {title} {subsong} {channel}; folders are made as needed (default: {name}.wav here; "
                       "with several modules {path}.wav)")
        ->type_name("OUT");
    render->add_option("--output-type", r.outputType,
                       "The container when -o is a folder, a template without an extension, or absent")
        ->type_name("wav|flac|ogg|opus|mp3|raw")
        ->check(CLI::IsMember({"wav", "flac", "ogg", "opus", "mp3", "raw"}).description(""));
    render->add_option("--format", r.format, "Sample format (default: s16 for WAV and FLAC, f32 for raw)")
        ->type_name("s16|s24|f32")
        ->check(CLI::IsMember({"s16", "s24", "f32"}).description(""));
    // Bound by reference in the next call and read by checkPlayback near the end, so it has to
    // live for the whole function.
    PlaybackTexts renderTexts;
    addPlaybackOptions(*render, r.playback, true, renderTexts);
    render->add_flag("--stems", r.playback.stems,
                     "Also write each channel alone, in the same pass: OUT.01.EXT, OUT.02.EXT, ... beside OUT.EXT "
                     "(channels silent throughout are left out)");
    // The option takes a number, while PlaybackArgs has just a flag for mono; it is converted
    // after the parse.
    int channelCount = 2;
    render->add_option("--channels", channelCount, "1: one mono channel in the file; 2: stereo (default)")
        ->type_name("1|2")
        ->check(range(1, 2));
    render->add_option("--fade", r.playback.fadeSeconds,
                       "After the last pass, play on for S seconds while the level falls smoothly to silence")
        ->type_name("S")
        ->check(nonNegativeUpTo(86400));
    // Stays empty when --trim is absent. The option itself always needs a value, which
    // withTrimWords supplies for a --trim standing alone.
    std::string trim;
    render->add_option("--trim", trim, "Leave out the silent frames at the end, or at both ends (--trim alone: the end)")
        ->type_name("end|both")
        ->check(CLI::IsMember({"end", "both"}).description(""));
    render->add_option("--normalize", r.normalize,
                       "Scale the output to this integrated loudness (EBU R128, -70 to 0 LUFS), less where the true "
                       "peak would pass -1 dBTP (renders twice)")
        ->type_name("LUFS")
        ->check(between(-70, 0));
    render->add_option("--quality", r.quality,
                       "Quality of .ogg, .opus and .mp3 output, 0 (smallest) to 1 (best); default 0.3 for Vorbis "
                       "(about 96 kbps), 0.234 for Opus (128 kbps), 0.8 for MP3 (about 170 kbps)")
        ->type_name("Q")
        ->check(between(0, 1));
    render->add_flag("--force", r.force, "Replace an existing output file");
    render->add_flag("-q,--quiet", r.quiet, "No progress and no line per finished module: warnings and failures only");
    render->add_option("-j,--jobs", r.jobs, "Render up to JOBS modules at once (1 to 1024); default: one per processor")
        ->type_name("JOBS")
        ->check(range(1, 1024));

    CLI::App* info = app.add_subcommand("info", "Describe modules");
    info->add_option("FILE.xm", out.info.files, "Modules, folders (searched for modules) and archives")->required();
    info->add_flag("--json", out.info.json, "Print JSON: one object per module, a line each");
    info->add_flag("--loudness", out.info.loudness,
                   "Also measure one pass: integrated loudness, loudness range and true peak (EBU R128)");

    CLI::App* play = app.add_subcommand(
        "play", "Play modules on the audio device; on a terminal with a screen and keys (h shows them)");
    PlayArgs& p = out.play;
    play->add_option("FILE.xm", p.files,
                     "Modules to play, one after the other; folders and archives give the modules they hold")
        ->required();
    play->add_flag("--shuffle", p.shuffle, "Play the modules in a random order");
    play->add_flag("--repeat-list", p.repeatList, "Start the list again after its last module, until quit");
    PlaybackTexts playTexts;
    addPlaybackOptions(*play, p.playback, false, playTexts);
    std::string keys = "Keys on the screen (a terminal on standard input and output):\n";
    // The help takes its keys from kPlayKeys, so a key added there appears here as well.
    for (const char* key : kPlayKeys) keys += std::string("  ") + key + "\n";
    play->footer(keys +
                 "Without a terminal, and through the plug-in (which cannot seek or mute), play shows a status "
                 "line on standard error; space pauses, q quits. Exit status: 1 when a module could not play; "
                 "130 and 143 after Ctrl-C and SIGTERM.");

    CLI::App* trace = addTraceCommand(app, out.trace);

    // A first word that names no command (and is no option) is said to be one.
    if (argc > 1 && argv[1][0] != '-') {
        std::string commands;
        bool known = false;
        // The filter accepts everything, which gives all declared commands. Without one, CLI11
        // lists only the commands already parsed, and here that is none. The loop runs to its end
        // even after a match, as it also collects the names for the message.
        for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
            known = known || command->get_name() == argv[1];
            commands += (commands.empty() ? "" : ", ") + command->get_name();
        }
        if (!known) {
            std::fprintf(stderr, "tramuxm: no command %s (the commands: %s)\n%s\n", argv[1], commands.c_str(),
                         kToolUsage);
            return kExitUsage;
        }
    }
    try {
        std::vector<std::string> words = withTrimWords(argc, argv);
        std::vector<char*> pointers;
        // CLI11 wants char pointers, so these point into words, which must neither change nor go
        // away before the parse is done. The program name stays first, where parse expects it.
        for (std::string& word : words) pointers.push_back(word.data());
        app.parse(int(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A command counts as parsed as soon as its name has been reached, even if one of its
        // options failed, so the usage line shown is that of the command being typed.
        if (render->parsed()) return usageError(CommandKind::Render, e.what());
        if (info->parsed()) return usageError(CommandKind::Info, e.what());
        if (play->parsed()) return usageError(CommandKind::Play, e.what());
        if (trace->parsed()) return usageError(CommandKind::Trace, e.what());
        std::fprintf(stderr, "tramuxm: %s\n%s\n", e.what(), kToolUsage);
        return kExitUsage;
    }
    out.command = render->parsed() ? CommandKind::Render
                  : info->parsed() ? CommandKind::Info
                  : trace->parsed() ? CommandKind::Trace
                                    : CommandKind::Play;
    if (out.command == CommandKind::Render) {
        // Tells an explicit --rate from the default, which the value alone cannot do when someone
        // types 44100.
        r.playback.rateGiven = render->get_option("--rate")->count() > 0;
        r.trim = trim == "both" ? Trim::Both : trim == "end" ? Trim::End : Trim::None;
        r.playback.mono = channelCount == 1;
        if (r.playback.stems && r.output == "-") {
            return usageError(CommandKind::Render, "--stems writes files: not with -o -");
        }
        const std::string problem = checkPlayback(r.playback, renderTexts, true);
        if (!problem.empty()) return usageError(CommandKind::Render, problem);
        // Must come after checkPlayback, which is what fills playback.seconds from the text of
        // --seconds.
        if (r.playback.fadeSeconds > 0 && (r.playback.seconds || r.playback.frames)) {
            return usageError(CommandKind::Render, "--fade follows the last pass: not with --seconds or --frames");
        }
    } else if (out.command == CommandKind::Play) {
        const std::string problem = checkPlayback(out.play.playback, playTexts, false);
        if (!problem.empty()) return usageError(CommandKind::Play, problem);
    }
    return -1;
}

}  // namespace tramuxm_cli
