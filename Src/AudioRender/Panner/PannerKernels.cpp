/*
 * Applies a fixed set of gains to a block of samples. Each formula is written once as a struct
 * whose Apply works on one float or on four at a time, so the scalar and SSE2 paths share the same
 * arithmetic. Dispatch turns the run-time kernel value into one of these structs, LoadGains copies
 * its gains, and the frame loop then runs with both fixed.
 */
#include "AudioRender/Panner/PannerKernels.h"

#include <array>

#include "FrameKernel.h"

namespace VL::Detail
{

namespace
{

// A formula's channel counts and how many gains it takes.
template <unsigned int kSourceChannels, unsigned int kDestinationChannels, unsigned int kGainCount>
struct Shape : FrameShape<kSourceChannels, kDestinationChannels>
{
    // Sets how many floats LoadGains reads, so it has to match the highest gain index that Apply
    // uses.
    static constexpr unsigned int kGains = kGainCount;
    template <class V>
    using Gains = std::array<V, kGainCount>;
};

struct MonoToStereo : Shape<1, 2, 2>
{
    template <class V>
    static void Apply(const V* s, V* d, const Gains<V>& g)
    {
        d[0] = s[0] * g[0];
        d[1] = s[0] * g[1];
    }
};

struct BalanceAttenuateLeft : Shape<2, 2, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Gains<V>& g)
    {
        d[0] = s[0] * g[0];
        // Copied rather than multiplied by 1, so the untouched channel needs no second gain in the
        // caller's array.
        d[1] = s[1];
    }
};

struct BalanceAttenuateRight : Shape<2, 2, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Gains<V>& g)
    {
        d[0] = s[0];
        d[1] = s[1] * g[0];
    }
};

struct MonoTo51 : Shape<1, 5, 5>
{
    template <class V>
    static void Apply(const V* s, V* d, const Gains<V>& g)
    {
        for (unsigned int c = 0; c < 5; ++c)
        {
            d[c] = s[0] * g[c];
        }
    }
};

struct StereoTo51 : Shape<2, 5, 5>
{
    template <class V>
    static void Apply(const V* s, V* d, const Gains<V>& g)
    {
        d[0] = s[0] * g[0];
        d[1] = s[1] * g[1];
        d[2] = s[0] * g[2];
        d[3] = s[1] * g[3];
        // The inputs are summed before the gain, which is why the caller passes half the centre
        // gain: with both inputs at 1 and a full centre gain of 1, g[4] is 0.5 and the output is
        // 1.
        d[4] = (s[0] + s[1]) * g[4];
    }
};

// The choice is made once per block, outside the frame loop. A new kernel needs a case here, as a
// value without one runs nothing and leaves the output as it was.
template <class Visitor>
void Dispatch(PanKernel inKernel, Visitor&& inVisitor)
{
    switch (inKernel)
    {
    case PanKernel::kMonoToStereo:
        return inVisitor.template operator()<MonoToStereo>();
    case PanKernel::kBalanceAttenuateLeft:
        return inVisitor.template operator()<BalanceAttenuateLeft>();
    case PanKernel::kBalanceAttenuateRight:
        return inVisitor.template operator()<BalanceAttenuateRight>();
    case PanKernel::kMonoTo51:
        return inVisitor.template operator()<MonoTo51>();
    case PanKernel::kStereoTo51:
        return inVisitor.template operator()<StereoTo51>();
    }
}

// Reads exactly kGains floats, so the caller's array must hold at least that many: 1 for a balance
// kernel, 5 for a surround one.
template <class Formula>
typename Formula::template Gains<float> LoadGains(const float* inGains) noexcept
{
    typename Formula::template Gains<float> gains;
    for (unsigned int c = 0; c < Formula::kGains; ++c)
    {
        gains[c] = inGains[c];
    }
    return gains;
}

} // namespace

void PanScalar(PanKernel inKernel, const float* inGains, const float* const* inSource,
               float* const* outDestination, unsigned int inNumFrames) noexcept
{
    Dispatch(inKernel,
             [&]<class Formula>()
             {
                 const typename Formula::template Gains<float> gains = LoadGains<Formula>(inGains);
                 RunFrameKernelScalar<Formula>(gains, inSource, outDestination, 0, inNumFrames);
             });
}

void PanSSE2(PanKernel inKernel, const float* inGains, const float* const* inSource,
             float* const* outDestination, unsigned int inNumFrames) noexcept
{
#if defined(__SSE2__)
    Dispatch(inKernel,
             [&]<class Formula>()
             {
                 const typename Formula::template Gains<float> gains = LoadGains<Formula>(inGains);
                 // Both forms of the gains are needed: 10 frames make two four-wide steps with the
                 // broadcast gains, and the last 2 frames use the plain floats.
                 typename Formula::template Gains<Float4> wide;
                 for (unsigned int c = 0; c < Formula::kGains; ++c)
                 {
                     wide[c] = Float4::Broadcast(gains[c]);
                 }
                 RunFrameKernelSSE2<Formula>(wide, gains, inSource, outDestination, inNumFrames);
             });
#else
    // Builds without SSE2 land here, so callers can use PanSSE2 without a check of their own.
    PanScalar(inKernel, inGains, inSource, outDestination, inNumFrames);
#endif
}

} // namespace VL::Detail
