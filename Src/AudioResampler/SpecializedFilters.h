#pragma once

// The fixed polyphase filters of the exact 1:2 and 2:3 converters and the
// per-frame dot product they share. Taps: a Kaiser-windowed sinc (beta 6.8,
// half-length 5 input frames) scaled by 0.98899406, sampled at the phases'
// distances; the values are binding to the bit.

#include <cstddef>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Detail
{

inline constexpr unsigned int kSpecializedHistoryRows = 7;

// Identity phase: offsets -4 ... +4.
inline constexpr float kPhaseIdentity[9] = {2.3786186e-09f,  -7.942459e-09f, 1.6327997e-08f,
                                            -2.4245537e-08f, 0.98899406f,    -2.4245537e-08f,
                                            1.6327997e-08f,  -7.942459e-09f, 2.3786186e-09f};
// Half phase (1:2): offsets -4 ... +5.
inline constexpr float kPhaseHalf[10] = {0.0023667177f, -0.015379166f, 0.054600246f, -0.1572644f,
                                         0.6101129f,    0.6101129f,    -0.1572644f,  0.054600246f,
                                         -0.015379166f, 0.0023667177f};
// One-third phase (2:3): offsets -4 ... +5.
inline constexpr float kPhaseThird[10] = {0.0030268815f, -0.01690132f, 0.056786474f, -0.16295487f,
                                          0.8065488f,    0.38666168f,  -0.11434115f, 0.039143216f,
                                          -0.010339182f, 0.001311488f};
// Two-thirds phase (2:3): the one-third taps reversed.
inline constexpr float kPhaseTwoThirds[10] = {0.001311488f, -0.010339182f, 0.039143216f, -0.11434115f,
                                              0.38666168f,  0.8065488f,    -0.16295487f, 0.056786474f,
                                              -0.01690132f, 0.0030268815f};

// One output sample: sum of inTaps[j] x x(k - 4 + j), accumulated in float
// from the lowest offset up. x(t) is input frame t for t >= 0 and history row
// -t - 1 before the block.
template <int kTaps>
inline float SpecializedDot(const float (&inTaps)[kTaps], const float* inInput, const float* inHistory,
                            unsigned int inChannels, long long inK)
{
    const long long first = inK - 4;
    if (first >= 0)
    {
        // The steady part of a block: every tap reads the input.
        const float* x = inInput + first;
        float sum = inTaps[0] * x[0];
        for (int j = 1; j < kTaps; ++j)
        {
            sum += inTaps[j] * x[j];
        }
        return sum;
    }
    auto sample = [&](long long inT)
    { return inT >= 0 ? inInput[inT] : inHistory[static_cast<std::size_t>(-inT - 1) * inChannels]; };
    float sum = inTaps[0] * sample(first);
    for (int j = 1; j < kTaps; ++j)
    {
        sum += inTaps[j] * sample(first + j);
    }
    return sum;
}

// Floor division by a positive divisor.
inline long long FloorDiv(long long inValue, long long inDivisor) noexcept
{
    const long long quotient = inValue / inDivisor;
    return (inValue % inDivisor != 0 && inValue < 0) ? quotient - 1 : quotient;
}

} // namespace VL::Detail
