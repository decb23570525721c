#pragma once

#include <vector>

namespace VL::Detail
{
enum class SimdKernel; // Src/SimdKernel.h
}

namespace VL::Host
{

// The true peak of planar blocks: the largest |x| of the signal and of its
// values between samples, found by oversampling four times through a
// windowed-sinc interpolator of 32 taps a phase (a Kaiser window, beta 8,
// sixteen samples to either side, each phase scaled to unit gain at DC; a
// shorter one reads noise near the Nyquist frequency up to a decibel low).
// The three phases between samples are summed 24 (AVX2) or 16 (SSE2) outputs
// at a time in vector registers, lane by lane as the scalar twin sums, so
// that every kernel finds the same peak; the kernel is chosen once, at
// construction. The last samples of a block are kept for the next.
// Stretches of kChunkFrames whose samples are too quiet to pass the peak
// already found, whatever lies between them, are not oversampled: the peak
// is the same to the bit as with every stretch oversampled.
class TruePeakMeter
{
public:
    static constexpr unsigned int kTaps = 32;
    static constexpr unsigned int kPhases = 4;
    // A multiple of both kernels' steps, and no shorter than the taps' reach.
    static constexpr unsigned int kChunkFrames = 48;
    using Coefficients = float[kPhases][kTaps];
    // The larger of inPeak and |y| for inCount outputs of every phase p >= 1,
    // y[m] = h[p][0] x[m] + ... + h[p][kTaps - 1] x[m + kTaps - 1], each sum
    // formed from 0 in the order of the taps; NaN is passed over.
    using Kernel = float (*)(const Coefficients& inH, const float* inX, unsigned int inCount, float inPeak);

    // On the fastest kernel the processor runs, or on inKernel (the scalar
    // one where inKernel cannot run).
    explicit TruePeakMeter(unsigned int inNumChannels);
    TruePeakMeter(unsigned int inNumChannels, Detail::SimdKernel inKernel);

    void Add(const float* const* inChannels, unsigned int inNumFrames);
    // Linear, the largest over every channel; 0 before any audio. The
    // programme is taken to end here: the values between its last samples
    // and the silence after them count.
    float GetPeak() const;
    float GetPeak(unsigned int inChannel) const;
    // Tap j of phase p (1 to kPhases - 1). The values between samples are,
    // for every sample n of a channel s (zeros before its first and after
    // its last, n running on until the last sample has left the taps),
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

    Kernel mKernel;
    Coefficients mCoefficients = {};
    // The largest sum of |h| of a phase, times kRoundingMargin: no value
    // between samples is larger than this times the largest |x| under the
    // taps.
    double mGainBound = 0.0;
    // Per channel: the last kTaps - 1 samples, then room for a stretch
    // (the first of a block is oversampled from there; the others straight
    // from the block); and the largest |x| of those samples.
    std::vector<std::vector<float>> mHistory;
    std::vector<float> mHistoryPeaks;
    std::vector<float> mPeaks;
};

} // namespace VL::Host
