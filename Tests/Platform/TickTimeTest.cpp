/*
 * Checks TickTime, a 64-bit count of ticks, against frame counts at whole and fractional rates.
 * The central contract is a pair of roundings: frames to ticks rounds up and ticks to frames
 * rounds down, so a frame number survives the trip there and back. The first three tests sweep the
 * shared rate table, two of them over the shared frame counts with Representable dropping pairs
 * too large for the tick range. The others pin exact tick values, the room beyond the named
 * limits, and the saturated or zero results for extreme input.
 */
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "Tessel/TickTime.h"

namespace Tessel
{
namespace
{

// Rates that divide the tick rate and rates that do not (38437.5, 11025.5,
// 44100.1 whose binary fraction needs a denominator of 2^37).
constexpr double kRates[] = {38437.5, 44100.0, 48000.0, 22050.0, 8000.0, 192000.0,
                             11025.5, 96000.0, 32000.0, 44100.1, 1.0,    7.25};

// Both signs and both ends of the 32-bit range are here, plus counts beyond it that only the
// 64-bit conversion can return.
constexpr long long kFrameCounts[] = {0,
                                      1,
                                      -1,
                                      2,
                                      3,
                                      7,
                                      127,
                                      1023,
                                      1024,
                                      -4097,
                                      48000,
                                      1234567,
                                      1000000000,
                                      -1000000000,
                                      2147483647,
                                      -2147483647 - 1,
                                      1000000000000LL,
                                      -1000000000000LL,
                                      1LL << 40};

// Frame counts whose time (and a bit of room) fits the tick range at a rate.
bool Representable(long long inFrames, double inRate)
{
    // Floating point keeps the product from overflowing: 2^40 frames times 705600000 ticks is
    // about 7.8e20, far past 2^63.
    const long double ticks =
        static_cast<long double>(inFrames < 0 ? -inFrames : inFrames) * TickTime::kTicksPerSecond / inRate;
    // 2^60 is also the distance kStarts keeps from kTime_Max and kTime_Min, so a span accepted
    // here can be added to those starts without passing the limit.
    return ticks < 0x1p60L;
}

const TickTime kStarts[] = {kTime_Zero,
                            TickTime::FromTicks(1),
                            TickTime::FromTicks(-7777777),
                            TickTime::FromTicks(123456789012345LL),
                            kTime_Max - TickTime::FromTicks(1LL << 60),
                            kTime_Min + TickTime::FromTicks(1LL << 60)};

// At 38437.5 frame 1 falls at 18357.07 ticks and is stored as 18358, which reads back as frame 1;
// 18357 would read back as frame 0. Negative counts round the same way: frame -1 is -18357, since
// -18358 would already belong to frame -2.
TEST(TickTimeTest, FramesToTimeAndBackIsTheIdentityAtEveryRate)
{
    for (double value : kRates)
    {
        const FrameRate rate(value);
        for (long long frames : kFrameCounts)
        {
            if (!Representable(frames, value))
            {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "rate " << value << " frames " << frames);
            const TickTime time(frames, rate);
            EXPECT_EQ(time.ToFrame64(rate), frames);
            // ToFrame32 clamps outside this range, so the identity can hold only within it.
            if (frames >= INT32_MIN && frames <= INT32_MAX)
            {
                EXPECT_EQ(time.ToFrame32(rate), frames);
            }
            // One frame more is a strictly later time that still lands on its frame.
            EXPECT_LT(time, TickTime(frames + 1, rate));
            EXPECT_EQ(time.AlignToFrame(rate), time);
        }
    }
}

// The length of a span must not depend on where it starts. From tick 1, one frame at 38437.5 ends
// at 18359, a difference of 18358, just what the constructor gives for one frame. Snapping the
// start to a frame boundary first would change that difference.
TEST(TickTimeTest, AddFramesSpansExactlyThoseFramesFromAnyStart)
{
    for (double value : kRates)
    {
        const FrameRate rate(value);
        for (const TickTime& start : kStarts)
        {
            for (long long frames : kFrameCounts)
            {
                if (!Representable(frames, value))
                {
                    continue;
                }
                SCOPED_TRACE(::testing::Message()
                             << "rate " << value << " start " << start.GetTicks() << " frames " << frames);
                TickTime end = start;
                end.AddFrames(frames, rate);
                EXPECT_EQ((end - start).ToFrame64(rate), frames);
                EXPECT_EQ(end - start, TickTime(frames, rate));
            }
        }
    }
}

TEST(TickTimeTest, AlignToFrameGoesBackToTheFrameBoundary)
{
    for (double value : kRates)
    {
        const FrameRate rate(value);
        // At 44100 a frame lasts 16000 ticks, so 15999 goes back to 0 and 16001 to 16000, while -1
        // goes down to -16000 and not up to 0. The casts give the list the single element type
        // that deduction needs.
        for (int64_t ticks : {int64_t(0), int64_t(1), int64_t(-1), int64_t(15999), int64_t(16001),
                              int64_t(-705600001), int64_t(9876543210LL)})
        {
            SCOPED_TRACE(::testing::Message() << "rate " << value << " ticks " << ticks);
            const TickTime time = TickTime::FromTicks(ticks);
            const TickTime aligned = time.AlignToFrame(rate);
            EXPECT_LE(aligned, time);
            EXPECT_EQ(aligned.ToFrame64(rate), time.ToFrame64(rate));
            // The next frame starts strictly later, so ToFrame64 cannot have picked a frame that
            // is too early.
            EXPECT_GT(TickTime(time.ToFrame64(rate) + 1, rate), time);
        }
    }
}

TEST(TickTimeTest, CommonRatesConvertExactly)
{
    EXPECT_EQ(TickTime(48000, kFrameRate_Audio48000).GetTicks(), TickTime::kTicksPerSecond);
    // 44100 frames of 16000 ticks make the 705600000 ticks of one second.
    EXPECT_EQ(TickTime(1, kFrameRate_Audio44100).GetTicks(), 16000);
    EXPECT_EQ(TickTime(1, FrameRate(38437.5)).GetTicks(), 18358); // ceil(18357.07...)
    EXPECT_EQ(TickTime::FromTicks(18357).ToFrame64(FrameRate(38437.5)), 0);
    EXPECT_EQ(TickTime::FromSeconds(0.5).GetTicks(), TickTime::kTicksPerSecond / 2);
    EXPECT_EQ(TickTime::FromTicks(TickTime::kTicksPerSecond * 3).ToSeconds(), 3.0);
}

TEST(TickTimeTest, ArithmeticAndComparisonsAreExactOnTicks)
{
    const TickTime a = TickTime::FromTicks(1000);
    const TickTime b = TickTime::FromTicks(-250);
    EXPECT_EQ((a + b).GetTicks(), 750);
    EXPECT_EQ((a - b).GetTicks(), 1250);
    EXPECT_EQ((-a).GetTicks(), -1000);
    EXPECT_EQ((a * 0.5).GetTicks(), 500);
    EXPECT_EQ((b * 3.0).GetTicks(), -750);
    EXPECT_EQ(a / b, -4.0);
    TickTime c = a;
    c += b;
    c -= TickTime::FromTicks(50);
    c *= 2.0;
    // (1000 - 250 - 50) * 2 = 1400; the factors used in this test are exact in binary, so no
    // rounding enters.
    EXPECT_EQ(c.GetTicks(), 1400);
    EXPECT_TRUE(b < a && b <= a && a > b && a >= b && a != b && a == TickTime::FromTicks(1000));
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a <= a && a >= a);
}

TEST(TickTimeTest, LimitsAreOrderedAndLeaveRoomForSpans)
{
    EXPECT_LT(kTime_Min, kTime_Zero);
    EXPECT_LT(kTime_Zero, kTime_Max);
    EXPECT_EQ(TickTime().GetTicks(), 0);
    // A day of ticks added to either limit stays on its side.
    const TickTime day = TickTime::FromTicks(TickTime::kTicksPerSecond * 86400);
    EXPECT_GT(kTime_Max + day, kTime_Max);
    EXPECT_LT(kTime_Min - day, kTime_Min);
    TickTime end = kTime_Max;
    // The LL suffix matters, as 48000 * 86400 alone is about 4.1e9 and overflows int. At 14700
    // ticks a frame, the year adds about 2.2e16 ticks and must not wrap.
    end.AddFrames(48000LL * 86400 * 365, kFrameRate_Audio48000);
    EXPECT_GT(end, kTime_Max);
}

TEST(TickTimeTest, OutOfRangeFrameCountsSaturate)
{
    EXPECT_EQ(TickTime(LLONG_MAX, FrameRate(44100.1)).GetTicks(), INT64_MAX);
    EXPECT_EQ(TickTime(LLONG_MIN, FrameRate(44100.1)).GetTicks(), INT64_MIN);
    EXPECT_EQ(TickTime(LLONG_MAX, FrameRate(1.0)).GetTicks(), INT64_MAX);
    EXPECT_EQ(kTime_Max.ToFrame32(kFrameRate_Audio48000), INT32_MAX);
    EXPECT_EQ(kTime_Min.ToFrame32(kFrameRate_Audio48000), INT32_MIN);
    // No rate at all converts to nothing.
    EXPECT_EQ(TickTime(100, FrameRate(0.0)).GetTicks(), 0);
    EXPECT_EQ(TickTime::FromTicks(100).ToFrame64(FrameRate(-1.0)), 0);
    // Five frames at this rate last far less than a tick, yet the expected result is 0, not the
    // one tick that rounding up would give.
    EXPECT_EQ(TickTime(5, FrameRate(1e300)).GetTicks(), 0);
}

} // namespace
} // namespace Tessel
