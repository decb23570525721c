/*
 * Passes the same blocks to a loudness and a true-peak measurement, which keep their own state, so
 * both cover the same frames.
 */
#include "Host/Meter/LoudnessMeter.h"

#include <cmath>

namespace VL::Host
{

LoudnessMeter::LoudnessMeter(unsigned int inNumChannels, double inSampleRate, int64_t inExpectedFrames)
    : mLoudness(inNumChannels, inSampleRate, inExpectedFrames), mTruePeak(inNumChannels)
{
}

void LoudnessMeter::Add(const float* const* inChannels, unsigned int inNumFrames)
{
    if (inNumFrames == 0)
    {
        return;
    }
    mLoudness.Add(inChannels, inNumFrames);
    mTruePeak.Add(inChannels, inNumFrames);
}

std::optional<double> LoudnessMeter::GetTruePeakDb() const
{
    const double peak = mTruePeak.GetPeak();
    if (peak <= 0.0)
    {
        return std::nullopt;
    }
    // Amplitude to decibels: a peak of 0.5 gives about -6.02, 1.0 gives 0.
    return 20.0 * std::log10(peak);
}

} // namespace VL::Host
