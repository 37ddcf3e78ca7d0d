// Measurements taken from rendered buffers by the component tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace measure {

// Frequency in Hz from the rising zero crossings of a signal, each crossing located by linear
// interpolation between the two samples around it. stride picks one side of interleaved stereo.
inline double frequency(const std::vector<float>& samples, double sampleRate, size_t stride = 1, size_t offset = 0)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = offset + stride; i < samples.size(); i += stride) {
        const double a = samples[i - stride];
        const double b = samples[i];
        if (a < 0.0 && b >= 0.0) {
            const size_t frame = (i - offset) / stride; // exact: i steps by stride from offset
            const double t = static_cast<double>(frame) - 1.0 + (-a) / (b - a);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

inline double rms(const float* samples, size_t count, size_t stride = 1)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i * stride]) * samples[i * stride];
    return std::sqrt(sum / static_cast<double>(count));
}

} // namespace measure
