/*
 * Checks the conversion between clock texts, seconds and ticks in both directions. Parse and
 * FromSeconds return an empty optional for bad input, while Format always gives a text, with a
 * sign for negative times that Parse does not accept.
 */
#include "Host/Project/TimeCode.h"

#include <cmath>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

TEST(TimeCodeTest, ParsesClockTimesExactly)
{
    constexpr int64_t kSecond = TickTime::kTicksPerSecond;
    struct Case
    {
        const char* mText;
        int64_t mTicks;
    };
    // Expected values are whole ticks, computed without floating point: "01:02.25" is 62 seconds
    // and a quarter.
    const Case cases[] = {
        {"0", 0},
        {"12", 12 * kSecond},
        {"1.5", kSecond * 3 / 2},
        {"01:02.25", 62 * kSecond + kSecond / 4},
        {"1:00:00", 3600 * kSecond},
        {"0:00:01.000000001", kSecond + 1}, // 0.7056 ticks, rounded
        {"2:03:04.5", (2 * 3600 + 3 * 60 + 4) * kSecond + kSecond / 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mText);
        const std::optional<TickTime> time = TimeCode::Parse(c.mText);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->GetTicks(), c.mTicks);
    }
}

TEST(TimeCodeTest, RejectsWhatIsNotAClockTime)
{
    // Fields after a colon need two digits below 60, and ten decimals are one too many where nine
    // are accepted.
    for (const char* text : {"", "-1", "1:60", "1:5", "1:2:03", "1:00:60", "a", "1.", ".5", "1:00:00:00",
                             "1e3", " 1", "0:00:01.1234567890"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TimeCode::Parse(text));
    }
    EXPECT_FALSE(TimeCode::FromSeconds(-0.5));
    // NaN compares false with everything, so a check for negative values alone would miss it.
    EXPECT_FALSE(TimeCode::FromSeconds(std::nan("")));
    EXPECT_EQ(TimeCode::FromSeconds(2.5)->GetTicks(), TickTime::kTicksPerSecond * 5 / 2);
}

TEST(TimeCodeTest, FormatsToTheMillisecond)
{
    EXPECT_EQ(TimeCode::Format(TickTime::FromSeconds(3723.4567)), "1:02:03.457");
    EXPECT_EQ(TimeCode::Format(kTime_Zero), "0:00:00.000");
    EXPECT_EQ(TimeCode::Format(-TickTime::FromSeconds(1.5)), "-0:00:01.500");
}

} // namespace
} // namespace VL::Host
