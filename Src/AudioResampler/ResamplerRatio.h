#pragma once

// Ratio and request arithmetic shared by the general resamplers.

#include <algorithm>
#include <cmath>

#include "VorelTypes.h"

namespace VL::Detail
{

// r = source / destination in double, rounded to float and widened back.
inline double SinglePrecisionRatio(const FrameRate& inSource, const FrameRate& inDestination) noexcept
{
    return static_cast<double>(static_cast<float>(inSource.GetValue() / inDestination.GetValue()));
}

// A sample rate the resamplers work with: positive and finite. Init with any
// other rate reports it and leaves the resampler silent.
inline bool IsUsableRate(const FrameRate& inRate) noexcept
{
    const double value = inRate.GetValue();
    return value > 0.0 && std::isfinite(value);
}

// Clamps a non-negative count to the 32-bit result; negatives give 0.
inline unsigned int ToFrameCount(double inValue) noexcept
{
    if (!(inValue > 0.0))
    {
        return 0;
    }
    if (inValue >= 4294967295.0)
    {
        return 4294967295u;
    }
    return static_cast<unsigned int>(inValue);
}

// ceil((n - position - d) / ratio), computed as floor then raised while short.
inline unsigned int OutputFramesFor(unsigned int inInputFrames, double inPosition, double inReach,
                                    double inRatio) noexcept
{
    const double x = static_cast<double>(inInputFrames) - inPosition - inReach;
    double q = std::floor(x / inRatio);
    while (inRatio * q < x)
    {
        q += 1.0;
    }
    return ToFrameCount(q);
}

// floor((n - 1) x ratio + position + e); no output needs no input (n - 1
// would wrap to a request of about 2^32 frames).
inline unsigned int InputFramesFor(unsigned int inOutputFrames, double inPosition, double inExtent,
                                   double inRatio) noexcept
{
    if (inOutputFrames == 0)
    {
        return 0;
    }
    const unsigned int last = inOutputFrames - 1u;
    return ToFrameCount(std::floor(static_cast<double>(last) * inRatio + inPosition + inExtent));
}

// Input frames a silent resampler asks for: floor(source x n / destination),
// at least 1 and at most 2048 (NaN asks for the least).
inline unsigned int SilentInputFrames(const FrameRate& inSource, const FrameRate& inDestination,
                                      unsigned int inOutputFrames) noexcept
{
    const double frames = std::floor(inSource.GetValue() * inOutputFrames / inDestination.GetValue());
    return frames >= 1.0 ? static_cast<unsigned int>(std::min(frames, 2048.0)) : 1u;
}

} // namespace VL::Detail
