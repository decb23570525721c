/*
 * Shared math constants: pi in float, half the square root of two in double.
 */
#pragma once

namespace Ferro
{

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr double kSqrt2Over264 = 0.70710678118654752440;

} // namespace Ferro
