// tramuxm trace: what each channel does, tick by tick, as text or JSON lines.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace tramuxm_cli {

struct TraceArgs {
    std::string file;
    std::string from;          // a time; empty: the start
    std::string fromPosition;  // ORDER:ROW; empty: none
    int64_t ticks = -1;   // ticks to show; -1: to the end of one pass
    bool json = false;
    int32_t rate = 44100;
    int32_t block = 1024;
};

extern const char* const kTraceUsage;

// Declares the trace subcommand and its options on app, filling args.
CLI::App* addTraceCommand(CLI::App& app, TraceArgs& args);

int runTrace(const TraceArgs& args);

}  // namespace tramuxm_cli
