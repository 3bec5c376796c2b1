// The files that one render writes: the mix and, with --stems, one file per
// channel, all fed in the same pass. --trim leaves out the frames that are
// silent in every one of them at the end (and at the start), so the files
// stay aligned frame for frame. A stem whose channel never sounds is not
// kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/output_writer.h"

namespace tramuxm_cli {

// The path with `tag` (such as ".01") before its extension, or at its end
// when its file name has none.
std::string taggedPath(const std::string& path, const std::string& tag);

// The path of channel `channel`'s stem (from 1) beside the mix: OUT.01.EXT.
std::string stemPath(const std::string& mixPath, int channel);

class OutputSet {
public:
    // Opens the mix and a stem for each target in stems (channel c + 1 at
    // stems[c]). False with the reason and the path it concerns; nothing is
    // left written.
    bool open(const OutputTarget& mix, const std::vector<OutputTarget>& stems, Trim trim, std::string& error,
              std::string& path);

    // `count` frames of the mix (left first when leftFirst, else the
    // plug-in's order) and of each stem (left first; stems[c] for channel
    // c + 1). With clear set, the mix's floats are zeroed once taken (always
    // when nothing is trimmed; else the caller zeroes them).
    bool write(float* mix, const std::vector<const float*>& stems, size_t count, bool leftFirst, bool clear,
               std::string& error, std::string& path);

    // Completes the files. The stems of channels that never sounded are not
    // kept: their numbers (from 1) go to silentStems.
    bool commit(std::vector<int>& silentStems, std::string& error, std::string& path);

    // The files given their final names by commit(), the mix first.
    const std::vector<std::string>& published() const { return published_; }

    // True when write() clears the mix itself (nothing is trimmed).
    bool clearsMix() const { return trim_ == Trim::None; }
    // The mix's writer when it is all there is, stereo and untrimmed (for
    // frames written in place); else null.
    AudioWriter* plainMix() {
        return stems_.empty() && trim_ == Trim::None && mixTarget_.channels == 2 ? mix_.get() : nullptr;
    }
    // Each file's path and clipping, the mix first (the silent stems left out).
    std::vector<std::pair<std::string, Clipping>> clipping() const;

private:
    bool writeRun(float* mix, const std::vector<const float*>& stems, size_t offset, size_t count, bool leftFirst,
                  bool clear, std::string& error, std::string& path);
    bool writeSilence(size_t count, std::string& error, std::string& path);

    std::unique_ptr<AudioWriter> mix_;
    OutputTarget mixTarget_;
    std::vector<std::unique_ptr<AudioWriter>> stems_;
    std::vector<OutputTarget> stemTargets_;
    std::vector<bool> stemSounded_;
    Trim trim_ = Trim::None;
    bool started_ = false;       // a frame that sounds was written
    size_t pendingSilence_ = 0;  // silent frames not yet written (they may be the end)
    std::vector<float> zeros_;
    std::vector<uint8_t> bytes_;       // a block converted to judge its silence
    std::vector<uint8_t> silent_;      // 1 for each frame of the block silent in every file judged
    std::vector<uint8_t> stemSilent_;  // 1 for each frame silent in one stem
    std::vector<std::string> published_;
};

}  // namespace tramuxm_cli
