// Loudness after EBU R128 (ITU-R BS.1770), measured with libebur128 (loaded
// when a meter is first made, so that the tool starts without it):
// integrated loudness, loudness range and true peak of frames fed in turn.
// The loudness range is worked out here from the short-term loudness every
// 100 ms (EBU Tech 3342), as other meters do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <ebur128.h>

#include "cli/module_inputs.h"

namespace tramuxm_cli {

struct Loudness {
    double integrated = 0;  // LUFS; -infinity for silence
    double range = 0;       // LU
    double truePeak = 0;    // dBTP; -infinity for silence
};

struct Ebur128;

class LoudnessMeter {
public:
    // channels: 1 or 2. False from good(), with error() telling why, when
    // libebur128 cannot be loaded or has no memory.
    LoudnessMeter(int channels, int32_t rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    bool good() const { return state_ != nullptr; }
    const std::string& error() const { return error_; }

    // `count` frames of `channels` interleaved floats, full scale 1.0. With
    // stride 2 and one channel, the first float of each pair.
    void add(const float* frames, size_t count, int stride);
    Loudness result() const;

private:
    void feed(const float* frames, size_t count);
    double range() const;

    const Ebur128* ebur_ = nullptr;
    ebur128_state* state_ = nullptr;
    std::string error_;
    int channels_;
    size_t tenth_;             // frames in 100 ms
    size_t intoTenth_ = 0;     // frames fed since the last 100 ms mark
    size_t tenthsFed_ = 0;
    std::vector<double> shortTerm_;  // LUFS every 100 ms, from 3 s on
    float* scratch_ = nullptr;
    size_t scratchSize_ = 0;
};

class FrameSource;

// What a started source gives from where it stands to its end, in blocks of
// `block` frames, `channels` (1 or 2) of each frame measured; progress(done,
// total) after each block. False, with the reason in error, when the meter
// cannot start.
bool measureSource(FrameSource& source, int channels, int32_t rate, int32_t block, Loudness& loudness,
                   std::string& error, const std::function<void(int64_t, int64_t)>& progress = nullptr);

// One pass of the module at `rate` Hz through the library, measured. False
// with the line to show after "tramuxm: ".
bool measureModule(const ModuleInput& module, int32_t rate, Loudness& loudness, std::string& error);

// "-19.9" with one decimal, or "-inf".
std::string loudnessText(double value);
// The factor that takes `measured` to `target` LUFS, lowered so that the true
// peak stays at or below -1 dBTP; 1 for silence.
double normalizingGain(const Loudness& measured, double target);

}  // namespace tramuxm_cli
