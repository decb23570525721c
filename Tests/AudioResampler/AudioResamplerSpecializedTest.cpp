/*
 * Checks two fixed-ratio converters to 48 kHz, 1:2 from 24 kHz and 2:3 from 32 kHz, largely
 * through their integer phase P, which a block of m input and n output frames moves by n - 2m or
 * by 2n - 3m. A test builds a converter with Make, may Reset it to a stream position, asks
 * GetInputFrameCount for m and hands m and n to Process, which leaves P and the history ready for
 * the next block. That state carries over, so request and Process have to alternate. Other tests
 * hold the output against tap sums and the cosine from Signal, or count allocations.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResampler1to2Specialized.h"
#include "AudioResampler/AudioResampler2to3Specialized.h"
#include "AudioResampler/ResamplerStream.h"
#include "AudioResampler/SpecializedFilters.h"
#include "Support/BlockBuffers.h"
#include "Support/ProtocolAllocations.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// The target is fixed at 48000, so the source rate alone picks the ratio: 24000 gives the 1:2
// converter and 32000 the 2:3 one.
InterfaceRef<IAudioResamplerSpecialized> Make(double inSource, unsigned int inChannels = 1)
{
    return AudioResamplerFactory::CreateSpecializedResampler(FrameRate(inSource), FrameRate(48000.0),
                                                             inChannels);
}

// Tries the 1:2 class with a pointer cast, which yields null on a mismatch, then the 2:3 class
// with a reference cast, which throws std::bad_cast. An object of some third class therefore ends
// the test instead of giving a made-up phase.
int PhaseOf(IAudioResamplerSpecialized& inResampler)
{
    if (auto* half = dynamic_cast<AudioResampler1to2Specialized*>(&inResampler))
    {
        return half->GetPhase();
    }
    return dynamic_cast<AudioResampler2to3Specialized&>(inResampler).GetPhase();
}

// The offset of 0.3 per channel makes the channels differ, so mixed-up channels show. The value
// depends on the absolute frame number, which lets differently blocked runs read the same stream.
float Signal(unsigned int inChannel, long long inFrame)
{
    return static_cast<float>(std::cos(0.021 * static_cast<double>(inFrame) + 0.3 * inChannel));
}

TEST(AudioResamplerSpecializedTest, ResetPositionsAndRequests)
{
    InterfaceRef<IAudioResamplerSpecialized> half = Make(24000.0);
    InterfaceRef<IAudioResamplerSpecialized> third = Make(32000.0);
    // The start phase is 2 + position rem 2 for 1:2 and 3 + (2 x position) rem 3 for 2:3. Position
    // 2 gives 4 rem 3 = 1 in the second case, hence 4.
    const int halfPhases[] = {2, 3, 2, 3, 2, 3};
    const int thirdPhases[] = {3, 5, 4, 3, 5, 4};
    for (int position = 0; position < 6; ++position)
    {
        half->Reset(position);
        third->Reset(position);
        EXPECT_EQ(PhaseOf(*half), halfPhases[position]) << position;
        EXPECT_EQ(PhaseOf(*third), thirdPhases[position]) << position;
    }
    half->Reset(-1);
    EXPECT_EQ(PhaseOf(*half), 1) << "the remainder follows the dividend";
    // The far ends: 2 (2^63 - 1) rem 3 = 2 and 2 (-2^63) rem 3 = -1.
    third->Reset(std::numeric_limits<long long>::max());
    EXPECT_EQ(PhaseOf(*third), 5);
    third->Reset(std::numeric_limits<long long>::min());
    EXPECT_EQ(PhaseOf(*third), 2);

    half->Reset(0);
    EXPECT_EQ(half->GetInputFrameCount(1), 3u);
    EXPECT_EQ(half->GetInputFrameCount(100), 52u);
    third->Reset(0);
    EXPECT_EQ(third->GetInputFrameCount(3), 5u);
    EXPECT_EQ(third->GetInputFrameCount(96), 67u);

    VL::Test::BlockBuffers buffers(1, 80, 100);
    auto& [input, output] = buffers;
    // For 1:2 the phase becomes 2 + 100 - 2 x 52 = -2. For 2:3 it is 3 + 2 x 96 - 3 x 67 = -6, and
    // after the second Reset 3 + 6 - 15 = -6 again.
    half->Process(input, output, 52, 100);
    EXPECT_EQ(PhaseOf(*half), -2);
    third->Process(input, output, 67, 96);
    EXPECT_EQ(PhaseOf(*third), -6);
    third->Reset(0);
    third->Process(input, output, 5, 3);
    EXPECT_EQ(PhaseOf(*third), -6);
}

TEST(AudioResamplerSpecializedTest, PhaseStaysInItsBoundsAndTheStreamIsContinuous)
{
    struct Case
    {
        double mSource;
        unsigned int mLookAhead;
        int mLow;
        int mHigh;
        unsigned int mUp; // output frames per mDown input frames
        unsigned int mDown;
    };
    for (const Case& c : {Case{24000.0, 4, -3, 3, 2, 1}, Case{32000.0, 3, -7, 5, 3, 2}})
    {
        SCOPED_TRACE(c.mSource);
        // Cycled sizes from 1 to 511 cut the stream at uneven points. Positions 0 to 2 cover both
        // start phases of 1:2 and all three of 2:3.
        const std::vector<unsigned int> varied = {1, 2, 3, 7, 100, 511, 64, 5};
        for (int position = 0; position < 3; ++position)
        {
            InterfaceRef<IAudioResamplerSpecialized> resampler = Make(c.mSource, 2);
            resampler->Reset(position);
            const auto pieces = VL::Test::ConvertStream(*resampler, 2, c.mLookAhead, Signal, varied, 4000);
            InterfaceRef<IAudioResamplerSpecialized> whole = Make(c.mSource, 2);
            whole->Reset(position);
            const auto single = VL::Test::ConvertStream(*whole, 2, c.mLookAhead, Signal, {4000}, 4000);
            // The comparison is exact because a block boundary must not change even the rounding:
            // the phase and history left by one block stand in for frames that a single block of
            // 4000 sees directly. Cycled blocks can yield more than 4000 frames, so the bound is
            // fixed.
            for (std::size_t i = 0; i < 4000; ++i)
            {
                ASSERT_EQ(pieces[0][i], single[0][i]) << "frame " << i;
                ASSERT_EQ(pieces[1][i], single[1][i]) << "frame " << i;
            }
        }
        // Phase bounds over many block sizes.
        InterfaceRef<IAudioResamplerSpecialized> resampler = Make(c.mSource, 1);
        VL::Test::BlockBuffers buffers(1, 2000, 1500);
        auto& [input, output] = buffers;
        // One resampler carries its phase from block to block. The step of 13 shares no factor
        // with 2 or 3, so n takes odd and even values and all remainders by 3.
        for (unsigned int n = 1; n < 1500; n += 13)
        {
            const unsigned int m = resampler->GetInputFrameCount(n);
            resampler->Process(input, output, static_cast<int>(m), n);
            ASSERT_GE(PhaseOf(*resampler), c.mLow) << n;
            ASSERT_LE(PhaseOf(*resampler), c.mHigh) << n;
        }
    }
}

TEST(AudioResamplerSpecializedTest, PhaseGainsAndIdentityPhase)
{
    // A constant 1.0: each phase gives the sum of its taps.
    struct Case
    {
        double mSource;
        unsigned int mLookAhead;
    };
    auto sum = [](const auto& inTaps)
    {
        float s = inTaps[0];
        for (std::size_t j = 1; j < std::size(inTaps); ++j)
        {
            s += inTaps[j];
        }
        return s;
    };
    EXPECT_NEAR(sum(Detail::kPhaseIdentity), 0.98899406f, 1e-7f);
    EXPECT_NEAR(sum(Detail::kPhaseHalf), 0.98887259f, 1e-7f);
    EXPECT_NEAR(sum(Detail::kPhaseThird), 0.98894191f, 1e-7f);
    for (const Case& c : {Case{24000.0, 4}, Case{32000.0, 3}})
    {
        SCOPED_TRACE(c.mSource);
        InterfaceRef<IAudioResamplerSpecialized> resampler = Make(c.mSource);
        const auto out = VL::Test::ConvertStream(
            *resampler, 1, c.mLookAhead, [](unsigned int, long long) { return 1.0f; }, {256}, 1024);
        std::vector<float> seen;
        // The first 20 outputs are skipped because their taps can still reach history from before
        // the stream. The three gains lie at least 5e-5 apart, so a tolerance of 1e-6 rejects a
        // blend of two phases.
        for (std::size_t i = 20; i < 1024; ++i)
        {
            ASSERT_TRUE(std::fabs(out[0][i] - 0.98899406f) < 1e-6f ||
                        std::fabs(out[0][i] - 0.98887259f) < 1e-6f ||
                        std::fabs(out[0][i] - 0.98894191f) < 1e-6f)
                << i << ": " << out[0][i];
        }
    }
    // Identity phase: 0.98899406 x the frame at its position plus < 3e-8 of
    // its neighbours. After Reset(0) output 0 of 1:2 sits one frame in.
    InterfaceRef<IAudioResamplerSpecialized> half = Make(24000.0);
    const auto out = VL::Test::ConvertStream(*half, 1, 4, Signal, {64}, 64);
    // Even outputs fall on input frames, for example output 10 on frame 1 + 5 = 6. The odd ones
    // lie halfway between frames and are not compared here.
    for (std::size_t i = 0; i < 64; i += 2)
    {
        const float expected = 0.98899406f * Signal(0, static_cast<long long>(1 + i / 2));
        EXPECT_NEAR(out[0][i], expected, 3e-8f * 8) << i;
    }
}

// Sample values serve as frame labels, so the history shows which frames were kept and in what
// order, newest first.
TEST(AudioResamplerSpecializedTest, HistoryKeepsOlderFramesAndLargePhaseLeavesIt)
{
    InterfaceRef<IAudioResamplerSpecialized> made = Make(24000.0, 1);
    auto& half = dynamic_cast<AudioResampler1to2Specialized&>(*made);
    AudioBuffer input;
    input.Init(1, 16);
    AudioBuffer output;
    output.Init(1, 32);
    for (unsigned int j = 0; j < 16; ++j)
    {
        input.GetChannel(0)[j] = static_cast<float>(j + 1);
    }
    half.Process(input, output, 10, 16); // P = 2 + 16 - 20 = -2
    // Of the ten consumed frames the last seven stay; the values 11 to 16 lie past m and are not
    // stored.
    EXPECT_EQ(half.GetHistory(), (std::vector<float>{10, 9, 8, 7, 6, 5, 4}));
    for (unsigned int j = 0; j < 3; ++j)
    {
        input.GetChannel(0)[j] = static_cast<float>(100 + j);
    }
    half.Process(input, output, 3, 6); // P = -2 + 6 - 6 = -2
    // Three new frames push out the oldest three, 6, 5 and 4.
    EXPECT_EQ(half.GetHistory(), (std::vector<float>{102, 101, 100, 10, 9, 8, 7}));
    // A phase of 3 or less would need at least 6 input frames here, so one frame takes P far
    // outside its normal bounds. The history then stays as it was, without even the frame just
    // given.
    half.Process(input, output, 1, 16); // P = -2 + 16 - 2 = 12
    EXPECT_EQ(half.GetPhase(), 12);
    EXPECT_EQ(half.GetHistory(), (std::vector<float>{102, 101, 100, 10, 9, 8, 7})) << "left unchanged";
}

TEST(AudioResamplerSpecializedTest, ProcessAllocatesNothing)
{
    for (double source : {24000.0, 32000.0})
    {
        InterfaceRef<IAudioResamplerSpecialized> resampler = Make(source, 2);
        // The converter is built before the count starts. For 1000 output frames the two ratios
        // need roughly 500 and 670 input frames, which fit in 1024.
        EXPECT_EQ(VL::Test::CountProtocolAllocations(*resampler, 2, 1024, 1000, 4), 0u);
    }
}

} // namespace
} // namespace VL
