#pragma once

#include <vector>

namespace VL::Host
{

// The true peak of planar blocks: the largest |x| of the signal and of its
// values between samples, found by oversampling four times through a
// windowed-sinc interpolator of 32 taps a phase (a Hann window sixteen
// samples to either side; a shorter one reads noise near the Nyquist
// frequency up to a decibel low). Each phase is a short FIR run along the block, which the
// compiler vectorises; the last samples of a block are kept for the next.
class TruePeakMeter
{
public:
    static constexpr unsigned int kTaps = 32;
    static constexpr unsigned int kPhases = 4;

    explicit TruePeakMeter(unsigned int inNumChannels);

    void Add(const float* const* inChannels, unsigned int inNumFrames);
    // Linear, the largest over every channel; 0 before any audio.
    float GetPeak() const;
    float GetPeak(unsigned int inChannel) const { return mPeaks[inChannel]; }

private:
    float mCoefficients[kPhases][kTaps] = {};
    // Per channel: the last kTaps - 1 samples, then room for a block.
    std::vector<std::vector<float>> mHistory;
    std::vector<float> mSums;
    std::vector<float> mPeaks;
};

} // namespace VL::Host
