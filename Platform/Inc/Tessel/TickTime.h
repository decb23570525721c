#pragma once

#include <cstdint>

#include "Tessel/FrameRate.h"
#include "Qel/PlatformExport.h"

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
    static constexpr int64_t kTicksPerSecond = 705600000;

    constexpr TickTime() noexcept = default;
    TickTime(long long inFrames, const FrameRate& inRate);

    static constexpr TickTime FromTicks(int64_t inTicks) noexcept
    {
        TickTime time;
        time.mTicks = inTicks;
        return time;
    }
    /// Rounded to the nearest tick.
    static TickTime FromSeconds(double inSeconds);

    constexpr int64_t GetTicks() const noexcept { return mTicks; }
    double ToSeconds() const noexcept;

    /// Frames of inRate before this time, rounded down.
    int32_t ToFrame32(const FrameRate& inRate) const;
    int64_t ToFrame64(const FrameRate& inRate) const;
    /// The time of the frame boundary at or before this time.
    TickTime AlignToFrame(const FrameRate& inRate) const;
    /// Adds the span of inFrames frames of inRate.
    TickTime& AddFrames(long long inFrames, const FrameRate& inRate);

    constexpr TickTime operator+(const TickTime& inOther) const noexcept
    {
        return FromTicks(mTicks + inOther.mTicks);
    }
    constexpr TickTime operator-(const TickTime& inOther) const noexcept
    {
        return FromTicks(mTicks - inOther.mTicks);
    }
    constexpr TickTime operator-() const noexcept { return FromTicks(-mTicks); }
    constexpr TickTime& operator+=(const TickTime& inOther) noexcept
    {
        mTicks += inOther.mTicks;
        return *this;
    }
    constexpr TickTime& operator-=(const TickTime& inOther) noexcept
    {
        mTicks -= inOther.mTicks;
        return *this;
    }
    /// Scaled and rounded to the nearest tick.
    TickTime operator*(double inFactor) const;
    TickTime& operator*=(double inFactor);
    /// The ratio of two times.
    double operator/(const TickTime& inOther) const noexcept;

    friend constexpr bool operator==(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks == b.mTicks;
    }
    friend constexpr bool operator!=(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks != b.mTicks;
    }
    friend constexpr bool operator<(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks < b.mTicks;
    }
    friend constexpr bool operator<=(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks <= b.mTicks;
    }
    friend constexpr bool operator>(const TickTime& a, const TickTime& b) noexcept
    {
        return a.mTicks > b.mTicks;
    }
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
