// The screen of tramuxm play on a terminal, drawn with ncurses: a header
// with the module's facts, a progress bar, a level meter per channel and the
// pattern around the row that plays. It fits itself to the terminal's size:
// when rows run short the pattern view goes first, then the meters. It also
// reads the keys and says what each one asks for.
#pragma once

#include <array>
#include <string>

#include "cli/playback.h"

namespace tramuxm_cli {

// What the screen shows.
struct ScreenModel {
    Heard heard;
    std::array<float, kMaxChannels> meters{};  // each channel's level, decaying, 0..1
    std::string message;                       // a line to show in place of the key hints
    bool patternView = true;
    bool help = false;
};

enum class Action {
    None,
    Pause,
    SeekBack,
    SeekForward,
    GainUp,
    GainDown,
    TempoDown,
    TempoUp,
    PitchDown,
    PitchUp,
    Mute,
    Next,
    Previous,
    PatternView,
    Help,
    CloseHelp,
    Quit,
    Resize,
};

struct KeyPress {
    Action action = Action::None;
    int channel = 0;         // for Mute: 0..9
    bool interrupt = false;  // Quit by Ctrl-C read as a key
};

class PlayScreen {
public:
    PlayScreen() = default;
    ~PlayScreen() { close(); }
    PlayScreen(const PlayScreen&) = delete;
    PlayScreen& operator=(const PlayScreen&) = delete;

    // Takes the terminal over. False (and the terminal untouched) when it
    // cannot draw a screen (an unknown or dumb terminal).
    bool open();
    // Gives the terminal back as it was. Also done on a fatal signal.
    void close();

    // Waits up to timeoutMs for a key.
    KeyPress readKey(int timeoutMs);
    void draw(const ScreenModel& model);

private:
    void* screen_ = nullptr;  // the curses SCREEN
};

// The text of a pattern cell, as a tracker shows it: "C-4 01 40 A0F",
// "=== .. .. ..." for a key off, "... .. .. ..." for an empty cell.
std::string noteText(int note);
std::string instrumentText(int instrument);
std::string volumeText(int volume);
std::string effectText(int effect, int parameter);

}  // namespace tramuxm_cli
