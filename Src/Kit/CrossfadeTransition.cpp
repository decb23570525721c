/*
 * Turns a transition position into gains for its two sides, either linear or as a cosine and sine
 * pair whose squares add up to 1.
 */
#include "Kit/CrossfadeTransition.h"

#include <cmath>
#include <numbers>

namespace VL::Kit
{

void CrossfadeTransition::GetGains(float inPosition, float* outGainA, float* outGainB)
{
    // Written as a negated test so that NaN also becomes 0.
    const double p = !(inPosition > 0.0f) ? 0.0 : inPosition > 1.0f ? 1.0 : static_cast<double>(inPosition);
    if (mCurve == TransitionCurve::kLinear)
    {
        *outGainA = static_cast<float>(1.0 - p);
        *outGainB = static_cast<float>(p);
        return;
    }
    *outGainA = static_cast<float>(std::cos(p * std::numbers::pi / 2.0));
    *outGainB = static_cast<float>(std::sin(p * std::numbers::pi / 2.0));
}

} // namespace VL::Kit
