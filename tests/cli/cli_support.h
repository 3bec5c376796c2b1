// Helpers for running the built tramuxm executable: run it with arguments and
// an environment, capture its output and exit status; a scratch folder; small
// crafted modules.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/xm_builder.h"

namespace tramuxm_cli_test {

using tramuxm_test::XmCell;
using tramuxm_test::XmInstrument;
using tramuxm_test::XmModule;
using tramuxm_test::XmPattern;
using tramuxm_test::XmSample;

inline const std::string kTool = TRAMUXM_BINARY_DIR "/tramuxm";
inline const std::string kPlugin = TRAMUXM_BINARY_DIR "/libtramuxm.so";
inline const std::string kDemo = TRAMUXM_SOURCE_DIR "/examples/finalman-quickie.xm";

inline std::string corpusDir() {
    const char* env = std::getenv("TRAMUXM_CORPUS");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string(TRAMUXM_SOURCE_DIR "/../shared/corpus");
}

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs tramuxm with the arguments in `folder` (when given), with extra
// environment variables, and collects both output streams. A fileSizeLimit
// of 0 or more caps every file it writes at that many bytes (SIGXFSZ
// ignored, so that a write past it fails with EFBIG, as on a full disk).
inline RunResult runTool(const std::vector<std::string>& args, const std::string& folder = std::string(),
                         const std::map<std::string, std::string>& env = {}, long fileSizeLimit = -1) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kTool.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The names of the files in a folder, hidden ones included, sorted.
inline std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    std::string command = "ls -A '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    if (pipe != nullptr) pclose(pipe);
    return names;
}

// A scratch folder, removed with its files.
class ScratchDir {
public:
    ScratchDir() {
        char name[] = "/tmp/tramuxm-cli-test-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~ScratchDir() {
        std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names of the files in the folder, hidden ones included.
    std::vector<std::string> list() const { return listFolder(path_); }

private:
    std::string path_;
};

// Standard output of a shell command.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// The lines of a text, each without its '\n'; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Interleaved floats from raw little-endian f32 bytes.
inline std::vector<float> floatsOf(const std::string& bytes) {
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// A looping 8-bit square wave of 32 points.
inline XmSample squareWave(uint8_t pan = 128) {
    std::vector<int8_t> points;
    for (int i = 0; i < 32; ++i) points.push_back(i < 16 ? 100 : -100);
    XmSample sample = XmSample::pcm8(points);
    sample.loop(tramuxm_test::kXmForwardLoop, 0, 32);
    sample.pan = pan;
    return sample;
}

// One instrument per given pan; channel i plays instrument i + 1 (C-4) on row 0
// of a single pattern of `rows` rows. Speed 6, 125 BPM: 882 frames per tick at
// 44100 Hz, so one pass of the pattern is rows x 6 x 882 frames.
inline XmModule toneModule(const std::vector<uint8_t>& pans, uint16_t rows = 4) {
    XmModule module;
    module.channels = uint16_t(pans.size() < 2 ? 2 : pans.size());
    std::vector<tramuxm_test::XmPlacedCell> cells;
    for (size_t i = 0; i < pans.size(); ++i) {
        module.instruments.push_back(XmInstrument::withSample(squareWave(pans[i])));
        cells.push_back({0, int(i), XmCell{49, uint8_t(i + 1), 0, 0, 0}});
    }
    module.patterns.push_back(XmPattern::fromCells(rows, module.channels, cells));
    return module;
}

}  // namespace tramuxm_cli_test
