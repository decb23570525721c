#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTimeScaler/RealFFT.h"

namespace VL::Detail
{
namespace
{

// Sizes below the eight-wide stages, with an even and an odd count of stages
// after the first ones, and the sizes the time scaler uses.
TEST(RealFFTAVX2Test, GivesTheScalarBitsAtEverySize)
{
    if (!RealFFT::IsKernelAvailable(RealFFT::Kernel::kAVX2))
    {
        GTEST_SKIP() << "no AVX2 here";
    }
    EXPECT_EQ(RealFFT::GetBestKernel(), RealFFT::Kernel::kAVX2);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (unsigned int size : {4u, 8u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 8192u})
    {
        SCOPED_TRACE(size);
        RealFFT fft;
        ASSERT_TRUE(fft.Setup(size));
        std::vector<float> scalar(size);
        for (float& v : scalar)
        {
            v = uniform(random);
        }
        std::vector<float> wide = scalar;
        fft.Forward(scalar.data(), RealFFT::Kernel::kScalar);
        fft.Forward(wide.data(), RealFFT::Kernel::kAVX2);
        ASSERT_EQ(std::memcmp(scalar.data(), wide.data(), sizeof(float) * size), 0);
        fft.Inverse(scalar.data(), RealFFT::Kernel::kScalar);
        fft.Inverse(wide.data(), RealFFT::Kernel::kAVX2);
        ASSERT_EQ(std::memcmp(scalar.data(), wide.data(), sizeof(float) * size), 0);
    }
}

} // namespace
} // namespace VL::Detail
