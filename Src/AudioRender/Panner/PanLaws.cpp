/*
 * Converts pan positions into channel gains with sine and cosine curves. The two surround laws
 * start from ComputeBasis, which splits the signal between front and rear by y and between front
 * sides and centre by z, then each shapes the left-right spread from x. The functions keep no
 * state; UpdateBalanceGains alone writes into a struct its caller keeps from call to call.
 */
#include "AudioRender/Panner/PanLaws.h"

#include <algorithm>
#include <cmath>

#include "Ferro/Constants.h"

namespace VL::Detail
{

namespace
{

constexpr double kPiWide = static_cast<double>(Ferro::kPi);

// Front and rear weights, centre share and centre weight, shared by both
// surround laws.
struct SurroundBasis
{
    float mFront;
    float mRear;
    float mCos;
    float mSin;
    float mCentreWeight;
};

SurroundBasis ComputeBasis(float inX, float inY, float inZ) noexcept
{
    SurroundBasis basis;
    // y = 0 gives all front, y = 0.5 gives about 0.707 to each, so the summed power stays at 1.
    const float frontRear = static_cast<float>(static_cast<double>(inY) * kPiWide / 2.0);
    basis.mFront = std::cos(frontRear);
    basis.mRear = std::sin(frontRear);
    const double share = static_cast<double>(inZ) * kPiWide / 2.0;
    basis.mCos = static_cast<float>(std::cos(share));
    basis.mSin = static_cast<float>(std::sin(share));
    // Both branches trace one arch: 0 at the left end, 1 in the middle, about 0 at the right end.
    // x = 0.25 and x = 0.75 both give about 0.707.
    basis.mCentreWeight = inX > 0.5f
                              ? static_cast<float>(std::cos((static_cast<double>(inX) - 0.5) * kPiWide))
                              : std::sin(inX * Ferro::kPi);
    return basis;
}

// sin(bracket x pi/2) in double from the float bracket, rounded to float.
float FrontSine(float inBracket) noexcept
{
    return static_cast<float>(std::sin(static_cast<double>(inBracket) * kPiWide / 2.0));
}

} // namespace

float ClampPanPosition(float inPosition) noexcept
{
    // NaN compares false with both limits, so std::clamp would hand it back; infinities do clamp
    // to the ends.
    if (std::isnan(inPosition))
    {
        return 0.5f;
    }
    return std::clamp(inPosition, 0.0f, 1.0f);
}

float SanitizeLFELevel(float inLevel) noexcept
{
    return std::isnan(inLevel) ? 0.0f : inLevel;
}

StereoPanGains ComputeMonoToStereoGains(float inX) noexcept
{
    const float angle = static_cast<float>(kPiWide * 2.0 * 0.25 * static_cast<double>(inX));
    StereoPanGains gains;
    gains.mRight = std::sin(angle);
    // At the right end cosf leaves a residue of about -4e-8; the left side is
    // meant to be closed exactly.
    gains.mLeft = gains.mRight == 1.0f ? 0.0f : std::cos(angle);
    return gains;
}

void UpdateBalanceGains(float inX, BalanceGains& ioGains) noexcept
{
    // Only an exact 0.5 counts as unity, and the other fields then keep their old values, so
    // readers must test mUnity first.
    if (inX == 0.5f)
    {
        ioGains.mUnity = true;
    }
    else if (inX < 0.5f)
    {
        ioGains.mUnity = false;
        ioGains.mAttenuateRight = true;
        // Rises from 0 at x = 0 towards 1 near the middle, so the gain meets unity without a jump.
        ioGains.mRight = std::sin(static_cast<float>(kPiWide * 2.0 * 0.5 * static_cast<double>(inX)));
    }
    else
    {
        ioGains.mUnity = false;
        ioGains.mAttenuateRight = false;
        ioGains.mLeft = std::sin(static_cast<float>(kPiWide * (1.0 - static_cast<double>(inX))));
    }
}

SurroundGains ComputeMonoTo51Gains(float inX, float inY, float inZ) noexcept
{
    const SurroundBasis basis = ComputeBasis(inX, inY, inZ);
    // a and b are the parts of the front brackets that z cannot move to the centre. With x = 0.25
    // and y = 0, a is 0.5 and b is 0: z = 0 gives left 0.924, right 0.383 and no centre, while z =
    // 1 gives left and centre 0.707 each and right about 0.
    const float a = std::max(0.0f, 1.0f - 2.0f * inX);
    const float b = std::max(0.0f, 2.0f * inX - 1.0f);
    const float halfPiX = inX * Ferro::kPi / 2.0f;
    SurroundGains gains;
    gains.mFrontLeft = FrontSine(((1.0f - inX) - a) * basis.mCos + a) * basis.mFront;
    gains.mFrontRight = FrontSine((inX - b) * basis.mCos + b) * basis.mFront;
    gains.mRearLeft = std::cos(halfPiX) * basis.mRear;
    gains.mRearRight = std::sin(halfPiX) * basis.mRear;
    gains.mCentre = basis.mCentreWeight * basis.mFront * basis.mSin;
    return gains;
}

SurroundGains ComputeStereoTo51Gains(float inX, float inY, float inZ) noexcept
{
    const SurroundBasis basis = ComputeBasis(inX, inY, inZ);
    // Each input keeps full reach until x passes the middle away from its side, so x = 0.5 with y
    // = 0 and z = 0 gives both fronts 1, where the mono law gives 0.707.
    const float leftReach = std::min(1.0f, 2.0f * (1.0f - inX));
    const float a = std::max(0.0f, 1.0f - 2.0f * inX);
    const float rightReach = std::min(1.0f, 2.0f * inX);
    const float b = std::max(0.0f, 2.0f * inX - 1.0f);
    const float halfPiX = inX * Ferro::kPi / 2.0f;
    SurroundGains gains;
    gains.mFrontLeft = FrontSine((leftReach - a) * basis.mCos + a) * basis.mFront;
    gains.mFrontRight = FrontSine((rightReach - b) * basis.mCos + b) * basis.mFront;
    // The rear pair acts as a balance, with only the side x moves away from scaled down. The
    // centre weight is 1 at x = 0.5, so the branches meet there.
    if (inX > 0.5f)
    {
        gains.mRearLeft = basis.mCentreWeight * basis.mRear;
        gains.mRearRight = basis.mRear;
    }
    else
    {
        gains.mRearLeft = basis.mRear;
        gains.mRearRight = basis.mCentreWeight * basis.mRear;
    }
    gains.mCentre = basis.mCentreWeight * basis.mFront * basis.mSin;
    // The LFE weights follow x alone; front-rear and centre share do not change them.
    gains.mLFELeft = std::cos(halfPiX);
    gains.mLFERight = std::sin(halfPiX);
    return gains;
}

} // namespace VL::Detail
