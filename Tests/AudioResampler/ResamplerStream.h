#pragma once

// Drives a resampler through its calling protocol over a generated stream.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/IAudioResampler.h"

namespace VL::Test
{

// Channel ch, frame t of the stream.
using StreamSignal = std::function<float(unsigned int inChannel, long long inFrame)>;

// Output of converting the stream in blocks of the given output sizes
// (cycled until inTotal frames are made), channel by channel. Each block's
// input also carries the inLookAhead stream frames past m, which the next
// block receives again (4 for the 1:2 converter, 3 for 2:3), and holds at
// least m + 1 frames.
template <class Converter>
std::vector<std::vector<float>> ConvertStream(Converter& ioResampler, unsigned int inChannels,
                                              unsigned int inLookAhead, const StreamSignal& inSignal,
                                              const std::vector<unsigned int>& inBlocks, std::size_t inTotal)
{
    std::vector<std::vector<float>> out(inChannels);
    AudioBuffer input;
    AudioBuffer output;
    long long streamFrame = 0;
    for (std::size_t block = 0; out[0].size() < inTotal; ++block)
    {
        const unsigned int n = inBlocks[block % inBlocks.size()];
        const unsigned int m = ioResampler.GetInputFrameCount(n);
        input.Init(inChannels, m + std::max(inLookAhead, 1u));
        output.Init(inChannels, n);
        for (unsigned int ch = 0; ch < inChannels; ++ch)
        {
            for (unsigned int j = 0; j < m + inLookAhead; ++j)
            {
                input.GetChannel(ch)[j] = inSignal(ch, streamFrame + j);
            }
        }
        streamFrame += m;
        ioResampler.Process(input, output, m, n);
        for (unsigned int ch = 0; ch < inChannels; ++ch)
        {
            out[ch].insert(out[ch].end(), output.GetChannel(ch), output.GetChannel(ch) + n);
        }
    }
    return out;
}

// The same without look-ahead, as the general resamplers take it.
inline std::vector<std::vector<float>> ConvertStream(IAudioResampler& ioResampler, unsigned int inChannels,
                                                     const StreamSignal& inSignal,
                                                     const std::vector<unsigned int>& inBlocks,
                                                     std::size_t inTotal)
{
    return ConvertStream(ioResampler, inChannels, 0, inSignal, inBlocks, inTotal);
}

// Signal-to-noise ratio in dB of inSamples[inFrom, inTo) against the best fit
// of a sine of inCycles cycles per sample (plus an offset): what is left after
// the fit is distortion, aliasing and noise.
inline double SineSnrDb(const std::vector<float>& inSamples, std::size_t inFrom, std::size_t inTo,
                        double inCycles)
{
    // Least squares on the basis sin, cos, 1 (normal equations, 3 x 3).
    double a[3][3] = {};
    double b[3] = {};
    const double w = 2.0 * 3.14159265358979323846 * inCycles;
    for (std::size_t i = inFrom; i < inTo; ++i)
    {
        const double basis[3] = {std::sin(w * i), std::cos(w * i), 1.0};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                a[r][c] += basis[r] * basis[c];
            }
            b[r] += basis[r] * inSamples[i];
        }
    }
    // Gaussian elimination.
    for (int p = 0; p < 3; ++p)
    {
        for (int r = p + 1; r < 3; ++r)
        {
            const double f = a[r][p] / a[p][p];
            for (int c = p; c < 3; ++c)
            {
                a[r][c] -= f * a[p][c];
            }
            b[r] -= f * b[p];
        }
    }
    double x[3];
    for (int r = 2; r >= 0; --r)
    {
        double s = b[r];
        for (int c = r + 1; c < 3; ++c)
        {
            s -= a[r][c] * x[c];
        }
        x[r] = s / a[r][r];
    }
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t i = inFrom; i < inTo; ++i)
    {
        const double fit = x[0] * std::sin(w * i) + x[1] * std::cos(w * i) + x[2];
        signal += fit * fit;
        noise += (inSamples[i] - fit) * (inSamples[i] - fit);
    }
    return 10.0 * std::log10(signal / noise);
}

} // namespace VL::Test
