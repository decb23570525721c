#pragma once

// Per-frame gain kernels of the parametric panners, each with an SSE2 form and
// its always-compiled scalar twin (the same single-precision operations, so
// the same bits). The SSE2 form runs floor(n / 4) four-frame steps, then the
// rest through the twin, and touches no frame at or past n.
//
// Gains per kernel (inGains), channels in the buffers' order:
//   kMonoToStereo            {left, right}:         L = M x left, R = M x right
//   kBalanceAttenuateLeft    {left}:                L = L x left, R = R
//   kBalanceAttenuateRight   {right}:               L = L, R = R x right
//   kMonoTo51                {FL, FR, RL, RR, C}:   channel k = M x gain k (k < 5)
//   kStereoTo51              {FL, FR, RL, RR, C/2}: FL = L x g0, FR = R x g1,
//                                                   RL = L x g2, RR = R x g3,
//                                                   C = (L + R) x g4
// The LFE channel of the 5.1 kernels is left to the LFE filter.

namespace VL::Detail
{

enum class PanKernel
{
    kMonoToStereo,
    kBalanceAttenuateLeft,
    kBalanceAttenuateRight,
    kMonoTo51,
    kStereoTo51
};

void PanScalar(PanKernel inKernel, const float* inGains, const float* const* inSource,
               float* const* outDestination, unsigned int inNumFrames) noexcept;
void PanSSE2(PanKernel inKernel, const float* inGains, const float* const* inSource,
             float* const* outDestination, unsigned int inNumFrames) noexcept;

} // namespace VL::Detail
