#include "AudioRender/Panner/PannerKernels.h"

#include "SimdFloat4.h"

namespace VL::Detail
{

namespace
{

struct MonoToStereo
{
    static constexpr unsigned int kIn = 1;
    static constexpr unsigned int kOut = 2;
    static constexpr unsigned int kGains = 2;
    template <class V>
    static void Apply(const V* s, V* d, const V* g)
    {
        d[0] = s[0] * g[0];
        d[1] = s[0] * g[1];
    }
};

struct BalanceAttenuateLeft
{
    static constexpr unsigned int kIn = 2;
    static constexpr unsigned int kOut = 2;
    static constexpr unsigned int kGains = 1;
    template <class V>
    static void Apply(const V* s, V* d, const V* g)
    {
        d[0] = s[0] * g[0];
        d[1] = s[1];
    }
};

struct BalanceAttenuateRight
{
    static constexpr unsigned int kIn = 2;
    static constexpr unsigned int kOut = 2;
    static constexpr unsigned int kGains = 1;
    template <class V>
    static void Apply(const V* s, V* d, const V* g)
    {
        d[0] = s[0];
        d[1] = s[1] * g[0];
    }
};

struct MonoTo51
{
    static constexpr unsigned int kIn = 1;
    static constexpr unsigned int kOut = 5;
    static constexpr unsigned int kGains = 5;
    template <class V>
    static void Apply(const V* s, V* d, const V* g)
    {
        for (unsigned int c = 0; c < 5; ++c)
        {
            d[c] = s[0] * g[c];
        }
    }
};

struct StereoTo51
{
    static constexpr unsigned int kIn = 2;
    static constexpr unsigned int kOut = 5;
    static constexpr unsigned int kGains = 5;
    template <class V>
    static void Apply(const V* s, V* d, const V* g)
    {
        d[0] = s[0] * g[0];
        d[1] = s[1] * g[1];
        d[2] = s[0] * g[2];
        d[3] = s[1] * g[3];
        d[4] = (s[0] + s[1]) * g[4];
    }
};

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

// Gains and channel pointers live in locals: the stores may alias anything as
// far as the compiler knows, and would otherwise force reloads every frame.
template <class Formula>
void RunScalar(const float* inGains, const float* const* inSource, float* const* outDestination,
               unsigned int inBegin, unsigned int inEnd) noexcept
{
    float g[Formula::kGains];
    const float* in[Formula::kIn];
    float* out[Formula::kOut];
    for (unsigned int c = 0; c < Formula::kGains; ++c)
    {
        g[c] = inGains[c];
    }
    for (unsigned int c = 0; c < Formula::kIn; ++c)
    {
        in[c] = inSource[c];
    }
    for (unsigned int c = 0; c < Formula::kOut; ++c)
    {
        out[c] = outDestination[c];
    }
    for (unsigned int i = inBegin; i < inEnd; ++i)
    {
        float s[Formula::kIn];
        float d[Formula::kOut];
        for (unsigned int c = 0; c < Formula::kIn; ++c)
        {
            s[c] = in[c][i];
        }
        Formula::Apply(s, d, g);
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            out[c][i] = d[c];
        }
    }
}

#if defined(__SSE2__)
template <class Formula>
void RunSSE2(const float* inGains, const float* const* inSource, float* const* outDestination,
             unsigned int inNumFrames) noexcept
{
    Float4 g[Formula::kGains];
    const float* in[Formula::kIn];
    float* out[Formula::kOut];
    for (unsigned int c = 0; c < Formula::kGains; ++c)
    {
        g[c] = Float4::Broadcast(inGains[c]);
    }
    for (unsigned int c = 0; c < Formula::kIn; ++c)
    {
        in[c] = inSource[c];
    }
    for (unsigned int c = 0; c < Formula::kOut; ++c)
    {
        out[c] = outDestination[c];
    }
    const unsigned int whole = inNumFrames & ~3u;
    for (unsigned int i = 0; i < whole; i += 4)
    {
        Float4 s[Formula::kIn];
        Float4 d[Formula::kOut];
        for (unsigned int c = 0; c < Formula::kIn; ++c)
        {
            s[c] = Float4::Load(in[c] + i);
        }
        Formula::Apply(s, d, g);
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            d[c].Store(out[c] + i);
        }
    }
    RunScalar<Formula>(inGains, inSource, outDestination, whole, inNumFrames);
}
#endif

} // namespace

void PanScalar(PanKernel inKernel, const float* inGains, const float* const* inSource, float* const* outDestination,
               unsigned int inNumFrames) noexcept
{
    Dispatch(inKernel,
             [&]<class Formula>() { RunScalar<Formula>(inGains, inSource, outDestination, 0, inNumFrames); });
}

void PanSSE2(PanKernel inKernel, const float* inGains, const float* const* inSource, float* const* outDestination,
             unsigned int inNumFrames) noexcept
{
#if defined(__SSE2__)
    Dispatch(inKernel, [&]<class Formula>() { RunSSE2<Formula>(inGains, inSource, outDestination, inNumFrames); });
#else
    PanScalar(inKernel, inGains, inSource, outDestination, inNumFrames);
#endif
}

} // namespace VL::Detail
