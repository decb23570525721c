#pragma once

#include <vector>

namespace VL::Host
{

// The true peak of planar blocks: the largest |x| of the signal and of its
// values between samples, found by oversampling four times through a
// windowed-sinc interpolator of 32 taps a phase (a Kaiser window, beta 8,
// sixteen samples to either side, each phase scaled to unit gain at DC; a
// shorter one reads noise near the Nyquist frequency up to a decibel low).
// The three phases between samples are summed sixteen outputs at a time in
// vector registers; the last samples of a block are kept for the next.
// Stretches of kChunkFrames whose samples are too quiet to pass the peak
// already found, whatever lies between them, are not oversampled: the peak
// is the same to the bit as with every stretch oversampled.
class TruePeakMeter
{
public:
    static constexpr unsigned int kTaps = 32;
    static constexpr unsigned int kPhases = 4;
    static constexpr unsigned int kChunkFrames = 64;

    explicit TruePeakMeter(unsigned int inNumChannels);

    void Add(const float* const* inChannels, unsigned int inNumFrames);
    // Linear, the largest over every channel; 0 before any audio.
    float GetPeak() const;
    float GetPeak(unsigned int inChannel) const { return mPeaks[inChannel]; }
    // Tap j of phase p (1 to kPhases - 1). The values between samples are,
    // for every sample n of a channel s (zeros before its first),
    // h[p][0] s[n - kTaps + 1] + ... + h[p][kTaps - 1] s[n], summed in float
    // from 0 in this order.
    float GetCoefficient(unsigned int inPhase, unsigned int inTap) const
    {
        return mCoefficients[inPhase][inTap];
    }

private:
    // A float sum of kTaps products is within kTaps roundings of the exact
    // sum, which is far inside this margin.
    static constexpr double kRoundingMargin = 1.0 + 1e-4;

    float mCoefficients[kPhases][kTaps] = {};
    // The largest sum of |h| of a phase, times kRoundingMargin: no value
    // between samples is larger than this times the largest |x| under the
    // taps.
    double mGainBound = 0.0;
    // Per channel: the last kTaps - 1 samples, then room for a block.
    std::vector<std::vector<float>> mHistory;
    std::vector<float> mPeaks;
};

} // namespace VL::Host
