/*
 * Exercises a buffer object that works directly on sample arrays owned by the caller. Init sets
 * the channel count, Assign then attaches the arrays and the frame count, and later operations
 * write straight into those arrays, so the tests check the arrays themselves. Contract failures
 * are recorded by a capture object, which lets the code run on after a report.
 */
#include <gtest/gtest.h>

#include "Support/ContractCapture.h"
#include "Vorel.h"

namespace VL
{
namespace
{

TEST(AudioBufferShellTest, WrapsCallerArraysOnThePerSamplePath)
{
    // Arrays one float off a 16-byte boundary: an aligned vector load on
    // them would fault, so the shell must take the per-sample loops.
    alignas(16) float left[12];
    alignas(16) float right[12];
    alignas(16) float sourceLeft[12];
    alignas(16) float sourceRight[12];
    for (int i = 0; i < 12; ++i)
    {
        left[i] = static_cast<float>(i);
        right[i] = static_cast<float>(-i);
        sourceLeft[i] = 0.5f;
        sourceRight[i] = 0.25f;
    }
    float* channels[] = {left + 1, right + 1};
    float* sourceChannels[] = {sourceLeft + 1, sourceRight + 1};

    AudioBufferShell shell;
    shell.Init(2);
    EXPECT_EQ(shell.GetAlignment(), -1);
    shell.Assign(channels, 10);
    EXPECT_EQ(shell.GetNumFrames(), 10u);
    EXPECT_EQ(shell.GetMaxFrames(), 10u);
    EXPECT_EQ(shell.GetChannel(1), right + 1);
    EXPECT_FALSE(shell.IsAligned());

    AudioBufferShell source;
    source.Init(2);
    source.Assign(sourceChannels, 10);
    shell.Mix(source);
    shell *= 2.0f;
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        // Ten frames from element 1 cover elements 1 to 10; elements 0 and 11 are guards. For i =
        // 3 the left value is (3 + 0.5) * 2 = 7 and the right one (-3 + 0.25) * 2 = -5.5, both
        // exact in float.
        const bool inside = i >= 1 && i <= 10;
        EXPECT_EQ(left[i], inside ? (static_cast<float>(i) + 0.5f) * 2.0f : static_cast<float>(i));
        EXPECT_EQ(right[i], inside ? (static_cast<float>(-i) + 0.25f) * 2.0f : static_cast<float>(-i));
    }
}

TEST(AudioBufferShellTest, KeepsItsOwnSilentFlagAndConvertsIntegers)
{
    float samples[3] = {1.0f, 1.0f, 1.0f};
    float* channels[] = {samples};
    AudioBufferShell shell;
    shell.Init(1);
    shell.Assign(channels, 3);
    shell.Zero();
    EXPECT_TRUE(shell.IsSilent());
    EXPECT_EQ(samples[2], 0.0f);

    // Samples are divided by 32768: 16384 gives 0.5, and 1 gives 2^-15.
    const short values[] = {16384, -32768, 1};
    const short* planar[] = {values};
    shell = planar;
    EXPECT_EQ(samples[0], 0.5f);
    EXPECT_EQ(samples[1], -1.0f);
    EXPECT_EQ(samples[2], 3.0517578125e-05f);
    // Integer conversion leaves the flag alone.
    EXPECT_TRUE(shell.IsSilent());
    shell.ClearSilent();
    EXPECT_FALSE(shell.IsSilent());
}

TEST(AudioBufferShellTest, NullChannelArrayIsReportedAndLeavesTheShellEmpty)
{
    VL::Test::ContractCapture capture;
    float samples[2][8] = {};
    float* channels[2] = {samples[0], samples[1]};
    AudioBufferShell shell;
    shell.Init(2);
    shell.Assign(channels, 8);
    // The shell already shows 8 frames here, so the rejected call has to drop the earlier counts
    // as well.
    shell.Assign(nullptr, 8);
    ASSERT_EQ(capture.GetCount(), 1u);
    EXPECT_EQ(capture.GetReports()[0].mCondition, "inChannels != NULL || mNumChannels == 0");
    EXPECT_EQ(capture.GetReports()[0].mFile, "Src/AudioBuffer/AudioBufferShell");
    EXPECT_EQ(shell.GetNumFrames(), 0u);
    EXPECT_EQ(shell.GetMaxFrames(), 0u);
    shell.Zero();
    AudioBufferShell empty;
    // With no channels a null array meets the contract, so the frame count is kept and no second
    // report appears.
    empty.Init(0);
    empty.Assign(nullptr, 8);
    EXPECT_EQ(capture.GetCount(), 1u);
    EXPECT_EQ(empty.GetNumFrames(), 8u);
}

} // namespace
} // namespace VL
