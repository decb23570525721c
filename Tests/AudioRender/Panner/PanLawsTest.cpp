#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "AudioRender/Panner/PanLaws.h"
#include "Ferro/Constants.h"

namespace VL::Detail
{
namespace
{

constexpr float kQuarterPowerGain = 0.70710677f;

TEST(PanLawsTest, MonoToStereoEndsAreExactAndCentreIsEqualPower)
{
    const StereoPanGains left = ComputeMonoToStereoGains(0.0f);
    EXPECT_EQ(left.mLeft, 1.0f);
    EXPECT_EQ(left.mRight, 0.0f);

    // sinf(pi/2) rounds to 1.0 exactly; the left side is then closed exactly,
    // not left at cosf's residue.
    const StereoPanGains right = ComputeMonoToStereoGains(1.0f);
    EXPECT_EQ(right.mRight, 1.0f);
    EXPECT_NE(std::cos(Ferro::kPi / 2.0f), 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(right.mLeft), 0u);

    const StereoPanGains centre = ComputeMonoToStereoGains(0.5f);
    EXPECT_NEAR(centre.mLeft, kQuarterPowerGain, 1e-6f);
    EXPECT_NEAR(centre.mRight, kQuarterPowerGain, 1e-6f);
}

TEST(PanLawsTest, BalanceAttenuatesOneSideOnly)
{
    BalanceGains gains;
    UpdateBalanceGains(0.5f, gains);
    EXPECT_TRUE(gains.mUnity);

    UpdateBalanceGains(0.25f, gains);
    EXPECT_FALSE(gains.mUnity);
    EXPECT_TRUE(gains.mAttenuateRight);
    EXPECT_EQ(gains.mRight, std::sin(Ferro::kPi / 4.0f));

    UpdateBalanceGains(1.0f, gains);
    EXPECT_FALSE(gains.mUnity);
    EXPECT_FALSE(gains.mAttenuateRight);
    EXPECT_EQ(gains.mLeft, 0.0f);
    // The right gain of the earlier position is kept, but not used.
    EXPECT_EQ(gains.mRight, std::sin(Ferro::kPi / 4.0f));

    UpdateBalanceGains(0.75f, gains);
    EXPECT_EQ(gains.mLeft, std::sin(Ferro::kPi / 4.0f));
}

TEST(PanLawsTest, MonoTo51CentredFront)
{
    const SurroundGains front = ComputeMonoTo51Gains(0.5f, 0.0f, 0.0f);
    EXPECT_NEAR(front.mFrontLeft, kQuarterPowerGain, 1e-6f);
    EXPECT_EQ(front.mFrontLeft, front.mFrontRight);
    EXPECT_EQ(front.mRearLeft, 0.0f);
    EXPECT_EQ(front.mRearRight, 0.0f);
    EXPECT_EQ(front.mCentre, 0.0f);

    // z = 1: the centre carries a centred source alone. cos(pi/2) rounds to a
    // small residue, so the fronts are nearly, not exactly, zero.
    const SurroundGains centre = ComputeMonoTo51Gains(0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(centre.mFrontLeft, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.mFrontRight, 0.0f, 1e-6f);
    EXPECT_EQ(centre.mCentre, 1.0f);

    // y = 1: all rear, split by x.
    const SurroundGains rear = ComputeMonoTo51Gains(0.5f, 1.0f, 0.0f);
    EXPECT_NEAR(rear.mFrontLeft, 0.0f, 1e-6f);
    EXPECT_NEAR(rear.mRearLeft, kQuarterPowerGain, 1e-6f);
    EXPECT_NEAR(rear.mRearRight, kQuarterPowerGain, 1e-6f);

    // Hard left: front left only.
    const SurroundGains left = ComputeMonoTo51Gains(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(left.mFrontLeft, 1.0f);
    EXPECT_EQ(left.mFrontRight, 0.0f);
    EXPECT_EQ(left.mCentre, 0.0f);
}

TEST(PanLawsTest, StereoTo51HardLeftFront)
{
    const SurroundGains gains = ComputeStereoTo51Gains(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(gains.mFrontLeft, 1.0f);
    EXPECT_EQ(gains.mRearLeft, 0.0f);
    EXPECT_EQ(gains.mLFELeft, 1.0f);
    EXPECT_EQ(gains.mFrontRight, 0.0f);
    EXPECT_EQ(gains.mRearRight, 0.0f);
    EXPECT_EQ(gains.mCentre, 0.0f);
    EXPECT_EQ(gains.mLFERight, 0.0f);

    // Centred: each input keeps its own front side; with full centre share
    // both move to the centre instead.
    const SurroundGains wide = ComputeStereoTo51Gains(0.5f, 0.0f, 0.0f);
    EXPECT_EQ(wide.mFrontLeft, 1.0f);
    EXPECT_EQ(wide.mFrontRight, 1.0f);
    EXPECT_EQ(wide.mCentre, 0.0f);
    const SurroundGains centre = ComputeStereoTo51Gains(0.5f, 0.0f, 1.0f);
    EXPECT_EQ(centre.mCentre, 1.0f);
    EXPECT_NEAR(centre.mFrontLeft, 0.0f, 1e-6f);

    // Right of centre at the rear: the right input at full weight, the left
    // one weighted by the centre weight.
    const SurroundGains rear = ComputeStereoTo51Gains(0.75f, 1.0f, 0.0f);
    EXPECT_EQ(rear.mRearRight, 1.0f);
    EXPECT_NEAR(rear.mRearLeft, kQuarterPowerGain, 1e-6f);
}

uint32_t Bits(float inValue)
{
    return std::bit_cast<uint32_t>(inValue);
}

// Away from the special positions the gains are bound to the precision each
// term is formed in: double where the laws say so, float elsewhere. The
// reference spells every term out in that precision.
TEST(PanLawsTest, SurroundGainsAtGenericPositionsKeepTheirPrecision)
{
    const double pi = static_cast<double>(Ferro::kPi);
    const float fpi = Ferro::kPi;
    struct Position
    {
        float mX;
        float mY;
        float mZ;
    };
    for (const Position& p :
         {Position{0.3f, 0.4f, 0.6f}, Position{0.7f, 0.15f, 0.35f}, Position{0.55f, 0.9f, 0.1f}})
    {
        SCOPED_TRACE(::testing::Message() << p.mX << " " << p.mY << " " << p.mZ);
        const float x = p.mX;
        const float frontRear = static_cast<float>(static_cast<double>(p.mY) * pi / 2.0);
        const float front = std::cos(frontRear);
        const float rear = std::sin(frontRear);
        const float cc = static_cast<float>(std::cos(static_cast<double>(p.mZ) * pi / 2.0));
        const float sc = static_cast<float>(std::sin(static_cast<double>(p.mZ) * pi / 2.0));
        const float k =
            x > 0.5f ? static_cast<float>(std::cos((static_cast<double>(x) - 0.5) * pi)) : std::sin(x * fpi);
        auto frontSine = [&](float inBracket)
        { return static_cast<float>(std::sin(static_cast<double>(inBracket) * pi / 2.0)) * front; };
        const float a = std::max(0.0f, 1.0f - 2.0f * x);
        const float b = std::max(0.0f, 2.0f * x - 1.0f);

        const SurroundGains mono = ComputeMonoTo51Gains(p.mX, p.mY, p.mZ);
        EXPECT_EQ(Bits(mono.mFrontLeft), Bits(frontSine((1.0f - x - a) * cc + a)));
        EXPECT_EQ(Bits(mono.mFrontRight), Bits(frontSine((x - b) * cc + b)));
        EXPECT_EQ(Bits(mono.mRearLeft), Bits(std::cos(x * fpi / 2.0f) * rear));
        EXPECT_EQ(Bits(mono.mRearRight), Bits(std::sin(x * fpi / 2.0f) * rear));
        EXPECT_EQ(Bits(mono.mCentre), Bits(k * front * sc));

        const float reachLeft = std::min(1.0f, 2.0f * (1.0f - x));
        const float reachRight = std::min(1.0f, 2.0f * x);
        const SurroundGains stereo = ComputeStereoTo51Gains(p.mX, p.mY, p.mZ);
        EXPECT_EQ(Bits(stereo.mFrontLeft), Bits(frontSine((reachLeft - a) * cc + a)));
        EXPECT_EQ(Bits(stereo.mFrontRight), Bits(frontSine((reachRight - b) * cc + b)));
        EXPECT_EQ(Bits(stereo.mRearLeft), Bits(x > 0.5f ? k * rear : rear));
        EXPECT_EQ(Bits(stereo.mRearRight), Bits(x > 0.5f ? rear : k * rear));
        EXPECT_EQ(Bits(stereo.mCentre), Bits(k * front * sc));
        EXPECT_EQ(Bits(stereo.mLFELeft), Bits(std::cos(x * fpi / 2.0f)));
        EXPECT_EQ(Bits(stereo.mLFERight), Bits(std::sin(x * fpi / 2.0f)));
    }

    // The stereo laws' angles are formed in double, then rounded.
    const float x = 0.3f;
    EXPECT_EQ(Bits(ComputeMonoToStereoGains(x).mRight),
              Bits(std::sin(static_cast<float>(pi * 2.0 * 0.25 * static_cast<double>(x)))));
    BalanceGains balance;
    UpdateBalanceGains(x, balance);
    EXPECT_EQ(Bits(balance.mRight),
              Bits(std::sin(static_cast<float>(pi * 2.0 * 0.5 * static_cast<double>(x)))));
    UpdateBalanceGains(0.8f, balance);
    EXPECT_EQ(Bits(balance.mLeft),
              Bits(std::sin(static_cast<float>(pi * (1.0 - static_cast<double>(0.8f))))));
}

} // namespace
} // namespace VL::Detail
