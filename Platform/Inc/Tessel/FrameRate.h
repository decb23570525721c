#pragma once

namespace Tessel
{

/// A rate in frames (samples) per second.
class FrameRate
{
public:
    constexpr FrameRate() noexcept = default;
    /// A rate of inValue frames per second.
    constexpr explicit FrameRate(double inValue) noexcept : mValue(inValue) {}

    /// Frames per second.
    constexpr double GetValue() const noexcept { return mValue; }

    /// The same rate.
    friend constexpr bool operator==(const FrameRate& inLeft, const FrameRate& inRight) noexcept
    {
        return inLeft.mValue == inRight.mValue;
    }
    /// Different rates.
    friend constexpr bool operator!=(const FrameRate& inLeft, const FrameRate& inRight) noexcept
    {
        return !(inLeft == inRight);
    }

private:
    // Stays zero until a rate is given, so a default-constructed rate must not be used as a
    // divisor.
    double mValue = 0.0;
};

inline constexpr FrameRate kFrameRate_Audio48000{48000.0};
inline constexpr FrameRate kFrameRate_Audio44100{44100.0};
inline constexpr FrameRate kFrameRate_Audio96000{96000.0};

} // namespace Tessel
