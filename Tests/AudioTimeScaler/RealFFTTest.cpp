/*
 * Checks the in-place transforms of RealFFT against FFTW, against spectra that can be worked out
 * by hand, and kernel against kernel bit by bit. The spectrum has FFTW's half-complex order, with
 * real parts rising from index 0 to N/2 and imaginary parts running back from the end, so buffers
 * pass between the two without reordering. Setup has to succeed for a size before Forward or
 * Inverse runs, and one object can be set up again for another size.
 */
#include "AudioTimeScaler/RealFFT.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "Support/AllocationCounter.h"

namespace VL
{
namespace
{

using Detail::RealFFT;

// The seed is fixed by the caller, so a failing size meets the same samples again on the next run.
std::vector<float> Noise(unsigned int inSize, unsigned int inSeed)
{
    std::mt19937 random(inSeed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(inSize);
    for (float& v : values)
    {
        v = uniform(random);
    }
    return values;
}

double MaxAbs(const std::vector<float>& inValues)
{
    double m = 0.0;
    for (float v : inValues)
    {
        m = std::max(m, static_cast<double>(std::fabs(v)));
    }
    return m;
}

// Largest difference relative to the largest magnitude of the reference.
double RelativeError(const std::vector<float>& inValues, const std::vector<float>& inReference)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < inValues.size(); ++i)
    {
        worst = std::max(worst, std::fabs(static_cast<double>(inValues[i]) - inReference[i]));
    }
    // Dividing by the peak of the whole reference, not element by element, keeps bins near zero
    // from inflating the ratio. The reference must hold a nonzero value. An error of 0.001 against
    // a peak of 4 gives 0.00025.
    return worst / MaxAbs(inReference);
}

TEST(RealFFTTest, MatchesFftwHalfComplexAndInvertsExactly)
{
    for (unsigned int size = 16; size <= 8192; size *= 2)
    {
        SCOPED_TRACE(size);
        RealFFT fft;
        ASSERT_TRUE(fft.Setup(size));
        const std::vector<float> input = Noise(size, size);

        std::vector<float> oracle(size);
        std::vector<float> work = input;
        // FFTW_ESTIMATE plans without overwriting the arrays, so work can be filled before the
        // plan is made.
        fftwf_plan plan =
            fftwf_plan_r2r_1d(static_cast<int>(size), work.data(), oracle.data(), FFTW_R2HC, FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);

        std::vector<float> ours = input;
        fft.Forward(ours.data());
        EXPECT_LT(RelativeError(ours, oracle), 1e-5);

        // Inverse against FFTW's hc2r divided by the size.
        std::vector<float> back(size);
        // A half-complex to real plan may destroy its input, so it gets a copy and oracle stays
        // intact for Inverse below.
        work = oracle;
        plan = fftwf_plan_r2r_1d(static_cast<int>(size), work.data(), back.data(), FFTW_HC2R, FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
        for (float& v : back)
        {
            // FFTW leaves out the factor 1/N, which Inverse applies itself.
            v /= static_cast<float>(size);
        }
        std::vector<float> inverse = oracle;
        fft.Inverse(inverse.data());
        EXPECT_LT(RelativeError(inverse, back), 1e-5);
        // Round trip.
        fft.Inverse(ours.data());
        EXPECT_LT(RelativeError(ours, input), 1e-5);
    }
}

TEST(RealFFTTest, AnalyticSpectraAndSmallSizes)
{
    // A cosine at bin 3 of 64: X[3] = N / 2, all else (near) zero.
    RealFFT fft;
    ASSERT_TRUE(fft.Setup(64));
    std::vector<float> data(64);
    for (int n = 0; n < 64; ++n)
    {
        data[n] = static_cast<float>(std::cos(2.0 * 3.14159265358979323846 * 3.0 * n / 64.0) +
                                     std::sin(2.0 * 3.14159265358979323846 * 5.0 * n / 64.0));
    }
    fft.Forward(data.data());
    for (int i = 0; i < 64; ++i)
    {
        // The unit sine at bin 5 has the spectrum value -i * N / 2. Its imaginary part is stored
        // at N - 5 = 59, hence -32 there.
        const float expected = i == 3 ? 32.0f : (i == 64 - 5 ? -32.0f : 0.0f);
        EXPECT_NEAR(data[i], expected, 2e-5f) << i;
    }
    // DC and Nyquist of size 8.
    ASSERT_TRUE(fft.Setup(8));
    float alternating[8] = {1, -1, 1, -1, 1, -1, 1, -1};
    fft.Forward(alternating);
    // Index N/2 = 4 sums the samples with alternating signs, 8 * 1 = 8, while index 0 sums them
    // plainly to 0. Small integers are exact in float, so equality is fair.
    EXPECT_EQ(alternating[4], 8.0f);
    EXPECT_EQ(alternating[0], 0.0f);

    for (unsigned int size : {1u, 2u, 4u})
    {
        SCOPED_TRACE(size);
        ASSERT_TRUE(fft.Setup(size));
        // The array fits the largest size and smaller ones use its front. For size 2, 3 and -1
        // become 2 and 4, and the inverse gives (2 + 4) / 2 = 3 and (2 - 4) / 2 = -1.
        float values[4] = {3.0f, -1.0f, 2.0f, 0.5f};
        float original[4];
        std::memcpy(original, values, sizeof(values));
        fft.Forward(values);
        fft.Inverse(values);
        for (unsigned int i = 0; i < size; ++i)
        {
            EXPECT_FLOAT_EQ(values[i], original[i]);
        }
    }
    EXPECT_FALSE(fft.Setup(0));
    // 96 = 32 * 3 is not a power of two, so Setup refuses it, as it does zero.
    EXPECT_FALSE(fft.Setup(96));
}

TEST(RealFFTTest, FourWideAndScalarKernelsGiveTheSameBits)
{
    // 8: per-sample stages only; 32, 2048: an even count of four-wide stages
    // after the first two; 64, 4096: an odd count (one single stage last).
    for (unsigned int size : {8u, 16u, 32u, 64u, 2048u, 4096u})
    {
        SCOPED_TRACE(size);
        RealFFT fft;
        ASSERT_TRUE(fft.Setup(size));
        const std::vector<float> input = Noise(size, 7 + size);
        std::vector<float> scalar = input;
        fft.Forward(scalar.data(), RealFFT::Kernel::kScalar);
        std::vector<float> scalarBack = scalar;
        fft.Inverse(scalarBack.data(), RealFFT::Kernel::kScalar);
        // Aligned, and misaligned by one float: the kernels work in their
        // own aligned area, so the caller's alignment does not matter.
        std::vector<float> storage(size + 4);
        for (float* data : {storage.data(), storage.data() + 1})
        {
            SCOPED_TRACE(data == storage.data() ? "aligned" : "misaligned");
            std::memcpy(data, input.data(), sizeof(float) * size);
            fft.Forward(data, RealFFT::kDefaultKernel);
            // Comparing bytes also tells -0 from +0, which a float comparison would not. Stopping
            // here on a mismatch means both inverses start from identical spectra.
            ASSERT_EQ(std::memcmp(scalar.data(), data, sizeof(float) * size), 0);
            fft.Inverse(data, RealFFT::kDefaultKernel);
            ASSERT_EQ(std::memcmp(scalarBack.data(), data, sizeof(float) * size), 0);
        }
    }
}

TEST(RealFFTTest, TransformsAllocateNothing)
{
    RealFFT fft;
    ASSERT_TRUE(fft.Setup(2048));
    std::vector<float> data = Noise(2048, 1);
    // Created after Setup and the input vector, whose allocations are allowed and must stay out of
    // the count.
    VL::Test::AllocationCounter counter;
    fft.Forward(data.data());
    fft.Inverse(data.data());
    EXPECT_EQ(counter.GetCount(), 0u);
}

} // namespace
} // namespace VL
