// The keys of play's screen, a line each as the screen's help and play
// --help show them.
#pragma once

namespace tramuxm_cli {

inline constexpr const char* kPlayKeys[] = {
    "space        pause / resume",
    "left, right  seek 5 s back / forward",
    "up, down     gain +1 / -1 dB (also + and -)",
    "[, ]         tempo 5 % slower / faster",
    "{, }         pitch a semitone down / up",
    "1 .. 9, 0    mute / unmute channel 1 .. 10",
    "n, p         next / previous module",
    "v            pattern view on / off",
    "h, ?         these keys on / off",
    "q, Ctrl-C    quit",
};

}  // namespace tramuxm_cli
