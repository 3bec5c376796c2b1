// The frames an audio device got (SDL's disk driver writes them to a file),
// compared with the frames that render writes: the driver adds silence before
// and after, and a seek, a mute or a change of module cuts from one run of
// rendered frames to another.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tramuxm_cli_test {

using Frames = std::vector<float>;  // interleaved left, right

// Standard error of tramuxm less the lines that SDL's disk driver prints.
inline std::string withoutDriverLines(const std::string& errors) {
    std::string kept;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CRITICAL: ", 0) != 0) kept += line + "\n";
    }
    return kept;
}
// True when tramuxm could not open the audio device.
inline bool noAudioDevice(const std::string& errors) {
    return errors.find("tramuxm: cannot start audio") != std::string::npos ||
           errors.find("tramuxm: cannot open the audio device") != std::string::npos;
}

inline size_t frameCount(const Frames& frames) { return frames.size() / 2; }
inline bool sameFrame(const Frames& a, size_t i, const Frames& b, size_t j) {
    return a[2 * i] == b[2 * j] && a[2 * i + 1] == b[2 * j + 1];
}
// The first frame that is not silent.
inline size_t firstSoundFrame(const Frames& frames) {
    size_t i = 0;
    while (i < frameCount(frames) && frames[2 * i] == 0.0f && frames[2 * i + 1] == 0.0f) ++i;
    return i;
}
// Frames from the end that are silent.
inline size_t trailingSilence(const Frames& frames) {
    size_t n = 0;
    while (n < frameCount(frames) && frames[frames.size() - 2 * n - 1] == 0.0f &&
           frames[frames.size() - 2 * n - 2] == 0.0f)
        ++n;
    return n;
}

// A stretch of the device's frames: frames of `source` from where the
// stretch before ended plus `jump` (a seek), or from the source's start
// (`fromStart`: a change of module).
struct Stretch {
    const Frames* source;
    long jump = 0;
    bool fromStart = false;
};

// True when the device's frames, past the silence the driver adds before and
// after, are the stretches one after the other, each at least one frame
// long. A stretch runs as long as its frames match; where the two sides of a
// cut happen to agree, the cut is taken late, which the next stretch allows.
inline bool playedAsStretches(const Frames& device, const std::vector<Stretch>& stretches, std::string& why) {
    if (firstSoundFrame(device) < firstSoundFrame(*stretches[0].source)) {
        why = "the device's sound starts too early";
        return false;
    }
    const size_t lead = firstSoundFrame(device) - firstSoundFrame(*stretches[0].source);
    const size_t end = frameCount(device) - trailingSilence(device);
    size_t at = lead;
    long from = 0;
    for (size_t s = 0; s < stretches.size(); ++s) {
        const Frames& source = *stretches[s].source;
        if (s == 0) {
            from = 0;
        } else if (stretches[s].fromStart) {
            // A late cut: the new module's frames then start a little in.
            long start = 0;
            while (start < 4096 &&
                   !(size_t(start) < frameCount(source) && sameFrame(device, at, source, size_t(start))))
                ++start;
            from = start;
        } else {
            from += stretches[s].jump;
        }
        if (from < 0 || size_t(from) >= frameCount(source) || !sameFrame(device, at, source, size_t(from))) {
            why = "stretch " + std::to_string(s) + " does not start at device frame " + std::to_string(at - lead);
            return false;
        }
        const size_t begin = at;
        while (at < end && size_t(from) < frameCount(source) && sameFrame(device, at, source, size_t(from))) {
            ++at;
            ++from;
        }
        why += "stretch " + std::to_string(s) + ": device frames " + std::to_string(begin - lead) + ".." +
               std::to_string(at - lead) + "; ";
    }
    if (at != end) {
        why += "device frames from " + std::to_string(at - lead) + " match none";
        return false;
    }
    return true;
}

}  // namespace tramuxm_cli_test
