// Runs tramuxm in a terminal of its own: a private tmux server with one pane
// of a chosen size, keys sent to it, its screen read back as text. The pane
// runs a script that notes the terminal settings (stty -g) before and after
// tramuxm and its exit status, with SDL's disk audio driver writing the
// device's frames to a file.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "device_frames.h"

namespace tramuxm_cli_test {

inline bool haveTmux() { return access("/usr/bin/tmux", X_OK) == 0; }

// Quotes a word for sh.
inline std::string shellWord(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class TerminalSession {
public:
    // Starts `tramuxm ARGS` in a width x height terminal, in dir.
    TerminalSession(const ScratchDir& dir, const std::vector<std::string>& args, int width = 80, int height = 24)
        : dir_(dir), socket_(dir.file("tmux.socket")) {
        std::string command = "exec " + shellWord(kTool);
        for (const std::string& arg : args) command += " " + shellWord(arg);
        const std::string script = dir.file("run.sh");
        std::string text = "cd " + shellWord(dir.path()) + "\n";
        // Ctrl-C goes to every process of the terminal: the script only notes it.
        text += "trap : INT\n";
        text += "stty -g > stty-before\n";
        text += "export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + shellWord(devicePath()) + "\n";
        // The shell in between keeps tramuxm in the terminal's foreground and tells its process id.
        text += "sh -c 'echo $$ > pid; " + command + "' 2> stderr\n";
        text += "echo $? > status\n";
        text += "stty -g > stty-after\n";
        text += "touch ended\n";
        text += "exec sleep 600\n";
        writeBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
        tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " -s play sh " +
             shellWord(script));
    }
    ~TerminalSession() { tmux("kill-server"); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    std::string devicePath() const { return dir_.file("device.raw"); }
    std::string screen() const { return tmux("capture-pane -p -t play"); }
    // A tmux key name: "q", "Right", "C-c", "Space".
    void key(const std::string& name) const { tmux("send-keys -t play " + name); }
    void resize(int width, int height) const {
        tmux("resize-window -t play -x " + std::to_string(width) + " -y " + std::to_string(height));
    }

    // Polls the screen until it satisfies `ok` (true) or the time runs out.
    bool waitForScreen(const std::function<bool(const std::string&)>& ok,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (ok(screen())) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    bool waitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return waitForScreen([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout);
    }
    // Waits for tramuxm to end; its exit status, or -1 when it does not end in time.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (fileExists(dir_.file("ended"))) return std::atoi(readText(dir_.file("status")).c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return -1;
    }
    // tramuxm's process id, once it runs.
    pid_t pid() const { return pid_t(std::atoi(readText(dir_.file("pid")).c_str())); }
    bool terminalSettingsKept() const {
        const std::string before = readText(dir_.file("stty-before"));
        return !before.empty() && before == readText(dir_.file("stty-after"));
    }
    // What tramuxm wrote to standard error, less the disk driver's own lines.
    std::string errors() const { return withoutDriverLines(readText(dir_.file("stderr"))); }
    bool noAudio() const { return noAudioDevice(readText(dir_.file("stderr"))); }

private:
    std::string tmux(const std::string& arguments) const {
        return commandOutput("env -u TMUX tmux -S " + shellWord(socket_) + " -f /dev/null " + arguments + " 2>&1");
    }

    const ScratchDir& dir_;
    std::string socket_;
};

// The clock the screen shows ("0:12.3 / 1:36.4"): the play time and the
// song's duration, in seconds; -1 each if there is none.
struct ShownClock {
    double played = -1;
    double duration = -1;
};
inline ShownClock shownClock(const std::string& screen) {
    static const std::regex clock(R"((\d+):(\d\d)\.(\d) / (\d+):(\d\d)\.(\d))");
    std::smatch match;
    if (!std::regex_search(screen, match, clock)) return {};
    const auto seconds = [&match](int first) {
        return std::stoi(match[first]) * 60 + std::stoi(match[first + 1]) + std::stoi(match[first + 2]) / 10.0;
    };
    return {seconds(1), seconds(4)};
}

}  // namespace tramuxm_cli_test
