/*
 * Measures the loudness of float frames with libebur128, whose functions are looked up at run
 * time, and turns the figures into text or a gain. Frames enter a LoudnessMeter through add, which
 * brings them to the meter's channel count, and feed, which also collects the short-term values
 * that range needs; result then reads everything out. measureSource pulls a started source through
 * a meter, and measureModule creates and starts such a source first. A meter that could not be set
 * up ignores frames and reports silence, so good() has to be asked before its figures are used.
 */
#include "cli/loudness.h"

#include "cli/frame_source.h"
#include "cli/shared_library.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tramuxm_cli {

// The libebur128 functions the meter uses.
struct Ebur128 {
    // decltype takes the function types from the header without linking to the library, so a
    // changed signature there shows up when compiling.
    decltype(&ebur128_init) init;
    decltype(&ebur128_destroy) destroy;
    decltype(&ebur128_add_frames_float) addFramesFloat;
    decltype(&ebur128_loudness_shortterm) loudnessShortterm;
    decltype(&ebur128_loudness_global) loudnessGlobal;
    decltype(&ebur128_true_peak) truePeak;
};

namespace {

constexpr double kHighestTruePeak = -1.0;  // dBTP after --normalize

const Ebur128* loadEbur128(std::string& error) {
    return loadFunctionsOnce<Ebur128>("libebur128.so.1", "libebur128", [](SharedLibrary& library, Ebur128& api) {
        library.find(api.init, "ebur128_init");
        library.find(api.destroy, "ebur128_destroy");
        library.find(api.addFramesFloat, "ebur128_add_frames_float");
        library.find(api.loudnessShortterm, "ebur128_loudness_shortterm");
        library.find(api.loudnessGlobal, "ebur128_loudness_global");
        library.find(api.truePeak, "ebur128_true_peak");
    }, error);
}

}  // namespace

// A tenth is 4410 frames at 44100 Hz. The rate must be at least 10, since feed could not advance
// with a tenth of 0 frames.
LoudnessMeter::LoudnessMeter(int channels, int32_t rate) : channels_(channels), tenth_(size_t(rate) / 10) {
    ebur_ = loadEbur128(error_);
    if (ebur_ == nullptr) return;
    state_ = ebur_->init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                        EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
    if (state_ == nullptr) error_ = "out of memory";
}

void LoudnessMeter::feed(const float* frames, size_t count) {
    // Cut at every 100 ms mark, where the short-term loudness (of the last
    // 3 s) is taken.
    while (count > 0) {
        // Never goes past the next mark. With tenths of 4410 frames and blocks of 1024, the fifth
        // block is split into 314 frames up to the mark and 710 after it.
        const size_t take = std::min(count, tenth_ - intoTenth_);
        ebur_->addFramesFloat(state_, frames, take);
        frames += take * size_t(channels_);
        count -= take;
        intoTenth_ += take;
        if (intoTenth_ == tenth_) {
            intoTenth_ = 0;
            double value = 0;
            // The count goes up on each mark, but values are taken from the 30th on, when the 3 s
            // window is full for the first time.
            if (++tenthsFed_ >= 30 && ebur_->loudnessShortterm(state_, &value) == EBUR128_SUCCESS) {
                shortTerm_.push_back(value);
            }
        }
    }
}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur_->destroy(&state_);
    std::free(scratch_);
}

void LoudnessMeter::add(const float* frames, size_t count, int stride) {
    if (state_ == nullptr || count == 0) return;
    if (stride == channels_) {
        feed(frames, count);
        return;
    }
    // The buffer only grows and is reused by later calls. Its old contents are not needed, so it
    // is freed before the new one is allocated.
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
        // Keeps the first channels_ floats of each group of stride: with stride 2 and one channel
        // these are frames[0], frames[2], frames[4].
        for (int c = 0; c < channels_; ++c) scratch_[i * size_t(channels_) + size_t(c)] = frames[i * size_t(stride) + size_t(c)];
    }
    feed(scratch_, count);
}

double LoudnessMeter::range() const {
    // The short-term values above -70 LUFS and above 20 LU below their
    // (power) mean; the range from their 10th to their 95th percentile.
    std::vector<double> gated;
    double power = 0;
    for (double value : shortTerm_) {
        if (value > -70.0) {
            gated.push_back(value);
            // The mean is taken of powers, not of decibels: -20 and -30 LUFS give 0.01 and 0.001,
            // whose mean is -22.6 LUFS, so the second gate lies at -42.6.
            power += std::pow(10.0, value / 10.0);
        }
    }
    if (gated.empty()) return 0.0;
    const double relative = 10.0 * std::log10(power / double(gated.size())) - 20.0;
    std::vector<double> kept;
    for (double value : gated) {
        if (value > relative) kept.push_back(value);
    }
    if (kept.empty()) return 0.0;
    std::sort(kept.begin(), kept.end());
    auto percentile = [&](double p) {
        const double at = p * double(kept.size() - 1);
        // Takes the nearest value without interpolating: of 21 values, those at index 19 and 2. A
        // single value gives a range of 0.
        return kept[size_t(std::lround(at))];
    };
    return percentile(0.95) - percentile(0.10);
}

Loudness LoudnessMeter::result() const {
    Loudness loudness;
    const double silence = -std::numeric_limits<double>::infinity();
    loudness.integrated = silence;
    loudness.truePeak = silence;
    if (state_ == nullptr) return loudness;
    double value = 0;
    if (ebur_->loudnessGlobal(state_, &value) == EBUR128_SUCCESS) loudness.integrated = value;
    loudness.range = range();
    double peak = 0;
    for (int c = 0; c < channels_; ++c) {
        // Peaks are linear here, with 1.0 as full scale, and the louder channel counts. A peak of
        // 0.5 becomes about -6.0 dBTP; one of 0 stays at -infinity.
        if (ebur_->truePeak(state_, unsigned(c), &value) == EBUR128_SUCCESS && value > peak) peak = value;
    }
    if (peak > 0) loudness.truePeak = 20.0 * std::log10(peak);
    return loudness;
}

bool measureSource(FrameSource& source, int channels, int32_t rate, int32_t block, Loudness& loudness,
                   std::string& error, const std::function<void(int64_t, int64_t)>& progress) {
    LoudnessMeter meter(channels, rate);
    if (!meter.good()) {
        error = meter.error();
        return false;
    }
    const int64_t total = source.totalFrames();
    for (int64_t done = 0; done < total;) {
        // The last block may be shorter: 10000 frames in blocks of 4096 are read as 4096, 4096 and
        // 1808.
        const int32_t count = int32_t(std::min<int64_t>(block, total - done));
        // The stride is 2 whatever the channel count, because next() gives two floats a frame.
        meter.add(source.next(count), size_t(count), 2);
        done += count;
        if (progress) progress(done, total);
    }
    loudness = meter.result();
    return true;
}

bool measureModule(const ModuleInput& module, int32_t rate, Loudness& loudness, std::string& error) {
    PlaybackArgs playback;
    playback.rate = rate;
    std::unique_ptr<FrameSource> source = FrameSource::create(playback);
    // The source was created with this same block size, and next() gives no more than that at a
    // time. If start fails, nothing is measured and its error stands.
    return source->start(module, error) && measureSource(*source, 2, rate, playback.block, loudness, error);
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
    // The peak limit wins over the target: at -20 LUFS with a peak of -3 dBTP, a target of -14
    // asks for 6 dB, but only 2 dB fit below -1, so the factor is about 1.26.
    if (measured.truePeak + db > kHighestTruePeak) db = kHighestTruePeak - measured.truePeak;
    return std::pow(10.0, db / 20.0);
}

}  // namespace tramuxm_cli
