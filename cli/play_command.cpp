/*
 * Runs the play command: it turns the arguments into a playlist, starts a Playback on it, and
 * hands that to the full-screen session or to the plain status-line loop. Signals and the q key
 * meet in one flag, quitRequested, which both front ends poll, so a signal handler does no more
 * than store a number. The handlers go in before the inputs are collected, and the flag is read
 * once more at the end to choose the exit status.
 */
#include "cli/play_command.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "cli/play_session.h"
#include "cli/playback.h"
#include "cli/playlist.h"

namespace tramuxm_cli {

namespace {

// 1 for q; the signal's number for a signal, which play then ends with as
// render does (128 + the number: 130 for Ctrl-C, 143 for SIGTERM).
volatile sig_atomic_t quitRequested = 0;
void onQuitSignal(int signal) { quitRequested = signal; }

int statusAfter(int status) { return quitRequested > 1 ? 128 + int(quitRequested) : status; }

// The terminal in single-key mode while playing, restored afterwards.
class KeyboardInput {
public:
    // When standard input is no terminal, or its settings can't be read, active_ stays false:
    // poll() then returns 0 and the destructor changes nothing.
    KeyboardInput() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        // Only line buffering and echo are switched off. ISIG is left as it was, so Ctrl-C can
        // still arrive as SIGINT.
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        // With VMIN and VTIME both 0, read() returns at once when no key is waiting, which keeps
        // the status loop from blocking.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~KeyboardInput() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    // The next key pressed, or 0.
    int poll() {
        if (!active_) return 0;
        unsigned char key = 0;
        return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
    }

private:
    termios saved_{};
    bool active_ = false;
};

std::string clock(int64_t frames, int32_t rate) {
    // The rate must not be 0. For example, 3675000 frames at 44100 give 83333 ms, shown as 1:23.3;
    // tenths are cut, not rounded.
    int64_t ms = frames * 1000 / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%01lld", (long long)(ms / 60000), (long long)(ms / 1000 % 60),
                  (long long)(ms / 100 % 10));
    return text;
}

std::string fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without a screen: a status line on standard error (order, row, time /
// duration) while it is a terminal; space and q from standard input while it
// is one.
int runPlain(Playback& playback, size_t files) {
    KeyboardInput keyboard;
    const bool showStatus = isatty(STDERR_FILENO) != 0;
    bool statusShown = false;
    // Set one second back so that the first status line needn't wait for the 100 ms interval.
    auto lastStatus = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    for (;;) {
        switch (keyboard.poll()) {
            case ' ': playback.send(Command::Pause); break;
            case 'q':
            case 'Q': quitRequested = 1; break;
            case 3: quitRequested = SIGINT; break;
            default: break;
        }
        // Taken before the messages are fetched, and acted on after they are printed, so the
        // messages of the last pass still come out.
        const bool stop = quitRequested != 0;
        const Heard heard = playback.look();
        const std::vector<std::string> messages = playback.takeMessages();
        // Clears the status line first, else a message would be printed over its remains.
        if (statusShown && !messages.empty()) std::fprintf(stderr, "\r\x1b[K");
        for (const std::string& line : messages) std::fprintf(stderr, "tramuxm: %s\n", line.c_str());
        if (stop || heard.finished) break;
        const auto now = std::chrono::steady_clock::now();
        // The loop turns about every 5 ms for quick keys, but the status is redrawn at most every
        // 100 ms.
        if (showStatus && heard.track && now - lastStatus >= std::chrono::milliseconds(100)) {
            lastStatus = now;
            const TrackFacts& track = *heard.track;
            const std::string name = files > 1 ? fileName(track.file) + "  " : std::string();
            std::fprintf(stderr, "\r\x1b[K%sorder %3d  row %3d  %s / %s%s", name.c_str(), heard.order, heard.row,
                         clock(heard.frame, track.rate).c_str(), clock(track.totalFrames, track.rate).c_str(),
                         heard.paused ? "  [paused]" : "");
            std::fflush(stderr);
            statusShown = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopping comes before the last takeMessages(), so anything reported while playback stops is
    // printed too.
    playback.stop();
    if (statusShown) std::fprintf(stderr, "\n");
    for (const std::string& line : playback.takeMessages()) std::fprintf(stderr, "tramuxm: %s\n", line.c_str());
    return playback.failed() ? kExitFailure : kExitOk;
}

}  // namespace

int runPlay(const PlayArgs& args) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onQuitSignal);
    std::vector<std::string> problems;
    const std::vector<ModuleInput> inputs = collectInputs(args.files, problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "tramuxm: %s\n", problem.c_str());
    if (inputs.empty()) return kExitFailure;
    std::vector<std::string> shown;
    // Kept in the order of inputs, so a position in shown names the same entry in inputs.
    for (const ModuleInput& input : inputs) shown.push_back(input.shown);
    Playlist list(shown, args.shuffle, args.repeatList, std::random_device{}());
    Playback playback(args.playback, list, inputs);
    playback.start();
    // The screen needs a terminal on both sides, and seeks and mutes, which
    // only the library gives.
    const bool throughPlugin = args.playback.viaPlugin || !args.playback.plugin.empty();
    if (!throughPlugin && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        int status = kExitOk;
        // A false return means the session did not take over; the same playback, already started,
        // then goes on in the plain loop below.
        if (runPlaySession(
                playback, [] { return quitRequested != 0; }, status))
            return statusAfter(status);
    }
    return statusAfter(runPlain(playback, shown.size()));
}

}  // namespace tramuxm_cli
