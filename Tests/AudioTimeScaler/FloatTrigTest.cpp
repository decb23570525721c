/*
 * Checks float sine, cosine and arc tangent in two stages. The scalar batch results are first held
 * against double-precision library values, with one ulp of room. Those results then become the
 * baseline that the single-value calls and each available kernel must match bit for bit, so
 * accuracy is measured just once. The order matters: a kernel comparison means little if the
 * scalar pass has failed. Bit patterns, not float values, are compared almost throughout, because
 * signed zeros and NaN defeat ==.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTimeScaler/FloatTrig.h"

namespace VL::Detail
{
namespace
{

using Kernel = FloatTrig::Kernel;

// Copies the bytes, which is defined behaviour where reading through a cast pointer would break
// the aliasing rules.
float FromBits(uint32_t inBits)
{
    float value;
    std::memcpy(&value, &inBits, sizeof(value));
    return value;
}

// Tells apart what == cannot: 0.0f gives 0 and -0.0f gives 0x80000000, and a NaN matches itself
// when its bits agree.
uint32_t ToBits(float inValue)
{
    uint32_t bits;
    std::memcpy(&bits, &inValue, sizeof(bits));
    return bits;
}

// Within 1 ulp of the exact value: one of the two floats around the double
// reference (or the reference itself, when it is a float).
bool IsFaithful(float inResult, double inReference)
{
    // Any NaN will do here; sign and payload are not compared.
    if (std::isnan(inReference))
    {
        return std::isnan(inResult);
    }
    const float nearest = static_cast<float>(inReference);
    // An exactly representable reference leaves no room: only its own bits pass. A reference of
    // -0.0 therefore rejects +0.0f.
    if (static_cast<double>(nearest) == inReference)
    {
        return ToBits(inResult) == ToBits(nearest);
    }
    // The second candidate lies on the other side of the reference. For pi, the nearest float
    // 3.1415927 is above it, so the next float down is accepted too. A tiny positive reference
    // such as 3e-77 rounds to 0, and then 0 or the smallest denormal passes.
    const float other = static_cast<double>(nearest) > inReference
                            ? std::nextafter(nearest, -std::numeric_limits<float>::infinity())
                            : std::nextafter(nearest, std::numeric_limits<float>::infinity());
    return ToBits(inResult) == ToBits(nearest) || ToBits(inResult) == ToBits(other);
}

// Unavailable kernels are left out, so the comparisons cover just what this machine can run.
std::vector<Kernel> Kernels()
{
    std::vector<Kernel> kernels;
    for (Kernel kernel : {Kernel::kScalar, Kernel::kSSE2, Kernel::kAVX2})
    {
        if (IsKernelAvailable(kernel))
        {
            kernels.push_back(kernel);
        }
    }
    return kernels;
}

// Every 1021st float of either sign from 0 to 2^21 (denormals included, the
// three-part reduction and its limit), and every 4099th above, up to the
// largest float and the infinities, then NaN; plus the values near the
// quadrant limits of the short reduction and near large multiples of pi/2.
std::vector<float> SineArguments()
{
    std::vector<float> values;
    const uint32_t limit = ToBits(2097152.0f);
    // Positive floats sort like their bit patterns, so stepping the bits walks up through the
    // magnitudes. The upper bound is infinity's pattern, which keeps NaN patterns out of the
    // sweep.
    for (uint32_t bits = 0; bits <= 0x7F800000u; bits += bits < limit ? 1021u : 4099u)
    {
        values.push_back(FromBits(bits));
        values.push_back(-FromBits(bits));
    }
    const float special[] = {0.0f, std::numeric_limits<float>::denorm_min(), FromBits(0x007FFFFFu),
                             std::numeric_limits<float>::min(), 1048576.0f, std::nextafter(1048576.0f, 0.0f),
                             std::nextafter(1048576.0f, 2e6f), 0.7853982f,
                             // the floats below 2^20 nearest a multiple of pi/2
                             0x1.f9cbe2p+7f, 0x1.f9cbe2p+8f, 0x1.2d97c8p+2f, 0x1.9a48dep+15f, 1.5707964f,
                             3.1415927f, 1e22f, 1e30f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float v : special)
    {
        values.push_back(v);
        values.push_back(-v);
    }
    for (double m : {1.0, 7.0, 355.0, 1e6, 6.0e6, 1e9, 1e15, 1e25})
    {
        const float centre = static_cast<float>(m * 1.5707963267948966);
        float v = centre;
        // Backs off 64 floats so that the 128 values stored next straddle the centre: 64 below it,
        // the centre itself and 63 above.
        for (int i = 0; i < 64; ++i)
        {
            v = std::nextafter(v, 0.0f);
        }
        for (int i = 0; i < 128; ++i, v = std::nextafter(v, 1e38f))
        {
            values.push_back(v);
        }
    }
    return values;
}

TEST(FloatTrigTest, SineAndCosineAreFaithfulAndAlikeInEveryKernel)
{
    const std::vector<float> x = SineArguments();
    std::vector<float> sines(x.size());
    std::vector<float> cosines(x.size());
    FloatTrig::SinCos(x.data(), sines.data(), cosines.data(), static_cast<int>(x.size()), Kernel::kScalar);
    int failures = 0;
    for (std::size_t i = 0; i < x.size() && failures < 10; ++i)
    {
        const double reference = static_cast<double>(x[i]);
        // Widening a float to double is exact, so the reference is for the very same argument.
        // Infinite arguments must give NaN.
        if (!IsFaithful(sines[i], std::isinf(x[i]) ? NAN : std::sin(reference)) ||
            !IsFaithful(cosines[i], std::isinf(x[i]) ? NAN : std::cos(reference)))
        {
            ++failures;
            ADD_FAILURE() << "x " << x[i] << " (0x" << std::hex << ToBits(x[i]) << std::dec << "): sin "
                          << sines[i] << " for " << std::sin(reference) << ", cos " << cosines[i] << " for "
                          << std::cos(reference);
        }
        // The single-value functions must agree with the batch call to the bit.
        EXPECT_EQ(ToBits(sines[i]), ToBits(FloatTrig::Sin(x[i])));
        EXPECT_EQ(ToBits(cosines[i]), ToBits(FloatTrig::Cos(x[i])));
    }
    // Odd and even to the bit, zeros keep their sign.
    EXPECT_EQ(ToBits(FloatTrig::Sin(-0.0f)), ToBits(-0.0f));
    EXPECT_EQ(ToBits(FloatTrig::Sin(0.0f)), ToBits(0.0f));
    EXPECT_EQ(FloatTrig::Cos(-0.0f), 1.0f);
    EXPECT_EQ(ToBits(FloatTrig::Sin(-1.0e10f)), ToBits(-FloatTrig::Sin(1.0e10f)));
    EXPECT_EQ(ToBits(FloatTrig::Cos(-1.0e10f)), ToBits(FloatTrig::Cos(1.0e10f)));

    for (Kernel kernel : Kernels())
    {
        SCOPED_TRACE(static_cast<int>(kernel));
        // Every offset into the block, so each lane meets every value.
        for (int offset : {0, 1, 3, 7})
        {
            std::vector<float> s(x.size());
            std::vector<float> c(x.size());
            // Shortening the count by the offset keeps the reads inside x, and also varies how
            // many values remain after the last full vector.
            const int count = static_cast<int>(x.size()) - offset;
            FloatTrig::SinCos(x.data() + offset, s.data(), c.data(), count, kernel);
            ASSERT_EQ(std::memcmp(s.data(), sines.data() + offset, sizeof(float) * count), 0);
            ASSERT_EQ(std::memcmp(c.data(), cosines.data() + offset, sizeof(float) * count), 0);
        }
    }
}

// The expected angle is a double so that IsFaithful can see which side of it a float lies on; a
// float pi would demand one exact result.
struct Atan2Case
{
    float mY;
    float mX;
    double mExpected;
};

TEST(FloatTrigTest, ArcTangentIsFaithfulAndAlikeInEveryKernel)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const double pi = 3.141592653589793;
    // The C rules for zeros, infinities and NaN, signs kept bit for bit.
    const Atan2Case special[] = {
        {0.0f, 0.0f, 0.0},
        {-0.0f, 0.0f, -0.0},
        {0.0f, -0.0f, pi},
        {-0.0f, -0.0f, -pi},
        {0.0f, -2.0f, pi},
        {-0.0f, -2.0f, -pi},
        {0.0f, 2.0f, 0.0},
        {-0.0f, 2.0f, -0.0},
        {3.0f, 0.0f, pi / 2},
        {3.0f, -0.0f, pi / 2},
        {-3.0f, 0.0f, -pi / 2},
        {1.0f, -inf, pi},
        {-1.0f, -inf, -pi},
        {1.0f, inf, 0.0},
        {-1.0f, inf, -0.0},
        {inf, 5.0f, pi / 2},
        {-inf, -5.0f, -pi / 2},
        {inf, -inf, 3 * pi / 4},
        {-inf, inf, -pi / 4},
        {inf, inf, pi / 4},
        {nan, 1.0f, NAN},
        {1.0f, nan, NAN},
        {nan, inf, NAN},
        {tiny, 1.0f, std::atan2(tiny, 1.0)},
        {tiny, -1.0f, std::atan2(tiny, -1.0)},
        {1.0f, tiny, pi / 2},
        {tiny, tiny, pi / 4},
        {-tiny, -tiny, -3 * pi / 4},
        {1e-38f, 3e38f, std::atan2(1e-38, 3e38)},
    };
    std::vector<float> y;
    std::vector<float> x;
    for (const Atan2Case& c : special)
    {
        const float angle = FloatTrig::Atan2(c.mY, c.mX);
        EXPECT_TRUE(IsFaithful(angle, c.mExpected)) << c.mY << ", " << c.mX << " gives " << angle;
        // True for -0.0 as well, so the sign bit has to be compared separately.
        if (c.mExpected == 0.0)
        {
            EXPECT_EQ(std::signbit(angle), std::signbit(c.mExpected)) << c.mY << ", " << c.mX;
        }
        y.push_back(c.mY);
        x.push_back(c.mX);
    }
    // A dense sweep of the ratio (y over a fixed x, every quadrant), then
    // pairs from the whole float range.
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 9973u)
    {
        const float v = FromBits(bits);
        for (float other : {1.0f, -1.0f})
        {
            y.push_back(v);
            x.push_back(other);
            y.push_back(-other);
            x.push_back(v);
        }
    }
    std::mt19937 random(3);
    for (int i = 0; i < 200000; ++i)
    {
        // The mask clears the lowest exponent bit, so the exponent is never all ones and neither
        // infinity nor NaN can appear. The sign bit stays random, and the fixed seed repeats the
        // same pairs on each run.
        const float a = FromBits(random() & 0xFF7FFFFFu);
        const float b = FromBits(random() & 0xFF7FFFFFu);
        y.push_back(a);
        x.push_back(b);
        // Near each other, where the reduction to [-tan(pi/8), tan(pi/8)] cuts.
        y.push_back(a);
        // Even i gives y / x near 0.41421357 and odd i near -2.4142137. Rounding in the product
        // does no harm, as the reference is computed from the stored x.
        x.push_back(a * (i % 2 == 0 ? 2.4142137f : -0.41421357f));
    }
    std::vector<float> angles(y.size());
    FloatTrig::Atan2(y.data(), x.data(), angles.data(), static_cast<int>(y.size()), Kernel::kScalar);
    // Stops after ten inaccurate results to keep the log short.
    int failures = 0;
    for (std::size_t i = 0; i < y.size() && failures < 10; ++i)
    {
        const double reference = std::atan2(static_cast<double>(y[i]), static_cast<double>(x[i]));
        if (!IsFaithful(angles[i], reference))
        {
            ++failures;
            ADD_FAILURE() << "atan2(" << y[i] << ", " << x[i] << ") = " << angles[i] << " for " << reference;
        }
        EXPECT_EQ(ToBits(angles[i]), ToBits(FloatTrig::Atan2(y[i], x[i])));
    }
    for (Kernel kernel : Kernels())
    {
        SCOPED_TRACE(static_cast<int>(kernel));
        for (int offset : {0, 1, 3, 7})
        {
            std::vector<float> a(y.size());
            const int count = static_cast<int>(y.size()) - offset;
            FloatTrig::Atan2(y.data() + offset, x.data() + offset, a.data(), count, kernel);
            // Element i of this run belongs to element offset + i of the scalar baseline.
            ASSERT_EQ(std::memcmp(a.data(), angles.data() + offset, sizeof(float) * count), 0);
        }
    }
}

} // namespace
} // namespace VL::Detail
