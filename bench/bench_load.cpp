// Module loading: loadModule on the largest corpus modules and the demo, read
// as the plug-in reads them, from a host memory stream (as the "File" stream
// holds a file once it is open, so no file reading is timed). Only loadModule
// is timed, with a
// monotonic clock; songRelease follows outside the timing.
//
// Two measurements per module:
// - Warm: load and release again and again in this process. The allocator
//   keeps the memory it got back, so few pages are fresh.
// - FreshProcess: each load in a new child process (fork), as a tool that
//   loads one module pays for it: every buffer in new pages. Reports the
//   child's minor page faults per load as well.
//
// The corpus is $TRAMUXM_CORPUS, else ../shared/corpus beside the sources.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/loader.h"
#include "player/host_stream_source.h"
#include "standin/host.h"

namespace {

std::string corpusDirectory() {
    const char* fromEnvironment = std::getenv("TRAMUXM_CORPUS");
    if (fromEnvironment != nullptr && *fromEnvironment != 0) return fromEnvironment;
    return TRAMUXM_SOURCE_DIR "/../shared/corpus";
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double nowSeconds() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Loads the stream's module from offset 0 and releases it; the seconds that
// loadModule took, or a negative number when it refused the module.
double loadOnce(standin::MemoryStream& stream) {
    stream.kyrStreamSeek(0, 0);
    const double start = nowSeconds();
    HostStreamSource source(stream);
    Song* song = loadModule(source);
    const double seconds = nowSeconds() - start;
    benchmark::DoNotOptimize(song);
    songRelease(song);
    return song != nullptr ? seconds : -1.0;
}

void BM_LoadWarm(benchmark::State& state, const std::string& path) {
    standin::MemoryStream stream(readFile(path));
    if (loadOnce(stream) < 0) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(loadOnce(stream));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes().size()));
}

// What a child reports back: its load time and the page faults the load took.
struct ChildResult {
    double seconds;
    long minorFaults;
};

void BM_LoadFreshProcess(benchmark::State& state, const std::string& path) {
    standin::MemoryStream stream(readFile(path));
    if (stream.bytes().empty()) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    long faults = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            rusage before {}, after {};
            getrusage(RUSAGE_SELF, &before);
            ChildResult result{loadOnce(stream), 0};
            getrusage(RUSAGE_SELF, &after);
            result.minorFaults = after.ru_minflt - before.ru_minflt;
            ssize_t written = write(pipeEnds[1], &result, sizeof result);
            _exit(result.seconds >= 0 && written == ssize_t(sizeof result) ? 0 : 1);
        }
        close(pipeEnds[1]);
        ChildResult result{};
        ssize_t got = read(pipeEnds[0], &result, sizeof result);
        close(pipeEnds[0]);
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        if (got != ssize_t(sizeof result) || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
            state.SkipWithError(("load failed in the child: " + path).c_str());
            return;
        }
        state.SetIterationTime(result.seconds);
        faults += result.minorFaults;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes().size()));
    state.counters["minorFaults"] = benchmark::Counter(double(faults) / double(state.iterations()));
}

// The largest modules of the corpus, and the demo.
const char* const kModules[] = {
    "music__song2.xm",
    "criticalmass__lg-criti.xm",
    "music__song5.xm",
    "sfx__strange_fear2.xm",
    "ballz__finalman-quickie.xm",
};

int registerAll() {
    for (const char* name : kModules) {
        std::string path = corpusDirectory() + "/" + name;
        benchmark::RegisterBenchmark((std::string("BM_LoadWarm/") + name).c_str(), BM_LoadWarm, path)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((std::string("BM_LoadFreshProcess/") + name).c_str(), BM_LoadFreshProcess,
                                     path)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(200);
    }
    return 0;
}

[[maybe_unused]] const int registered = registerAll();

}  // namespace
