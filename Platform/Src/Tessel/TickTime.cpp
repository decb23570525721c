#include "Tessel/TickTime.h"

#include <cmath>

namespace Tessel
{

namespace
{
using Int128 = __int128;

// A rate as an exact fraction inNumerator / inDenominator with a power-of-two
// denominator: every finite double is one.
struct ExactRate
{
    Int128 mNumerator = 0;
    Int128 mDenominator = 1;
};

ExactRate MakeExactRate(const FrameRate& inRate)
{
    ExactRate rate;
    double value = inRate.GetValue();
    // Rates at or above 2^62 frames per second are no media rate; keeping
    // them out bounds every product below inside 128 bits.
    if (!(value > 0.0) || !(value < 0x1p62))
    {
        return rate;
    }
    // Scale by two until integral; at most 1074 steps for denormals, but the
    // denominator must stay inside 128 bits, so stop at 2^60.
    int shift = 0;
    while (value != std::floor(value) && shift < 60)
    {
        value *= 2.0;
        ++shift;
    }
    rate.mNumerator = static_cast<Int128>(std::floor(value));
    rate.mDenominator = Int128(1) << shift;
    return rate;
}

Int128 FloorDiv(Int128 inNumerator, Int128 inDenominator)
{
    Int128 quotient = inNumerator / inDenominator;
    if ((inNumerator % inDenominator != 0) && ((inNumerator < 0) != (inDenominator < 0)))
    {
        --quotient;
    }
    return quotient;
}

Int128 CeilDiv(Int128 inNumerator, Int128 inDenominator)
{
    return -FloorDiv(-inNumerator, inDenominator);
}

int64_t Saturate(Int128 inValue)
{
    constexpr Int128 kMax = INT64_MAX;
    constexpr Int128 kMin = INT64_MIN;
    return static_cast<int64_t>(inValue > kMax ? kMax : (inValue < kMin ? kMin : inValue));
}

// The whole number of ticks in one frame of a whole rate that divides the
// tick rate (every common audio rate), else 0. With it both conversions are
// exact in 64 bits.
int64_t TicksPerFrame(const FrameRate& inRate)
{
    const double value = inRate.GetValue();
    if (!(value >= 1.0) || !(value <= static_cast<double>(TickTime::kTicksPerSecond)))
    {
        return 0;
    }
    const auto rate = static_cast<int64_t>(value);
    if (static_cast<double>(rate) != value || TickTime::kTicksPerSecond % rate != 0)
    {
        return 0;
    }
    return TickTime::kTicksPerSecond / rate;
}

// ceil(frames * ticksPerSecond / rate)
int64_t TicksOfFrames(long long inFrames, const FrameRate& inRate)
{
    if (const int64_t perFrame = TicksPerFrame(inRate);
        perFrame != 0 && inFrames <= INT64_MAX / perFrame && inFrames >= -(INT64_MAX / perFrame))
    {
        return inFrames * perFrame;
    }
    const ExactRate rate = MakeExactRate(inRate);
    if (rate.mNumerator == 0)
    {
        return 0;
    }
    // |frames x ticks per second| < 2^93. A fractional rate (denominator > 1)
    // has a numerator below 2^53, so a product that would pass 2^126 gives
    // more than 2^73 ticks: saturate instead of overflowing.
    const Int128 scaled = Int128(inFrames) * TickTime::kTicksPerSecond;
    const Int128 limit = (Int128(1) << 126) / rate.mDenominator;
    if (scaled > limit || scaled < -limit)
    {
        return inFrames < 0 ? INT64_MIN : INT64_MAX;
    }
    return Saturate(CeilDiv(scaled * rate.mDenominator, rate.mNumerator));
}

// floor(ticks * rate / ticksPerSecond)
Int128 FramesOfTicks(int64_t inTicks, const FrameRate& inRate)
{
    if (const int64_t perFrame = TicksPerFrame(inRate); perFrame != 0)
    {
        const int64_t quotient = inTicks / perFrame;
        return quotient - ((inTicks % perFrame != 0 && inTicks < 0) ? 1 : 0);
    }
    const ExactRate rate = MakeExactRate(inRate);
    return FloorDiv(Int128(inTicks) * rate.mNumerator, Int128(TickTime::kTicksPerSecond) * rate.mDenominator);
}
} // namespace

TickTime::TickTime(long long inFrames, const FrameRate& inRate) : mTicks(TicksOfFrames(inFrames, inRate)) {}

TickTime TickTime::FromSeconds(double inSeconds)
{
    return FromTicks(
        static_cast<int64_t>(std::llround(static_cast<long double>(inSeconds) * kTicksPerSecond)));
}

double TickTime::ToSeconds() const noexcept
{
    return static_cast<double>(static_cast<long double>(mTicks) / kTicksPerSecond);
}

int32_t TickTime::ToFrame32(const FrameRate& inRate) const
{
    const Int128 frames = FramesOfTicks(mTicks, inRate);
    return static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : (frames < INT32_MIN ? INT32_MIN : frames));
}

int64_t TickTime::ToFrame64(const FrameRate& inRate) const
{
    return Saturate(FramesOfTicks(mTicks, inRate));
}

TickTime TickTime::AlignToFrame(const FrameRate& inRate) const
{
    return TickTime(ToFrame64(inRate), inRate);
}

TickTime& TickTime::AddFrames(long long inFrames, const FrameRate& inRate)
{
    mTicks += TicksOfFrames(inFrames, inRate);
    return *this;
}

TickTime TickTime::operator*(double inFactor) const
{
    return FromTicks(static_cast<int64_t>(std::llround(static_cast<long double>(mTicks) * inFactor)));
}

TickTime& TickTime::operator*=(double inFactor)
{
    *this = *this * inFactor;
    return *this;
}

double TickTime::operator/(const TickTime& inOther) const noexcept
{
    return static_cast<double>(mTicks) / static_cast<double>(inOther.mTicks);
}

} // namespace Tessel
