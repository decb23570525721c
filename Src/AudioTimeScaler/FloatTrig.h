#pragma once

#include "SimdKernel.h"

namespace VL::Detail
{

// The phase vocoder's own arc tangent, sine and cosine of floats, so that its
// output has the same bits on every machine (C libraries differ in the last
// bit) and its bin loops can run several lanes at a time.
//
// Each result is within 1 ulp of the exact value over the whole float range
// (faithfully rounded): the argument is taken to double exactly, reduced and
// evaluated there with an error below 1e-13 of the result, then rounded to
// float once. Sine and cosine reduce |x| <= 2^20 by pi/2 in three parts
// (Cody-Waite) and larger arguments exactly against 2/pi to 256 bits (Payne-
// Hanek); infinities and NaN give NaN. Arc tangent follows the C rules for
// zeros of either sign, infinities and NaN.
//
// The block forms take a kernel; every kernel gives the scalar functions'
// bits, lane by lane: the vector kernels run the same double operations in
// the same order and hand the rare lanes they do not cover (huge or
// non-finite arguments, zeros) to the scalar functions.
namespace FloatTrig
{
using Kernel = SimdKernel;

float Atan2(float inY, float inX) noexcept;
void SinCos(float inX, float& outSin, float& outCos) noexcept;
float Sin(float inX) noexcept;
float Cos(float inX) noexcept;

// outAngle[i] = Atan2(inY[i], inX[i]) for i < inCount.
void Atan2(const float* inY, const float* inX, float* outAngle, int inCount, Kernel inKernel) noexcept;
// outSin[i], outCos[i] = SinCos(inX[i]) for i < inCount.
void SinCos(const float* inX, float* outSin, float* outCos, int inCount, Kernel inKernel) noexcept;
} // namespace FloatTrig

} // namespace VL::Detail
