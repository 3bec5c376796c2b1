/*
 * Plays a module one tick at a time and prints the song position and the state of its active
 * channels after each step, as text or as one JSON object a line. addTraceCommand ties the options
 * to a TraceArgs and checks their text while parsing; runTrace relies on those checks when it
 * parses the start point again. runTrace loads the module, sets the block size, seeks if asked,
 * then steps the player and gathers a list of TracedChannel that goes to either tickJson or
 * printTickText. The player is the shared state: position, channel states and cells are read from
 * it after a step and before the next.
 */
#include "cli/trace_command.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/arguments.h"
#include "cli/frame_source.h"
#include "cli/module_inputs.h"
#include "cli/play_screen.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_cli {

const char* const kTraceUsage =
    "usage: tramuxm trace FILE.xm [--from TIME | --from-position ORDER:ROW] [--ticks N] [--json] [--rate HZ] "
    "[--block FRAMES]";

namespace {

// A cell with all five fields zero has nothing to show, and does not by itself put a silent
// channel in the trace.
bool emptyCell(const tramuxm_cell& cell) {
    return cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0 && cell.parameter == 0;
}

// A cell as a tracker shows it: "C-4 01 40 C20".
std::string cellText(const tramuxm_cell& cell) {
    char text[32];
    char instrument[4] = "..";
    // The remainder keeps the column two digits wide: instrument 112 shows as 12. The JSON output
    // has the full number.
    if (cell.instrument != 0) std::snprintf(instrument, sizeof instrument, "%02d", cell.instrument % 100);
    char volume[4] = "..";
    if (cell.volume != 0) std::snprintf(volume, sizeof volume, "%02X", cell.volume);
    std::snprintf(text, sizeof text, "%s %s %s %s", noteText(cell.note).c_str(), instrument, volume,
                  effectText(cell.effect, cell.parameter).c_str());
    return text;
}

// One traced tick: where it is, and each channel that sounds or has a cell
// on the row's first tick.
struct TracedChannel {
    int channel;  // from 0
    // True on a row's tick 0 when the cell is not empty. Where it is false, cell is not to be
    // printed.
    bool hasCell;
    tramuxm_cell cell;
    tramuxm_channel_state state;
};

// The ordered JSON type keeps keys in the order they are added here, so reordering these lines
// changes the output. index counts the ticks shown, from 0, and not those since the song's start.
nlohmann::ordered_json tickJson(int64_t index, const tramuxm_position& at, int pattern, int globalVolume,
                                const std::vector<TracedChannel>& channels) {
    nlohmann::ordered_json out;
    out["index"] = index;
    out["frame"] = at.frame;
    out["order"] = at.order;
    out["pattern"] = pattern;
    out["row"] = at.row;
    out["tick"] = at.tick;
    out["speed"] = at.speed;
    out["bpm"] = at.bpm;
    out["global_volume"] = globalVolume;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TracedChannel& traced : channels) {
        const tramuxm_channel_state& s = traced.state;
        nlohmann::ordered_json c;
        // Channels count from 0 inside and from 1 in both outputs.
        c["channel"] = traced.channel + 1;
        // Without a cell the key is left out altogether, so a reader must test for it.
        if (traced.hasCell) {
            c["cell"] = {{"note", traced.cell.note},     {"instrument", traced.cell.instrument},
                         {"volume", traced.cell.volume}, {"effect", traced.cell.effect},
                         {"parameter", traced.cell.parameter}};
        }
        c["sounding"] = s.sounding != 0;
        c["note"] = s.note;
        c["instrument"] = s.instrument;
        c["sample"] = s.sample;
        c["key_off"] = s.key_off != 0;
        c["period"] = s.period;
        c["period_offset"] = s.period_offset;
        c["frequency"] = s.frequency;
        c["volume"] = s.volume;
        c["volume_offset"] = s.volume_offset;
        c["panning"] = s.panning;
        c["volume_envelope_tick"] = s.volume_envelope_tick;
        c["volume_envelope"] = s.volume_envelope;
        c["panning_envelope_tick"] = s.panning_envelope_tick;
        c["panning_envelope"] = s.panning_envelope;
        c["fadeout"] = s.fadeout;
        c["final_volume"] = s.final_volume;
        c["final_panning"] = s.final_panning;
        c["gain_left"] = s.gain_left;
        c["gain_right"] = s.gain_right;
        c["sample_point"] = s.sample_point;
        c["sample_fraction"] = s.sample_fraction;
        c["direction"] = s.direction;
        list.push_back(std::move(c));
    }
    out["channels"] = std::move(list);
    return out;
}

void printTickText(const tramuxm_position& at, int pattern, int globalVolume, const std::vector<TracedChannel>& channels) {
    std::printf("order %d (pattern %d) row %d tick %d  frame %lld (%.3f s)  speed %d bpm %d  global volume %d\n",
                at.order, pattern, at.row, at.tick, static_cast<long long>(at.frame), at.seconds, at.speed, at.bpm,
                globalVolume);
    for (const TracedChannel& traced : channels) {
        const tramuxm_channel_state& s = traced.state;
        // Thirteen blanks are the width of a cell such as "C-4 01 40 C20" and keep the columns
        // after it in line.
        const std::string cell = traced.hasCell ? cellText(traced.cell) : std::string(13, ' ');
        // A silent channel is listed when the row has a cell for it; its other state is left out.
        if (!s.sounding) {
            std::printf("  %2d %s  silent\n", traced.channel + 1, cell.c_str());
            continue;
        }
        // Offsets are printed with their sign right after the base value, so period 1000 with
        // offset -3 reads "1000-3", and envelopes read value@tick. The sample fraction is in units
        // of 1/2^32 and shown as four decimals: 2147483648 gives .5000. It is rounded down, since
        // a fraction just under 2^32 would otherwise become 10000 and need a fifth digit.
        std::printf("  %2d %s  %s ins %3d smp %2d  period %5d%+d %6d Hz  vol %2d%+d env %2d@%d fade %5d%s  pan %3d env %2d@%d"
                    "  final %3d/%3d  gain %3d/%3d  at %lld.%04d %s\n",
                    traced.channel + 1, cell.c_str(), noteText(s.note).c_str(), s.instrument, s.sample, s.period,
                    s.period_offset, s.frequency, s.volume, s.volume_offset, s.volume_envelope,
                    s.volume_envelope_tick, s.fadeout, s.key_off ? " off" : "", s.panning, s.panning_envelope,
                    s.panning_envelope_tick, s.final_volume, s.final_panning, s.gain_left, s.gain_right,
                    static_cast<long long>(s.sample_point),
                    static_cast<int>(std::floor(s.sample_fraction / 4294967296.0 * 10000.0)),
                    s.direction < 0 ? "<" : ">");
    }
}

// Messages go to stderr so that stdout holds nothing but the trace, and the returned status lets a
// caller write return fail(...).
int fail(const std::string& message) {
    std::fprintf(stderr, "tramuxm: %s\n", message.c_str());
    return kExitFailure;
}

}  // namespace

// The options keep references to the fields of args, so args must outlive the parsing of app.
CLI::App* addTraceCommand(CLI::App& app, TraceArgs& args) {
    CLI::App* trace = app.add_subcommand("trace", "Show what each channel does, tick by tick");
    trace->add_option("FILE.xm", args.file, "The module")->required();
    // Kept in a variable because --from-position names it below as the option it cannot be
    // combined with.
    CLI::Option* from =
        trace->add_option("--from", args.from,
                          "Start at the first tick at or after a time: 90, 90.5, 1:30, 1:30.5 or 1:02:03.5")
            ->type_name("TIME")
            ->check(CLI::Validator(
                [](std::string& text) -> std::string {
                    // The parsed number is dropped: the check only accepts or refuses, an empty
                    // string meaning accepted, and args.from keeps the text for runTrace.
                    double seconds = 0;
                    return parseTime(text, seconds) ? std::string()
                                                    : "seconds (90, 90.5), M:SS (1:30) or H:MM:SS (1:02:03.5): " + text;
                },
                ""));
    trace->add_option("--from-position", args.fromPosition,
                      "Start where one pass first plays ORDER:ROW of the song (3:16: order 3, row 16, from 0)")
        ->type_name("ORDER:ROW")
        ->check(positionText())
        ->excludes(from);
    // The range starts at 1, so a negative count cannot come from the command line and is free to
    // mean no limit in runTrace.
    trace->add_option("--ticks", args.ticks, "Show N ticks (default: to the end of one pass)")
        ->type_name("N")
        ->check(CLI::Range(int64_t(1), int64_t(INT64_MAX)).description(""));
    trace->add_flag("--json", args.json, "One JSON object a tick, one a line");
    trace->add_option("--rate", args.rate, "Mixing rate in Hz (345 to 400000; default 44100)")
        ->type_name("HZ")
        ->check(CLI::Range(kMinRate, kMaxRate).description(""));
    trace->add_option("--block", args.block, "Frames per rendered block, as render takes it (default 1024)")
        ->type_name("FRAMES")
        ->check(CLI::Range(1, kMaxBlock).description(""));
    return trace;
}

int runTrace(const TraceArgs& args) {
    tramuxm_player* player = tramuxm_create(args.rate);
    if (player == nullptr) return fail("cannot mix at " + std::to_string(args.rate) + " Hz");
    // Destroys the player on each return below, the failing ones included. It is set up after the
    // null check, so it always holds a real player.
    struct Release {
        tramuxm_player* player;
        ~Release() { tramuxm_destroy(player); }
    } release{player};
    std::string error;
    if (!loadModuleInto(player, plainInput(args.file), error)) return fail(error);
    tramuxm_set_block(player, args.block);
    tramuxm_info info{};
    tramuxm_get_info(player, &info);

    // The first frame to show; the steps start at the block it lies in, as a
    // render in blocks from the start reaches it.
    int64_t first = 0;
    if (!args.from.empty() || !args.fromPosition.empty()) {
        double seconds = 0;
        StartPoint start;
        int code;
        if (!args.from.empty()) {
            // The result is not looked at, as the option's check has already accepted this text;
            // the same goes for parsePosition below.
            parseTime(args.from, seconds);
            code = tramuxm_seek_seconds(player, seconds);
        } else {
            parsePosition(args.fromPosition, start);
            code = tramuxm_seek_position(player, start.order, start.row);
        }
        if (code != TRAMUXM_OK) {
            const std::string option = args.from.empty() ? "--from-position " + args.fromPosition : "--from " + args.from;
            return fail(args.file + ": " + option + ": " + tramuxm_error_text(code));
        }
        tramuxm_position at{};
        tramuxm_get_position(player, &at);
        // The first seek serves to learn the exact frame of the wanted start, which becomes the
        // limit for what is shown.
        first = at.frame;
        // Rounds down to a multiple of the block size: with blocks of 1024, frame 44100 lies in
        // the block that starts at 44032. The second seek goes back there.
        const int64_t blockStart = first - first % args.block;
        code = tramuxm_seek_seconds(player, static_cast<double>(blockStart) / args.rate);
        if (code != TRAMUXM_OK) return fail(args.file + ": " + tramuxm_error_text(code));
    }

    std::vector<TracedChannel> channels;
    int64_t shown = 0;
    while (args.ticks < 0 || shown < args.ticks) {
        // Negative is an error, 0 the end of the pass, and anything else a tick whose state can
        // now be read. Ticks printed before an error stay printed.
        const int stepped = tramuxm_step_tick(player);
        if (stepped < 0) return fail(args.file + ": " + tramuxm_error_text(stepped));
        if (stepped == 0) break;
        tramuxm_position at{};
        tramuxm_get_position(player, &at);
        // Ticks between the block's start and the wanted frame are played but neither shown nor
        // counted towards --ticks.
        if (at.frame < first) continue;
        channels.clear();
        // The global volume, which channel 0's state carries even when the
        // module has no channels.
        tramuxm_channel_state song{};
        tramuxm_get_channel_state(player, 0, &song);
        for (int c = 0; c < info.channels; ++c) {
            TracedChannel traced{c, false, {}, {}};
            tramuxm_get_channel_state(player, c, &traced.state);
            // A cell belongs to its row, so it is fetched on tick 0 and not repeated on the row's
            // later ticks. If it cannot be fetched, the channel counts as having none.
            if (at.tick == 0 && tramuxm_get_cell(player, at.order, at.row, c, &traced.cell) == TRAMUXM_OK) {
                traced.hasCell = !emptyCell(traced.cell);
            }
            // Channels that are silent and have no cell are left out. The tick itself is still
            // printed, if need be with an empty list.
            if (traced.state.sounding || traced.hasCell) channels.push_back(traced);
        }
        const int pattern = tramuxm_get_order(player, at.order);
        if (args.json) {
            // dump() without an indent writes no line breaks, which keeps each object on one line.
            std::printf("%s\n", tickJson(shown, at, pattern, song.global_volume, channels).dump().c_str());
        } else {
            printTickText(at, pattern, song.global_volume, channels);
        }
        ++shown;
    }
    // Both tests are needed: fflush reports whether the last buffered text could be written, while
    // ferror remembers a write that failed earlier, for instance on a full disk.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : fail("cannot write the trace");
}

}  // namespace tramuxm_cli
