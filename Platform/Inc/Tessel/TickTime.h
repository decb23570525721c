#pragma once

#include <cstdint>

#include "Qel/PlatformExport.h"
#include "Tessel/FrameRate.h"

namespace Tessel
{

/// A point or span of time: a signed 64-bit count of ticks. Every common audio
/// rate divides kTicksPerSecond, so frame conversions at those rates are exact.
/// Frames to ticks rounds up, ticks to frames rounds down, both computed
/// exactly; so n frames to a time and back is n at every rate below the tick
/// rate, including rates that do not divide it.
class VOREL_PLATFORM_API TickTime
{
public:
    /// Ticks per second; every common audio rate divides it.
    static constexpr int64_t kTicksPerSecond = 705600000;

    constexpr TickTime() noexcept = default;
    /// The time of frame inFrames at inRate (rounded up to a tick).
    TickTime(long long inFrames, const FrameRate& inRate);

    /// The time of inTicks ticks.
    static constexpr TickTime FromTicks(int64_t inTicks) noexcept
    {
        TickTime time;
        time.mTicks = inTicks;
        return time;
    }
    /// Rounded to the nearest tick.
    static TickTime FromSeconds(double inSeconds);

    /// Ticks.
    constexpr int64_t GetTicks() const noexcept { return mTicks; }
    /// Seconds.
    double ToSeconds() const noexcept;

    /// Frames of inRate before this time, rounded down.
    int32_t ToFrame32(const FrameRate& inRate) const;
    /// The frame at inRate this time falls in (rounded down).
    int64_t ToFrame64(const FrameRate& inRate) const;
    /// The time of the frame boundary at or before this time.
    TickTime AlignToFrame(const FrameRate& inRate) const;
    /// Adds the span of inFrames frames of inRate.
    TickTime& AddFrames(long long inFrames, const FrameRate& inRate);

    /// Sum.
    constexpr TickTime operator+(const TickTime& inOther) const noexcept
    {
        return FromTicks(mTicks + inOther.mTicks);
    }
    /// Difference.
    constexpr TickTime operator-(const TickTime& inOther) const noexcept
    {
        return FromTicks(mTicks - inOther.mTicks);
    }
    /// Negation.
    constexpr TickTime operator-() const noexcept { return FromTicks(-mTicks); }
    /// Adds inOther.
    constexpr TickTime& operator+=(const TickTime& inOther) noexcept
    {
        mTicks += inOther.mTicks;
        return *this;
    }
    /// Subtracts inOther.
    constexpr TickTime& operator-=(const TickTime& inOther) noexcept
    {
        mTicks -= inOther.mTicks;
        return *this;
    }
    /// Scaled and rounded to the nearest tick.
    TickTime operator*(double inFactor) const;
    /// Scales by inFactor (rounded to a tick).
    TickTime& operator*=(double inFactor);
    /// The ratio of two times.
    double operator/(const TickTime& inOther) const noexcept;

    /// Same ticks.
    friend constexpr bool operator==(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks == b.mTicks;
    }
    /// Different ticks.
    friend constexpr bool operator!=(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks != b.mTicks;
    }
    /// Earlier.
    friend constexpr bool operator<(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks < b.mTicks;
    }
    /// Not later.
    friend constexpr bool operator<=(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks <= b.mTicks;
    }
    /// Later.
    friend constexpr bool operator>(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks > b.mTicks;
    }
    /// Not earlier.
    friend constexpr bool operator>=(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks >= b.mTicks;
    }

private:
    int64_t mTicks = 0;
};

/// Far enough inside the 64-bit range that adding a span cannot overflow.
inline constexpr TickTime kTime_Zero = TickTime::FromTicks(0);
inline constexpr TickTime kTime_Min = TickTime::FromTicks(-(int64_t(1) << 62));
inline constexpr TickTime kTime_Max = TickTime::FromTicks(int64_t(1) << 62);

} // namespace Tessel
