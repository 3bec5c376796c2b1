/*
 * Runs the interactive loop of a session on the caller's thread. Each turn waits for a key until
 * the next picture is due, turns the key into a change of the screen model or a command to the
 * playback, and, once the frame interval has passed, looks at the playback, updates messages and
 * meters and draws. Messages are shown one at a time but also collected in a log, which is printed
 * only after the terminal has been given back.
 */
#include "cli/play_session.h"

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/play_screen.h"

namespace tramuxm_cli {

namespace {

using Clock = std::chrono::steady_clock;

// At most 30 pictures a second.
constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 30 + 1);
// A message stays in place of the key hints this long.
constexpr auto kMessageTime = std::chrono::seconds(8);
// The meters fall by a factor e in this time (about 29 dB a second).
constexpr double kMeterFallSeconds = 0.3;

// Carries no channel, so the key loop sends Mute itself; it also handles the actions that concern
// only the screen, which leaves Pause for the default.
Command commandOf(Action action) {
    switch (action) {
        case Action::SeekBack: return Command::SeekBack;
        case Action::SeekForward: return Command::SeekForward;
        case Action::GainUp: return Command::GainUp;
        case Action::GainDown: return Command::GainDown;
        case Action::TempoDown: return Command::TempoDown;
        case Action::TempoUp: return Command::TempoUp;
        case Action::PitchDown: return Command::PitchDown;
        case Action::PitchUp: return Command::PitchUp;
        case Action::Mute: return Command::Mute;
        case Action::Next: return Command::Next;
        case Action::Previous: return Command::Previous;
        default: return Command::Pause;
    }
}

}  // namespace

bool runPlaySession(Playback& playback, const std::function<bool()>& quit, int& status) {
    Heard heard = playback.look();
    // The thread publishes a track only once the device has reached its first frames, so this
    // polls until then, or until the list ends without one.
    while (!heard.track && !heard.finished && !quit()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        heard = playback.look();
    }
    if (!heard.track) return false;
    PlayScreen screen;
    if (!screen.open()) return false;

    ScreenModel model;
    std::vector<std::string> log;
    Clock::time_point messageShown;
    // One interval in the past, so the first wait is zero and the first picture comes at once.
    Clock::time_point lastDraw = Clock::now() - kFrameInterval;
    Clock::time_point lastLook = Clock::now();
    bool interrupted = false;
    // A message of the screen's own (about a key) belongs to the module it was about.
    bool messageOfTrack = false;
    while (!quit()) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(lastDraw + kFrameInterval - Clock::now());
        const KeyPress key = screen.readKey(int(std::max<long long>(0, wait.count())));
        if (key.action == Action::Quit) {
            interrupted = key.interrupt;
            break;
        }
        switch (key.action) {
            case Action::None:
            case Action::Resize: break;
            case Action::PatternView: model.patternView = !model.patternView; break;
            case Action::Help: model.help = !model.help; break;
            case Action::CloseHelp: model.help = false; break;
            case Action::Mute:
                // Channels count from 0 here and from 1 in the text: index 7 in a module of 4
                // gives "channel 8: the module has 4 channels".
                if (model.heard.track && key.channel >= model.heard.track->channels) {
                    model.message = "channel " + std::to_string(key.channel + 1) + ": the module has " +
                                    std::to_string(model.heard.track->channels) + " channels";
                    messageShown = Clock::now();
                    messageOfTrack = true;
                    break;
                }
                playback.send(Command::Mute, key.channel);
                break;
            default: playback.send(commandOf(key.action)); break;
        }

        const Clock::time_point now = Clock::now();
        // Keys that come before the picture is due are acted on at once, but share the next
        // picture.
        if (now - lastDraw < kFrameInterval) continue;
        const std::shared_ptr<const TrackFacts> before = model.heard.track;
        // look() resets the peak levels, so call it once per picture or peaks are lost to the
        // meters.
        model.heard = playback.look();
        if (model.heard.finished) break;
        if (messageOfTrack && model.heard.track != before) {
            model.message.clear();
            messageOfTrack = false;
        }
        for (std::string& line : playback.takeMessages()) {
            model.message = line;
            messageShown = now;
            messageOfTrack = false;
            log.push_back(std::move(line));
        }
        if (!model.message.empty() && now - messageShown > kMessageTime) model.message.clear();
        // Each meter shows the loudest of what it heard and its own fall.
        const double seconds = std::chrono::duration<double>(now - lastLook).count();
        // After 1/30 s the factor is exp(-0.111), about 0.89: a meter at 0.50 falls to about 0.45
        // unless a louder level was heard.
        const float fall = float(std::exp(-seconds / kMeterFallSeconds));
        for (size_t c = 0; c < model.meters.size(); ++c) {
            const float fallen = model.heard.track == before ? model.meters[c] * fall : 0.0f;
            model.meters[c] = std::max(model.heard.levels[c], fallen);
        }
        lastLook = now;
        screen.draw(model);
        lastDraw = now;
    }
    screen.close();
    // Joins the thread, so the last messages and the failure flag read below are final.
    playback.stop();
    for (std::string& line : playback.takeMessages()) log.push_back(std::move(line));
    for (const std::string& line : log) std::fprintf(stderr, "tramuxm: %s\n", line.c_str());
    // Ctrl-C read as a key outranks a failure; an end through quit() reports only how playing
    // went.
    status = interrupted ? 128 + SIGINT : playback.failed() ? kExitFailure : kExitOk;
    return true;
}

}  // namespace tramuxm_cli
