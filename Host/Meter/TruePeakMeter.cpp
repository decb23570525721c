#include "Host/Meter/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

#include "Host/Meter/SampleLevels.h"

namespace VL::Host
{

TruePeakMeter::TruePeakMeter(unsigned int inNumChannels)
    : mHistory(inNumChannels, std::vector<float>(kTaps - 1, 0.0f)), mPeaks(inNumChannels, 0.0f)
{
    // Phase p lies p / 4 of a sample after the fifth of the taps' samples.
    constexpr double kHalfWidth = kTaps / 2;
    constexpr double kKaiserBeta = 8.0;
    for (unsigned int p = 1; p < kPhases; ++p)
    {
        double taps[kTaps];
        double sum = 0.0;
        for (unsigned int j = 0; j < kTaps; ++j)
        {
            const double t = static_cast<double>(p) / kPhases - (static_cast<double>(j) - (kHalfWidth - 1.0));
            const double sinc = std::sin(M_PI * t) / (M_PI * t);
            const double r = t / kHalfWidth;
            const double window =
                std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
                std::cyl_bessel_i(0.0, kKaiserBeta);
            taps[j] = sinc * window;
            sum += taps[j];
        }
        // Unit gain at DC: the window alone leaves each phase a little off.
        for (unsigned int j = 0; j < kTaps; ++j)
        {
            mCoefficients[p][j] = static_cast<float>(taps[j] / sum);
        }
    }
}

void TruePeakMeter::Add(const float* const* inChannels, unsigned int inNumFrames)
{
    if (inNumFrames == 0)
    {
        return;
    }
    mSums.resize(std::max<std::size_t>(mSums.size(), inNumFrames));
    for (std::size_t c = 0; c < mHistory.size(); ++c)
    {
        std::vector<float>& samples = mHistory[c];
        samples.resize(kTaps - 1 + inNumFrames);
        std::copy_n(inChannels[c], inNumFrames, samples.begin() + (kTaps - 1));
        float peak = SampleLevels::Peak(inChannels[c], inNumFrames, mPeaks[c]);
        const float* x = samples.data();
        float* sums = mSums.data();
        for (unsigned int p = 1; p < kPhases; ++p)
        {
            std::fill_n(sums, inNumFrames, 0.0f);
            for (unsigned int j = 0; j < kTaps; ++j)
            {
                const float h = mCoefficients[p][j];
                const float* in = x + j;
                for (unsigned int m = 0; m < inNumFrames; ++m)
                {
                    sums[m] += h * in[m];
                }
            }
            peak = SampleLevels::Peak(sums, inNumFrames, peak);
        }
        mPeaks[c] = peak;
        std::copy(samples.end() - (kTaps - 1), samples.end(), samples.begin());
        samples.resize(kTaps - 1);
    }
}

float TruePeakMeter::GetPeak() const
{
    float peak = 0.0f;
    for (const float channel : mPeaks)
    {
        peak = std::max(peak, channel);
    }
    return peak;
}

} // namespace VL::Host
