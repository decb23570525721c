#include "Host/Meter/IntegratedLoudness.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Src/SimdKernel.h"

namespace VL::Host
{

namespace
{

using Biquad = IntegratedLoudness::Biquad;
using ChannelState = IntegratedLoudness::ChannelState;

// The published K-weighting at 48 kHz.
constexpr double kReferenceRate = 48000.0;
constexpr Biquad kShelf48k{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                           0.73248077421585};
constexpr Biquad kHighPass48k{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
static_assert(kHighPass48k.mB0 == 1.0 && kHighPass48k.mB1 == -2.0 && kHighPass48k.mB2 == 1.0);

// -0.691 + 10 log10 E: the scale's offset puts a 997 Hz sine of full scale
// on one channel at -3.01 LUFS.
constexpr double kOffsetLu = -0.691;
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
constexpr double kSurroundWeight = 1.41;
// Filter states smaller than this are set to 0 at the end of a sub-block,
// so that silence after sound does not wander among subnormal numbers (each
// ten times slower). It is 400 dB under full scale: the absolute gate is at
// -70 LUFS.
constexpr double kStateFloor = 1e-20;

// A second-order section H(s) = (Vh s^2 + Vb (w/Q) s + w^2) / (s^2 + (w/Q) s + w^2)
// through the bilinear transform has, with K = tan(pi f0 / rate) and
// D = 1 + K/Q + K^2, the denominator (1, 2 (K^2 - 1) / D, (1 - K/Q + K^2) / D).
// These are that prototype's parameters, read back from a section.
struct Prototype
{
    double mWarpedAngle; // atan(K): pi f0 / rate, so f0 in units of the rate
    double mQ;
    double mVh; // the gain far above f0
    double mVb; // the gain at f0
};

Prototype ReadPrototype(const Biquad& inSection)
{
    const double k2 = (1.0 + inSection.mA1 + inSection.mA2) / (1.0 - inSection.mA1 + inSection.mA2);
    const double k = std::sqrt(k2);
    const double d = 2.0 * (1.0 + k2) / (1.0 + inSection.mA2);
    const double kOverQ = d - 1.0 - k2;
    return {std::atan(k), k / kOverQ, k2 - inSection.mB1 * d / 2.0,
            (inSection.mB0 - inSection.mB2) * d / (2.0 * kOverQ)};
}

Biquad Redesign(const Biquad& inReference, double inSampleRate, bool inKeepNumerator)
{
    const Prototype prototype = ReadPrototype(inReference);
    const double k = std::tan(prototype.mWarpedAngle * kReferenceRate / inSampleRate);
    const double k2 = k * k;
    const double kOverQ = k / prototype.mQ;
    const double d = 1.0 + kOverQ + k2;
    Biquad section{};
    section.mA1 = 2.0 * (k2 - 1.0) / d;
    section.mA2 = (1.0 - kOverQ + k2) / d;
    if (inKeepNumerator)
    {
        // The high-pass keeps its published numerator 1, -2, 1 at every rate.
        section.mB0 = inReference.mB0;
        section.mB1 = inReference.mB1;
        section.mB2 = inReference.mB2;
    }
    else
    {
        section.mB0 = (prototype.mVh + prototype.mVb * kOverQ + k2) / d;
        section.mB1 = 2.0 * (k2 - prototype.mVh) / d;
        section.mB2 = (prototype.mVh - prototype.mVb * kOverQ + k2) / d;
    }
    return section;
}

unsigned int SubBlockFrames(double inSampleRate)
{
    return std::max(1u, static_cast<unsigned int>(std::lround(inSampleRate / 10.0)));
}

double Square(double inValue)
{
    return inValue * inValue;
}

// Step 1 for one sample of one channel, as every kernel does it lane by lane.
// The feedback term of the last output is added last: it is the one the
// next sample waits for.
double ShelfStep(const Biquad& inShelf, double inX, const ChannelState& inState)
{
    return (((inShelf.mB0 * inX + inShelf.mB1 * inState.mX1) + inShelf.mB2 * inState.mX2) -
            inShelf.mA2 * inState.mY2) -
           inShelf.mA1 * inState.mY1;
}

// The high-pass's numerator 1, -2, 1 as sums: the same bits as the products,
// which are exact, for three operations less.
double HighPassStep(const Biquad& inHighPass, double inY, double inY1, double inY2, double inZ1, double inZ2)
{
    return (((inY - (inY1 + inY1)) + inY2) - inHighPass.mA2 * inZ2) - inHighPass.mA1 * inZ1;
}

// Step 1 and the sums of step 2 for one channel: the twin of the kernels
// below.
double FilterScalar(const Biquad& inShelf, const Biquad& inHighPass, ChannelState& ioState, const float* inX,
                    unsigned int inNumFrames, double inSum)
{
    ChannelState s = ioState;
    double sum = inSum;
    for (unsigned int i = 0; i < inNumFrames; ++i)
    {
        const double x = inX[i];
        const double y = ShelfStep(inShelf, x, s);
        const double z = HighPassStep(inHighPass, y, s.mY1, s.mY2, s.mZ1, s.mZ2);
        s.mX2 = s.mX1;
        s.mX1 = x;
        s.mY2 = s.mY1;
        s.mY1 = y;
        s.mZ2 = s.mZ1;
        s.mZ1 = z;
        sum += Square(z);
    }
    ioState = s;
    return sum;
}

#if defined(__SSE2__)
// Two channels in the two lanes.
void FilterPairSSE2(const Biquad& inShelf, const Biquad& inHighPass, ChannelState& ioFirst,
                    ChannelState& ioSecond, const float* inFirst, const float* inSecond,
                    unsigned int inNumFrames, double& ioFirstSum, double& ioSecondSum)
{
    const __m128d sb0 = _mm_set1_pd(inShelf.mB0), sb1 = _mm_set1_pd(inShelf.mB1),
                  sb2 = _mm_set1_pd(inShelf.mB2);
    const __m128d sa1 = _mm_set1_pd(inShelf.mA1), sa2 = _mm_set1_pd(inShelf.mA2);
    const __m128d ha1 = _mm_set1_pd(inHighPass.mA1), ha2 = _mm_set1_pd(inHighPass.mA2);
    __m128d x1 = _mm_set_pd(ioSecond.mX1, ioFirst.mX1), x2 = _mm_set_pd(ioSecond.mX2, ioFirst.mX2);
    __m128d y1 = _mm_set_pd(ioSecond.mY1, ioFirst.mY1), y2 = _mm_set_pd(ioSecond.mY2, ioFirst.mY2);
    __m128d z1 = _mm_set_pd(ioSecond.mZ1, ioFirst.mZ1), z2 = _mm_set_pd(ioSecond.mZ2, ioFirst.mZ2);
    __m128d sum = _mm_set_pd(ioSecondSum, ioFirstSum);
    for (unsigned int i = 0; i < inNumFrames; ++i)
    {
        const __m128d x = _mm_set_pd(inSecond[i], inFirst[i]);
        const __m128d y = _mm_sub_pd(
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(sb0, x), _mm_mul_pd(sb1, x1)), _mm_mul_pd(sb2, x2)),
                       _mm_mul_pd(sa2, y2)),
            _mm_mul_pd(sa1, y1));
        const __m128d z =
            _mm_sub_pd(_mm_sub_pd(_mm_add_pd(_mm_sub_pd(y, _mm_add_pd(y1, y1)), y2), _mm_mul_pd(ha2, z2)),
                       _mm_mul_pd(ha1, z1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        sum = _mm_add_pd(sum, _mm_mul_pd(z, z));
    }
    double lanes[2];
    const auto split = [&](__m128d inValue, double& outFirst, double& outSecond)
    {
        _mm_storeu_pd(lanes, inValue);
        outFirst = lanes[0];
        outSecond = lanes[1];
    };
    split(x1, ioFirst.mX1, ioSecond.mX1);
    split(x2, ioFirst.mX2, ioSecond.mX2);
    split(y1, ioFirst.mY1, ioSecond.mY1);
    split(y2, ioFirst.mY2, ioSecond.mY2);
    split(z1, ioFirst.mZ1, ioSecond.mZ1);
    split(z2, ioFirst.mZ2, ioSecond.mZ2);
    split(sum, ioFirstSum, ioSecondSum);
}
#endif

void FloorState(ChannelState& ioState)
{
    for (double* value : {&ioState.mX1, &ioState.mX2, &ioState.mY1, &ioState.mY2, &ioState.mZ1, &ioState.mZ2})
    {
        if (std::fabs(*value) < kStateFloor)
        {
            *value = 0.0;
        }
    }
}

IntegratedLoudness::PairKernel ChoosePairKernel(Detail::SimdKernel inKernel)
{
    // AVX2 runs the SSE2 kernel: its four lanes hold only two channels'
    // worth of independent work, and laying the shelf of one frame beside
    // the high-pass of the frame before (tried) made every step wait for the
    // high-pass's whole sum, 2.5 times slower.
    switch (inKernel)
    {
#if defined(__SSE2__)
    case Detail::SimdKernel::kAVX2:
    case Detail::SimdKernel::kSSE2:
        return FilterPairSSE2;
#endif
    default:
        return nullptr;
    }
}

double Lufs(double inEnergy)
{
    return kOffsetLu + 10.0 * std::log10(inEnergy);
}

} // namespace

IntegratedLoudness::Biquad IntegratedLoudness::DesignShelf(double inSampleRate)
{
    return Redesign(kShelf48k, inSampleRate, false);
}

IntegratedLoudness::Biquad IntegratedLoudness::DesignHighPass(double inSampleRate)
{
    return Redesign(kHighPass48k, inSampleRate, true);
}

IntegratedLoudness::IntegratedLoudness(unsigned int inNumChannels, double inSampleRate,
                                       int64_t inExpectedFrames)
    : IntegratedLoudness(inNumChannels, inSampleRate, inExpectedFrames, Detail::GetBestKernel())
{
}

IntegratedLoudness::IntegratedLoudness(unsigned int inNumChannels, double inSampleRate,
                                       int64_t inExpectedFrames, Detail::SimdKernel inKernel)
    : mPairKernel(
          ChoosePairKernel(Detail::IsKernelAvailable(inKernel) ? inKernel : Detail::SimdKernel::kScalar)),
      mSubBlockFrames(SubBlockFrames(inSampleRate)), mShelf(DesignShelf(inSampleRate)),
      mHighPass(DesignHighPass(inSampleRate)), mWeights(inNumChannels, 1.0), mStates(inNumChannels),
      mSums(inNumChannels, 0.0)
{
    if (inNumChannels == 6)
    {
        mWeights = {1.0, 1.0, kSurroundWeight, kSurroundWeight, 1.0, 0.0};
    }
    for (unsigned int c = 0; c < inNumChannels; ++c)
    {
        if (mWeights[c] > 0.0)
        {
            mCounted.push_back(c);
        }
    }
    constexpr int64_t kHourOfSubBlocks = 36000;
    const int64_t expected = inExpectedFrames > 0 ? inExpectedFrames / mSubBlockFrames + 1 : kHourOfSubBlocks;
    mEnergies.reserve(static_cast<std::size_t>(expected));
}

void IntegratedLoudness::Add(const float* const* inChannels, unsigned int inNumFrames)
{
    for (unsigned int done = 0; done < inNumFrames;)
    {
        const unsigned int count = std::min(inNumFrames - done, mSubBlockFrames - mSubBlockFill);
        FilterInto(inChannels, done, count);
        done += count;
        mSubBlockFill += count;
        if (mSubBlockFill == mSubBlockFrames)
        {
            EndSubBlock();
        }
    }
}

void IntegratedLoudness::FilterInto(const float* const* inChannels, unsigned int inOffset,
                                    unsigned int inNumFrames)
{
    std::size_t next = 0;
    for (; mPairKernel != nullptr && next + 2 <= mCounted.size(); next += 2)
    {
        const unsigned int first = mCounted[next];
        const unsigned int second = mCounted[next + 1];
        mPairKernel(mShelf, mHighPass, mStates[first], mStates[second], inChannels[first] + inOffset,
                    inChannels[second] + inOffset, inNumFrames, mSums[first], mSums[second]);
    }
    for (; next < mCounted.size(); ++next)
    {
        const unsigned int c = mCounted[next];
        mSums[c] =
            FilterScalar(mShelf, mHighPass, mStates[c], inChannels[c] + inOffset, inNumFrames, mSums[c]);
    }
}

void IntegratedLoudness::EndSubBlock()
{
    // 2.
    double weighted = 0.0;
    for (const unsigned int c : mCounted)
    {
        weighted += mWeights[c] * mSums[c];
        mSums[c] = 0.0;
        FloorState(mStates[c]);
    }
    mSubBlockFill = 0;
    ++mSubBlocks;
    // 3. and 4.
    if (mSubBlocks >= 4)
    {
        const double energy = (((mRecent[0] + mRecent[1]) + mRecent[2]) + weighted) / (4.0 * mSubBlockFrames);
        if (Lufs(energy) > kAbsoluteGateLufs)
        {
            mEnergies.push_back(energy);
        }
    }
    mRecent[0] = mRecent[1];
    mRecent[1] = mRecent[2];
    mRecent[2] = weighted;
}

std::optional<double> IntegratedLoudness::GetLufs() const
{
    // 4.
    if (mEnergies.empty())
    {
        return std::nullopt;
    }
    double sum = 0.0;
    for (const double energy : mEnergies)
    {
        sum += energy;
    }
    const double relativeGate = Lufs(sum / static_cast<double>(mEnergies.size())) + kRelativeGateLu;
    double gatedSum = 0.0;
    std::size_t gated = 0;
    for (const double energy : mEnergies)
    {
        if (Lufs(energy) > relativeGate)
        {
            gatedSum += energy;
            ++gated;
        }
    }
    if (gated == 0)
    {
        return std::nullopt;
    }
    return Lufs(gatedSum / static_cast<double>(gated));
}

} // namespace VL::Host
