#include "cli/loudness.h"

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tramuxm_cli {

namespace {

constexpr double kHighestTruePeak = -1.0;  // dBTP after --normalize

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int32_t rate) : channels_(channels) {
    state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
    std::free(scratch_);
}

void LoudnessMeter::add(const float* frames, size_t count, int stride) {
    if (state_ == nullptr || count == 0) return;
    if (stride == channels_) {
        ebur128_add_frames_float(state_, frames, count);
        return;
    }
    if (scratchSize_ < count * size_t(channels_)) {
        std::free(scratch_);
        scratchSize_ = count * size_t(channels_);
        scratch_ = static_cast<float*>(std::malloc(scratchSize_ * sizeof(float)));
        if (scratch_ == nullptr) {
            scratchSize_ = 0;
            return;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels_; ++c) scratch_[i * size_t(channels_) + size_t(c)] = frames[i * size_t(stride) + size_t(c)];
    }
    ebur128_add_frames_float(state_, scratch_, count);
}

Loudness LoudnessMeter::result() const {
    Loudness loudness;
    const double silence = -std::numeric_limits<double>::infinity();
    loudness.integrated = silence;
    loudness.truePeak = silence;
    if (state_ == nullptr) return loudness;
    double value = 0;
    if (ebur128_loudness_global(state_, &value) == EBUR128_SUCCESS) loudness.integrated = value;
    if (ebur128_loudness_range(state_, &value) == EBUR128_SUCCESS) loudness.range = value;
    double peak = 0;
    for (int c = 0; c < channels_; ++c) {
        if (ebur128_true_peak(state_, unsigned(c), &value) == EBUR128_SUCCESS && value > peak) peak = value;
    }
    if (peak > 0) loudness.truePeak = 20.0 * std::log10(peak);
    return loudness;
}

std::string loudnessText(double value) {
    if (!std::isfinite(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

double normalizingGain(const Loudness& measured, double target) {
    if (!std::isfinite(measured.integrated) || !std::isfinite(measured.truePeak)) return 1.0;
    double db = target - measured.integrated;
    if (measured.truePeak + db > kHighestTruePeak) db = kHighestTruePeak - measured.truePeak;
    return std::pow(10.0, db / 20.0);
}

}  // namespace tramuxm_cli
