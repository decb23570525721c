#pragma once

// Gain laws of the parametric panners. Each function is evaluated exactly as
// the panners need it (which products are formed in double, which in float),
// because the gains are binding to the bit. Pi is the single-precision
// Ferro::kPi throughout, widened where a term is formed in double. The laws
// take positions in 0 ... 1; the panners clamp what their parameters deliver
// with ClampPanPosition first.

namespace VL::Detail
{

// A pan position as the laws take it: clamped to 0 ... 1, and NaN as the
// centre (0.5). Outside that range the laws give negative gains (an inverted
// signal) and NaN gives NaN samples.
float ClampPanPosition(float inPosition) noexcept;

// An LFE level as the surround panners apply it: NaN (which would fill the
// LFE channel with NaN) as 0; any other value as given.
float SanitizeLFELevel(float inLevel) noexcept;

// Constant-power mono-to-stereo pan of position x (0 left, 1 right).
struct StereoPanGains
{
    float mLeft = 0.0f;
    float mRight = 0.0f;
};
StereoPanGains ComputeMonoToStereoGains(float inX) noexcept;

// Stereo balance of position x: x = 0.5 passes both channels unchanged (unity);
// x < 0.5 attenuates the right channel, x > 0.5 the left one. Only the gain of
// the attenuated side is recomputed; the other keeps its earlier value.
struct BalanceGains
{
    float mLeft = 0.0f;
    float mRight = 0.0f;
    bool mAttenuateRight = false;
    bool mUnity = false;
};
void UpdateBalanceGains(float inX, BalanceGains& ioGains) noexcept;

// Surround placement: x left-right, y front-rear, z centre share. The LFE
// weights are those of the stereo feed (left input, right input).
struct SurroundGains
{
    float mFrontLeft = 0.0f;
    float mFrontRight = 0.0f;
    float mRearLeft = 0.0f;
    float mRearRight = 0.0f;
    float mCentre = 0.0f;
    float mLFELeft = 0.0f;
    float mLFERight = 0.0f;
};
SurroundGains ComputeMonoTo51Gains(float inX, float inY, float inZ) noexcept;
SurroundGains ComputeStereoTo51Gains(float inX, float inY, float inZ) noexcept;

} // namespace VL::Detail
