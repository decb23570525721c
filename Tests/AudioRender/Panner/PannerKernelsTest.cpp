/*
 * Runs the panning kernels on small buffers and checks the samples they write. The first test
 * gives the SSE2 and scalar paths the same gains and input and demands identical bits, so the
 * scalar path is the reference for the SSE2 one. The second pins the scalar path to hand-worked
 * values, which agreement between the two alone could not show.
 */
#include <bit>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "AudioRender/Panner/PannerKernels.h"

namespace VL::Detail
{
namespace
{

TEST(PannerKernelsTest, SSE2MatchesItsScalarTwinOnAlignedAndMisalignedData)
{
    const PanKernel kernels[] = {PanKernel::kMonoToStereo, PanKernel::kBalanceAttenuateLeft,
                                 PanKernel::kBalanceAttenuateRight, PanKernel::kMonoTo51,
                                 PanKernel::kStereoTo51};
    // Output channels per kernel, in the order of the array above; only these are compared.
    const unsigned int outputs[] = {2, 2, 2, 5, 5};
    const float gains[5] = {0.70710677f, -0.3f, 1.0e-3f, 0.99999994f, 0.5f};
    constexpr unsigned int kMaxFrames = 13;
    // The highest end of output is 13 + 3 = 16, so at least 5 of the 21 samples stay as a guard.
    constexpr unsigned int kRoom = kMaxFrames + 8;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
    alignas(16) float input[2][kRoom];
    alignas(16) float wide[5][kRoom];
    alignas(16) float twin[5][kRoom];
    for (auto& channel : input)
    {
        for (float& value : channel)
        {
            value = sample(random);
        }
    }
    for (unsigned int k = 0; k < 5; ++k)
    {
        for (unsigned int offset = 0; offset < 4; ++offset)
        {
            for (unsigned int frames = 0; frames <= kMaxFrames; ++frames)
            {
                SCOPED_TRACE(::testing::Message()
                             << "kernel " << k << " offset " << offset << " frames " << frames);
                const float* in[2] = {input[0] + offset, input[1] + offset};
                float* outWide[5];
                float* outTwin[5];
                for (unsigned int c = 0; c < 5; ++c)
                {
                    // Input and output are shifted oppositely (0 and 3, 1 and 2, and so on), so
                    // the two are never 16-byte aligned together.
                    outWide[c] = wide[c] + (3 - offset);
                    outTwin[c] = twin[c] + (3 - offset);
                    for (unsigned int i = 0; i < kRoom; ++i)
                    {
                        // No kernel result can reach -99: inputs stay within 1.5 and gains below
                        // 1.
                        wide[c][i] = twin[c][i] = -99.0f;
                    }
                }
                PanSSE2(kernels[k], gains, in, outWide, frames);
                PanScalar(kernels[k], gains, in, outTwin, frames);
                for (unsigned int c = 0; c < outputs[k]; ++c)
                {
                    for (unsigned int i = 0; i < kRoom; ++i)
                    {
                        // Comparing bits also tells -0 from 0, and the full range covers the
                        // samples before the shifted start.
                        ASSERT_EQ(std::bit_cast<uint32_t>(wide[c][i]), std::bit_cast<uint32_t>(twin[c][i]));
                    }
                    // Agreement alone would miss both paths overrunning alike, so the tail must
                    // still hold the fill.
                    for (unsigned int i = frames + 3 - offset; i < kRoom; ++i)
                    {
                        ASSERT_EQ(wide[c][i], -99.0f);
                    }
                }
            }
        }
    }
}

TEST(PannerKernelsTest, StereoTo51CentreTakesTheSumOfBothInputs)
{
    const float left[1] = {0.25f};
    const float right[1] = {0.5f};
    const float* in[2] = {left, right};
    float out[5][1];
    float* outs[5] = {out[0], out[1], out[2], out[3], out[4]};
    const float gains[5] = {1.0f, 2.0f, 3.0f, 4.0f, 0.5f};
    PanScalar(PanKernel::kStereoTo51, gains, in, outs, 1);
    EXPECT_EQ(out[0][0], 0.25f);
    EXPECT_EQ(out[1][0], 1.0f);
    EXPECT_EQ(out[2][0], 0.75f);
    EXPECT_EQ(out[3][0], 2.0f);
    // (0.25 + 0.5) * 0.5 = 0.375; every value here is exact in binary, so equality holds.
    EXPECT_EQ(out[4][0], 0.375f);
}

} // namespace
} // namespace VL::Detail
