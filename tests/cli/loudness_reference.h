// An integrated loudness worked out in the tests on its own, to check the
// tool's figures (which come from libebur128) against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tramuxm_cli_test {

// Integrated loudness after ITU-R BS.1770-4, worked out here on its own: the
// K-weighting filters for the rate, 400 ms blocks every 100 ms, the absolute
// gate at -70 LUFS and the relative one 10 LU below.
inline double integratedLoudness(const std::vector<float>& frames, int channels, double rate) {
    const double pi = 3.14159265358979323846;
    double shelf[5];
    {
        const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(pi * f0 / rate), vh = std::pow(10.0, gain / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416), a0 = 1.0 + k / q + k * k;
        shelf[0] = (vh + vb * k / q + k * k) / a0;
        shelf[1] = 2.0 * (k * k - vh) / a0;
        shelf[2] = (vh - vb * k / q + k * k) / a0;
        shelf[3] = 2.0 * (k * k - 1.0) / a0;
        shelf[4] = (1.0 - k / q + k * k) / a0;
    }
    double highPass[5];
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(pi * f0 / rate), a0 = 1.0 + k / q + k * k;
        highPass[0] = 1.0;
        highPass[1] = -2.0;
        highPass[2] = 1.0;
        highPass[3] = 2.0 * (k * k - 1.0) / a0;
        highPass[4] = (1.0 - k / q + k * k) / a0;
    }
    const size_t count = frames.size() / size_t(channels);
    std::vector<double> squares(count, 0.0);
    for (int c = 0; c < channels; ++c) {
        double s1 = 0, s2 = 0, h1 = 0, h2 = 0;  // the filters' states (direct form II)
        for (size_t i = 0; i < count; ++i) {
            const double x = frames[i * size_t(channels) + size_t(c)];
            const double w = x - shelf[3] * s1 - shelf[4] * s2;
            const double y = shelf[0] * w + shelf[1] * s1 + shelf[2] * s2;
            s2 = s1;
            s1 = w;
            const double v = y - highPass[3] * h1 - highPass[4] * h2;
            const double z = v - 2.0 * h1 + h2;
            h2 = h1;
            h1 = v;
            squares[i] += z * z;
        }
    }
    const size_t block = size_t(std::lround(0.4 * rate));
    const size_t step = size_t(std::lround(0.1 * rate));
    std::vector<double> powers;
    for (size_t at = 0; at + block <= count; at += step) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i) sum += squares[i];
        powers.push_back(sum / double(block));
    }
    auto loudness = [](double power) { return -0.691 + 10.0 * std::log10(power); };
    auto gatedMean = [&](double gate) {
        double sum = 0;
        size_t n = 0;
        for (double p : powers) {
            if (p > 0 && loudness(p) > gate) {
                sum += p;
                ++n;
            }
        }
        return n == 0 ? 0.0 : sum / double(n);
    };
    const double relative = loudness(gatedMean(-70.0)) - 10.0;
    return loudness(gatedMean(std::max(-70.0, relative)));
}

}  // namespace tramuxm_cli_test
