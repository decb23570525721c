/*
 * Pins the values of platform constants as a host sees them through the library's main header. A
 * changed value fails the test, and a name that no longer resolves stops the build.
 */
#include <gtest/gtest.h>

#include "Vorel.h"

namespace
{

// A host that writes `using namespace VL;` reaches the platform constants it
// needs without naming the platform namespaces.
using namespace VL;

TEST(VorelTypesTest, PlatformConstantsAreReachableThroughVL)
{
    const struct
    {
        // Plain int, so the constants must also convert without a cast.
        int mValue;
        int mExpected;
    } qualities[] = {{kRenderQuality_Invalid, 0}, {kRenderQuality_Draft, 1}, {kRenderQuality_Low, 2},
                     {kRenderQuality_Medium, 3},  {kRenderQuality_High, 4},  {kRenderQuality_Max, 5}};
    for (const auto& quality : qualities)
    {
        EXPECT_EQ(quality.mValue, quality.mExpected);
    }
    EXPECT_EQ(kFrameRate_Audio44100.GetValue(), 44100.0);
    EXPECT_EQ(kFrameRate_Audio48000.GetValue(), 48000.0);
    EXPECT_EQ(kFrameRate_Audio96000.GetValue(), 96000.0);
    EXPECT_LT(kTime_Min, kTime_Zero);
    EXPECT_LT(kTime_Zero, kTime_Max);
    EXPECT_EQ(GetNumChannels(kAudioChannelType_51), 6u);
    EXPECT_EQ(kAudioChannelType_None, -2);
    EXPECT_TRUE(IsFailure(kResultNotSupported));
    // A timeout does not count as a failure, so a caller that cares about one has to compare with
    // kResultTimedOut itself.
    EXPECT_FALSE(IsFailure(kResultTimedOut));
}

} // namespace
