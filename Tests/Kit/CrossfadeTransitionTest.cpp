/*
 * Compares a transition's two gains with a table of positions inside 0 to 1, beyond both ends and
 * at NaN, then samples the equal-power curve for constant power.
 */
#include "Kit/CrossfadeTransition.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Kit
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
    // NaN compares false with everything, so a plain clamp may let it through. It must act as
    // position 0, with A full and B silent.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float half = static_cast<float>(std::cos(M_PI / 4.0));
    // Gains are compared exactly, so expected values are computed like the curve: the cosine of a
    // rounded pi/2 is about 6e-17, not zero.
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
        // No case expects -1, so an output left unwritten fails.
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

} // namespace
} // namespace VL::Kit
