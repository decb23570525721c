/*
 * Checks the gain pairs of the linear and equal-power crossfade curves, and the channel gains of
 * BalanceFilter. Tables pair a position with the gains expected there and compare them exactly, so
 * a curve must hit its end values to the bit. Each row builds a new object, so no state carries
 * over between rows.
 */
#include "Host/Effect/CrossfadeTransition.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Effect/BalanceFilter.h"

namespace VL::Host
{
namespace
{

TEST(CrossfadeTransitionTest, CurvesAtTheirEndsMiddleAndBeyond)
{
    struct Case
    {
        TransitionCurve mCurve;
        float mPosition;
        float mA;
        float mB;
    };
    // A NaN position must act like position 0, giving gains 1 and 0, so that NaN never reaches the
    // audio.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float half = static_cast<float>(std::cos(M_PI / 4.0));
    // The cosine of pi/2 is a tiny nonzero float, about 6e-17, so the row for position 1 computes
    // it instead of stating 0.
    const Case cases[] = {
        {TransitionCurve::kLinear, 0.0f, 1.0f, 0.0f},
        {TransitionCurve::kLinear, 0.25f, 0.75f, 0.25f},
        {TransitionCurve::kLinear, 1.0f, 0.0f, 1.0f},
        {TransitionCurve::kLinear, 1.5f, 0.0f, 1.0f},
        {TransitionCurve::kLinear, -0.5f, 1.0f, 0.0f},
        {TransitionCurve::kLinear, nan, 1.0f, 0.0f},
        {TransitionCurve::kEqualPower, 0.0f, 1.0f, 0.0f},
        {TransitionCurve::kEqualPower, 0.5f, half, half},
        {TransitionCurve::kEqualPower, 1.0f, static_cast<float>(std::cos(M_PI / 2.0)), 1.0f},
        {TransitionCurve::kEqualPower, nan, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mCurve) << " at " << c.mPosition);
        CrossfadeTransition transition(c.mCurve);
        // No row expects -1, so an output that GetGains leaves unwritten fails the comparison.
        float a = -1.0f;
        float b = -1.0f;
        transition.GetGains(c.mPosition, &a, &b);
        EXPECT_EQ(a, c.mA);
        EXPECT_EQ(b, c.mB);
    }
    // Equal power keeps a^2 + b^2 at one all along.
    for (float p = 0.0f; p <= 1.0f; p += 0.125f)
    {
        float a = 0.0f;
        float b = 0.0f;
        CrossfadeTransition(TransitionCurve::kEqualPower).GetGains(p, &a, &b);
        EXPECT_NEAR(a * a + b * b, 1.0f, 1e-6f);
    }
}

TEST(BalanceFilterTest, LowersTheFarSideOfAStereoBlockOnly)
{
    struct Case
    {
        float mPosition;
        float mLeft;
        float mRight;
    };
    // A position of 0.5 lowers the left to 1 - 0.5 = 0.5, and -0.25 lowers the right to 0.75. -3
    // is held at -1, which silences the right.
    for (const Case& c : {Case{0.0f, 1.0f, 1.0f}, Case{0.5f, 0.5f, 1.0f}, Case{-0.25f, 1.0f, 0.75f},
                          Case{1.0f, 0.0f, 1.0f}, Case{-3.0f, 1.0f, 0.0f}})
    {
        SCOPED_TRACE(c.mPosition);
        BalanceFilter balance;
        balance.SetParameter(0, c.mPosition);
        AudioBuffer block;
        block.Init(2, 3);
        for (unsigned int i = 0; i < 3; ++i)
        {
            block.GetChannel(0)[i] = block.GetChannel(1)[i] = 1.0f;
        }
        balance.Process(block);
        EXPECT_EQ(block.GetChannel(0)[2], c.mLeft);
        EXPECT_EQ(block.GetChannel(1)[2], c.mRight);
    }
    // Full right would silence a left channel, but a mono block has no far side and must stay as
    // it is.
    BalanceFilter balance(1.0f);
    AudioBuffer mono;
    mono.Init(1, 2);
    mono.GetChannel(0)[0] = mono.GetChannel(0)[1] = 0.5f;
    balance.Process(mono);
    EXPECT_EQ(mono.GetChannel(0)[1], 0.5f);
}

} // namespace
} // namespace VL::Host
