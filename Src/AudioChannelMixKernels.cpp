/*
 * Folds 5.1 frames down to stereo or mono, and stereo frames to mono, each output being a weighted
 * sum of channels of the same frame. Each formula is a struct whose Apply is written once for a
 * value type V, so the same text works on one float or on a Float4. A fold call builds its
 * constants first, then Dispatch turns the Fold value into a formula type and hands it to the
 * frame loop. The channel count queries go through the same Dispatch, so they report the shape of
 * the formula that will run.
 */
#include "AudioChannelMixKernels.h"

#include "FrameKernel.h"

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

// One set of factors for a whole call, as single floats or with each value repeated across a
// Float4.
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
    // Shared by the two stereo folds that add one extra channel per side, rear or LFE.
    V mG2;
    V mG3;
};

template <class V>
Constants<V> MakeConstants(FoldConstants inConstants, V (*inMake)(float))
{
    // The choice changes only mThird and mTwoThirds, so it can affect just the four 5.1 to mono
    // folds.
    const bool wide = inConstants == FoldConstants::kFourWide;
    // Filled by position, in the order of the fields. All have type V, so a swapped pair would
    // still compile.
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

// Terms several folds share: the front sum of the mono folds (the operand
// order varies between them) and one side's front image of the stereo folds.
template <class V>
V FrontThird(V inFirst, V inSecond, V inCentre, const Constants<V>& k)
{
    // Each float addition rounds, so the grouping is part of the result: the centre is added last.
    return ((inFirst + inSecond) + inCentre) * k.mThird;
}

template <class V>
V FrontSide(V inFront, V inCentre, const Constants<V>& k)
{
    return inFront * k.mThreeQuarters + inCentre * k.mHalf;
}

// The formulas, evaluated left to right as written.
struct StereoToMono : FrameShape<2, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (s[1] + s[0]) * k.mHalf;
    }
};

struct FrontToMono : FrameShape<6, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = FrontThird(s[kFR], s[kFL], s[kCE], k);
    }
};

struct FrontToStereo : FrameShape<6, 2>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        // With both inputs at 1 the side gives 0.75 + 0.5 = 1.25, and 1.25 * 0.8 brings it back to
        // about 1.
        d[0] = FrontSide(s[kFL], s[kCE], k) * k.mFourFifths;
        d[1] = FrontSide(s[kFR], s[kCE], k) * k.mFourFifths;
    }
};

struct FrontRearToMono : FrameShape<6, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        // With every input at 1 the front gives 1 and the rear 2/6; 4/3 * 3/4 is about 1 again.
        d[0] = (FrontThird(s[kFR], s[kFL], s[kCE], k) + (s[kRL] + s[kRR]) * k.mSixth) * k.mThreeQuarters;
    }
};

struct FrontRearToStereo : FrameShape<6, 2>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (FrontSide(s[kFL], s[kCE], k) + s[kRL] * k.mThirdWide) * k.mG2;
        d[1] = (FrontSide(s[kFR], s[kCE], k) + s[kRR] * k.mThirdWide) * k.mG2;
    }
};

struct FrontLFEToMono : FrameShape<6, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        d[0] = (FrontThird(s[kFR], s[kFL], s[kCE], k) + s[kLFE] * k.mSixth) * k.mG1;
    }
};

struct FrontLFEToStereo : FrameShape<6, 2>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        // The LFE goes to both sides with the weight the rear has in FrontRearToStereo, so the
        // weights add up alike and mG2 fits both.
        d[0] = (FrontSide(s[kFL], s[kCE], k) + s[kLFE] * k.mThirdWide) * k.mG2;
        d[1] = (FrontSide(s[kFR], s[kCE], k) + s[kLFE] * k.mThirdWide) * k.mG2;
    }
};

struct FrontRearLFEToMono : FrameShape<6, 1>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        // With every input at 1 this is (1 + 3/6) * 2/3, about 1.
        d[0] =
            (FrontThird(s[kFL], s[kFR], s[kCE], k) + ((s[kRR] + s[kRL]) + s[kLFE]) * k.mSixth) * k.mTwoThirds;
    }
};

struct FrontRearLFEToStereo : FrameShape<6, 2>
{
    template <class V>
    static void Apply(const V* s, V* d, const Constants<V>& k)
    {
        // Rear and LFE are added before the single multiplication; scaling them separately could
        // round differently.
        d[0] = (FrontSide(s[kFL], s[kCE], k) + (s[kLFE] + s[kRL]) * k.mThirdWide) * k.mG3;
        d[1] = (FrontSide(s[kFR], s[kCE], k) + (s[kRR] + s[kLFE]) * k.mThirdWide) * k.mG3;
    }
};

// Calls inVisitor.template operator()<Formula>() for the fold's formula.
template <class Visitor>
void Dispatch(Fold inFold, Visitor&& inVisitor)
{
    // Chosen once per call, outside the frame loop, so each formula gets its own loop. A value
    // without a case calls nothing: the counts stay 0 and a fold writes no samples. A new fold
    // needs a case here.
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

// Identity, so that MakeConstants can build the float set the same way as the Float4 set.
float MakeFloat(float inValue)
{
    return inValue;
}

#if defined(__SSE2__)
Float4 MakeFloat4(float inValue)
{
    return Float4::Broadcast(inValue);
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

// Checks neither tables nor lengths: the caller must supply at least the channel counts reported
// above, with inNumFrames samples in each.
void FoldScalar(Fold inFold, FoldConstants inConstants, const float* const* inSource,
                float* const* outDestination, unsigned int inNumFrames) noexcept
{
    const Constants<float> k = MakeConstants<float>(inConstants, &MakeFloat);
    Dispatch(inFold, [&]<class Formula>()
             { RunFrameKernelScalar<Formula>(k, inSource, outDestination, 0, inNumFrames); });
}

void FoldSSE2(Fold inFold, FoldConstants inConstants, const float* const* inSource,
              float* const* outDestination, unsigned int inNumFrames) noexcept
{
#if defined(__SSE2__)
    const Constants<Float4> k = MakeConstants<Float4>(inConstants, &MakeFloat4);
    // The frames left after the four-wide steps use the same constant set, so a mono fold does not
    // change its rounding of 1/3 near the end. With 10 frames, that covers the last 2.
    const Constants<float> tail = MakeConstants<float>(inConstants, &MakeFloat);
    Dispatch(inFold, [&]<class Formula>()
             { RunFrameKernelSSE2<Formula>(k, tail, inSource, outDestination, inNumFrames); });
#else
    // The requested constant set is passed on, so kFourWide keeps its values even one frame at a
    // time.
    FoldScalar(inFold, inConstants, inSource, outDestination, inNumFrames);
#endif
}

} // namespace VL::Detail
