#include "Host/Effect/LookAheadLimiter.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Support/AllocationCounter.h"
#include "Support/FilterInBlocks.h"

namespace VL::Host
{
namespace
{

const FrameRate kRate(48000.0);

// Runs inInput (per channel) through the limiter in blocks of inBlock frames.
std::vector<std::vector<float>>
RunLimiter(LookAheadLimiter& ioLimiter, const std::vector<std::vector<float>>& inInput, unsigned int inBlock)
{
    ioLimiter.Initialize(inBlock, kRate);
    return VL::Test::FilterInBlocks(ioLimiter, inInput, inBlock);
}

TEST(LookAheadLimiterTest, LatencyIsTheLookAheadInFrames)
{
    // 0.005 s at 48000 Hz is 240 frames. At 44100 Hz it is 220.5, which must come out as 221 and
    // not be cut to 220.
    EXPECT_EQ(LookAheadLimiter(2, 0.005).GetLatencyFrames(kRate), 240u);
    EXPECT_EQ(LookAheadLimiter(2, 0.005).GetLatencyFrames(FrameRate(44100.0)), 221u);
    EXPECT_EQ(LookAheadLimiter(2, 0.0).GetLatencyFrames(kRate), 0u);
}

// Below the ceiling the limiter is a pure delay of its latency, to the bit,
// whatever the block size.
TEST(LookAheadLimiterTest, QuietSignalComesOutDelayedAndUnchanged)
{
    for (const unsigned int block : {1u, 97u, 512u})
    {
        SCOPED_TRACE(block);
        LookAheadLimiter limiter(2, 0.001); // 48 frames
        std::vector<std::vector<float>> input(2, std::vector<float>(2000));
        for (std::size_t i = 0; i < 2000; ++i)
        {
            input[0][i] = 0.5f * std::sin(0.01f * i);
            input[1][i] = (i % 7) * 0.01f - 0.03f;
        }
        const auto output = RunLimiter(limiter, input, block);
        for (std::size_t i = 0; i < 2000; ++i)
        {
            for (unsigned int c = 0; c < 2; ++c)
            {
                // The first 48 frames are the empty delay line, so they are zero; frame 48 then
                // holds input frame 0. The assertion ends the test at the first mismatch instead
                // of reporting thousands.
                ASSERT_EQ(output[c][i], i < 48 ? 0.0f : input[c][i - 48])
                    << "frame " << i << " channel " << c;
            }
        }
    }
}

TEST(LookAheadLimiterTest, NothingPassesTheCeilingAndBothChannelsDuck)
{
    LookAheadLimiter limiter(2, 0.002, -6.0f, 20.0f);
    // -6 dB is a factor of about 0.501. Channel 0 stays near 0.18 until frame 3000 apart from the
    // single peak, then swings to 0.9 and needs steady limiting.
    const float ceiling = std::pow(10.0f, -6.0f / 20.0f);
    std::vector<std::vector<float>> input(2, std::vector<float>(6000, 0.0f));
    for (std::size_t i = 0; i < 6000; ++i)
    {
        input[0][i] = 0.9f * std::sin(0.05f * i) * (i > 3000 ? 1.0f : 0.2f);
        input[1][i] = 0.1f;
    }
    input[0][1000] = 1.0f; // a single-sample peak
    const auto output = RunLimiter(limiter, input, 256);
    const unsigned int latency = limiter.GetLatencyFrames(kRate);
    float loudest = 0.0f;
    for (std::size_t i = 0; i < 6000; ++i)
    {
        loudest = std::max(loudest, std::fabs(output[0][i]));
    }
    EXPECT_LE(loudest, ceiling * (1.0f + 1e-6f));
    // The lower bound catches a limiter that meets the ceiling merely by turning everything down
    // too far.
    EXPECT_GT(loudest, ceiling * 0.95f);
    // The peak of channel 0 also lowers channel 1, at the same frame.
    EXPECT_LT(output[1][1000 + latency], 0.1f * ceiling / 1.0f * 1.0001f);
    // Output frame 596 leaves before the peak enters at input frame 1000, so channel 1 must still
    // be exactly 0.1 there.
    EXPECT_EQ(output[1][500 + latency], 0.1f);
}

// A limiter that has just ducked deep and a fresh one, fed the same signal
// (below the ceiling: the longest release) from then on, give the same
// samples from GetSettleFrames on, and not before it: segments of a render
// start their graphs that long before their joints.
TEST(LookAheadLimiterTest, DifferentPastsMeetWithinTheSettleTime)
{
    for (const float releaseMs : {1.0f, 20.0f, 50.0f})
    {
        SCOPED_TRACE(releaseMs);
        LookAheadLimiter fresh(2, 0.002, -20.0f, releaseMs);
        LookAheadLimiter ducked(2, 0.002, -20.0f, releaseMs);
        const auto settle = static_cast<std::size_t>(fresh.GetSettleFrames(kRate));
        // Fewer than 32 ln 2 + 2 release times, and the two windows.
        EXPECT_LT(settle, static_cast<std::size_t>((22.2 + 2.0) * releaseMs * 48.0) + 2 * 97 + 2);
        RunLimiter(fresh, {std::vector<float>(4000, 0.0f), std::vector<float>(4000, 0.0f)}, 256);
        RunLimiter(ducked, {std::vector<float>(4000, 0.99f), std::vector<float>(4000, -0.99f)}, 256);
        std::vector<std::vector<float>> input(2, std::vector<float>(settle + 4096));
        for (std::size_t i = 0; i < input[0].size(); ++i)
        {
            input[0][i] = 0.09f * std::sin(0.013f * static_cast<float>(i));
            input[1][i] = 0.05f;
        }
        const auto a = VL::Test::FilterInBlocks(fresh, input, 256);
        const auto b = VL::Test::FilterInBlocks(ducked, input, 256);
        EXPECT_NE(a[1][200], b[1][200]);
        for (std::size_t i = settle; i < input[0].size(); ++i)
        {
            ASSERT_EQ(a[0][i], b[0][i]) << "frame " << i;
            ASSERT_EQ(a[1][i], b[1][i]) << "frame " << i;
        }
    }
}

TEST(LookAheadLimiterTest, ProcessAllocatesNothingAndCloneKeepsSettings)
{
    LookAheadLimiter limiter(2, 0.005, -3.0f, 80.0f);
    limiter.Initialize(512, kRate);
    AudioBuffer block;
    block.Init(2, 512);
    for (unsigned int i = 0; i < 512; ++i)
    {
        // Full-scale samples lie above the -3 dB ceiling, so the allocation count covers a block
        // that needs gain reduction.
        block.GetChannel(0)[i] = block.GetChannel(1)[i] = (i % 2) ? 1.0f : -1.0f;
    }
    VL::Test::AllocationCounter allocations;
    limiter.Process(block);
    EXPECT_EQ(allocations.GetCount(), 0u);

    InterfaceRef<IAudioFilter> clone = limiter.Clone();
    EXPECT_EQ(clone->GetParameter(LookAheadLimiter::kCeilingDb), -3.0f);
    EXPECT_EQ(clone->GetParameter(LookAheadLimiter::kReleaseMs), 80.0f);
    // The look-ahead is given to the constructor, so the clone's copy of it is checked through the
    // latency: 0.005 s gives 240 frames.
    EXPECT_EQ(static_cast<LookAheadLimiter&>(*clone).GetLatencyFrames(kRate), 240u);
}

} // namespace
} // namespace VL::Host
