#include "AudioChannelMixKernels.h"

#include "SimdFloat4.h"

namespace VL::Detail
{

namespace
{

// Channel positions in a 5.1 buffer.
constexpr unsigned int kFL = 0;
constexpr unsigned int kFR = 1;
constexpr unsigned int kRL = 2;
constexpr unsigned int kRR = 3;
constexpr unsigned int kCE = 4;
constexpr unsigned int kLFE = 5;

template <class V>
struct Constants
{
    V mHalf;
    V mThreeQuarters;
    V mFourFifths;
    V mThird;     // the path's own 1/3
    V mThirdWide; // 1/3 of the four-wide path, used by the stereo folds in both paths
    V mSixth;
    V mTwoThirds; // the path's own 2/3
    V mG1;
    V mG2;
    V mG3;
};

template <class V>
Constants<V> MakeConstants(FoldConstants inConstants, V (*inMake)(float))
{
    const bool wide = inConstants == FoldConstants::kFourWide;
    return Constants<V>{inMake(0.5f),
                        inMake(0.75f),
                        inMake(0.8f),
                        inMake(wide ? kThirdFourWide : kThirdPerSample),
                        inMake(kThirdFourWide),
                        inMake(kSixth),
                        inMake(wide ? kTwoThirdsFourWide : kTwoThirdsPerSample),
                        inMake(kFrontLFEMonoGain),
                        inMake(kFrontRearStereoGain),
                        inMake(kFrontRearLFEStereoGain)};
}

// The formulas, evaluated left to right as written.
struct StereoToMono
{
    static constexpr unsigned int kIn = 2;
    static constexpr unsigned int kOut = 1;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (s[1] + s[0]) * k.mHalf;
    }
};

struct FrontToMono
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 1;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = ((s[kFR] + s[kFL]) + s[kCE]) * k.mThird;
    }
};

struct FrontToStereo
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 2;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (s[kFL] * k.mThreeQuarters + s[kCE] * k.mHalf) * k.mFourFifths;
        d[1] = (s[kFR] * k.mThreeQuarters + s[kCE] * k.mHalf) * k.mFourFifths;
    }
};

struct FrontRearToMono
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 1;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (((s[kFR] + s[kFL]) + s[kCE]) * k.mThird + (s[kRL] + s[kRR]) * k.mSixth) * k.mThreeQuarters;
    }
};

struct FrontRearToStereo
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 2;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = ((s[kFL] * k.mThreeQuarters + s[kCE] * k.mHalf) + s[kRL] * k.mThirdWide) * k.mG2;
        d[1] = ((s[kFR] * k.mThreeQuarters + s[kCE] * k.mHalf) + s[kRR] * k.mThirdWide) * k.mG2;
    }
};

struct FrontLFEToMono
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 1;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (((s[kFR] + s[kFL]) + s[kCE]) * k.mThird + s[kLFE] * k.mSixth) * k.mG1;
    }
};

struct FrontLFEToStereo
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 2;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = ((s[kFL] * k.mThreeQuarters + s[kCE] * k.mHalf) + s[kLFE] * k.mThirdWide) * k.mG2;
        d[1] = ((s[kFR] * k.mThreeQuarters + s[kCE] * k.mHalf) + s[kLFE] * k.mThirdWide) * k.mG2;
    }
};

struct FrontRearLFEToMono
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 1;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (((s[kFL] + s[kFR]) + s[kCE]) * k.mThird + ((s[kRR] + s[kRL]) + s[kLFE]) * k.mSixth) * k.mTwoThirds;
    }
};

struct FrontRearLFEToStereo
{
    static constexpr unsigned int kIn = 6;
    static constexpr unsigned int kOut = 2;
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = ((s[kFL] * k.mThreeQuarters + s[kCE] * k.mHalf) + (s[kLFE] + s[kRL]) * k.mThirdWide) * k.mG3;
        d[1] = ((s[kFR] * k.mThreeQuarters + s[kCE] * k.mHalf) + (s[kRR] + s[kLFE]) * k.mThirdWide) * k.mG3;
    }
};

// Calls inVisitor.template operator()<Formula>() for the fold's formula.
template <class Visitor>
void Dispatch(Fold inFold, Visitor&& inVisitor)
{
    switch (inFold)
    {
    case Fold::kStereoToMono:
        return inVisitor.template operator()<StereoToMono>();
    case Fold::k51FrontToMono:
        return inVisitor.template operator()<FrontToMono>();
    case Fold::k51FrontToStereo:
        return inVisitor.template operator()<FrontToStereo>();
    case Fold::k51FrontRearToMono:
        return inVisitor.template operator()<FrontRearToMono>();
    case Fold::k51FrontRearToStereo:
        return inVisitor.template operator()<FrontRearToStereo>();
    case Fold::k51FrontLFEToMono:
        return inVisitor.template operator()<FrontLFEToMono>();
    case Fold::k51FrontLFEToStereo:
        return inVisitor.template operator()<FrontLFEToStereo>();
    case Fold::k51FrontRearLFEToMono:
        return inVisitor.template operator()<FrontRearLFEToMono>();
    case Fold::k51FrontRearLFEToStereo:
        return inVisitor.template operator()<FrontRearLFEToStereo>();
    }
}

float MakeFloat(float inValue)
{
    return inValue;
}

// Channel pointers and constants are copied into locals so that the stores
// (which may alias anything to the compiler) do not force them to be reloaded
// every frame.
template <class Formula>
void RunScalar(const float* const* inSource, float* const* outDestination, unsigned int inBegin, unsigned int inEnd,
               const Constants<float>& inK) noexcept
{
    const Constants<float> k = inK;
    const float* in[Formula::kIn];
    float* out[Formula::kOut];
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
        Formula::Apply(s, d, k);
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            out[c][i] = d[c];
        }
    }
}

#if defined(__SSE2__)

Float4 MakeFloat4(float inValue)
{
    return Float4::Broadcast(inValue);
}

template <class Formula>
void RunSSE2(const float* const* inSource, float* const* outDestination, unsigned int inNumFrames,
             const Constants<Float4>& inK, const Constants<float>& inTailK) noexcept
{
    const Constants<Float4> k = inK;
    const float* in[Formula::kIn];
    float* out[Formula::kOut];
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
        Formula::Apply(s, d, k);
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            d[c].Store(out[c] + i);
        }
    }
    RunScalar<Formula>(inSource, outDestination, whole, inNumFrames, inTailK);
}

#endif

} // namespace

unsigned int GetFoldSourceChannels(Fold inFold) noexcept
{
    unsigned int count = 0;
    Dispatch(inFold, [&]<class Formula>() { count = Formula::kIn; });
    return count;
}

unsigned int GetFoldDestinationChannels(Fold inFold) noexcept
{
    unsigned int count = 0;
    Dispatch(inFold, [&]<class Formula>() { count = Formula::kOut; });
    return count;
}

void FoldScalar(Fold inFold, FoldConstants inConstants, const float* const* inSource, float* const* outDestination,
                unsigned int inNumFrames) noexcept
{
    const Constants<float> k = MakeConstants<float>(inConstants, &MakeFloat);
    Dispatch(inFold,
             [&]<class Formula>() { RunScalar<Formula>(inSource, outDestination, 0, inNumFrames, k); });
}

void FoldSSE2(Fold inFold, const float* const* inSource, float* const* outDestination,
              unsigned int inNumFrames) noexcept
{
#if defined(__SSE2__)
    const Constants<Float4> k = MakeConstants<Float4>(FoldConstants::kFourWide, &MakeFloat4);
    const Constants<float> tail = MakeConstants<float>(FoldConstants::kFourWide, &MakeFloat);
    Dispatch(inFold, [&]<class Formula>() { RunSSE2<Formula>(inSource, outDestination, inNumFrames, k, tail); });
#else
    FoldScalar(inFold, FoldConstants::kFourWide, inSource, outDestination, inNumFrames);
#endif
}

} // namespace VL::Detail
