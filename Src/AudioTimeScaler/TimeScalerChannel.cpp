#include "AudioTimeScaler/TimeScalerChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioTimeScaler/FloatTrig.h"

namespace VL::Detail
{

namespace
{
constexpr float kPiFloat = 3.1415927f;
constexpr float kTwoPiFloat = 6.2831855f;
constexpr double kPiDouble = 3.14159265358979323846;

// The non-negative remainder.
inline int Wrap(long long inValue, int inSize) noexcept
{
    const long long r = inValue % inSize;
    return static_cast<int>(r < 0 ? r + inSize : r);
}

// Walks a window of 2 x inHalf + 1 taps centred on absolute time inTime
// through a ring and a transform frame at once, each index wrapping at its own
// size, in runs over which neither wraps: inRun(ring index, frame index, k,
// count) for taps k ... k + count - 1, in order.
template <class RunFunction>
inline void WalkWindowRuns(long long inTime, int inHalf, int inRingSize, int inFrameSize,
                           RunFunction&& inRun) noexcept
{
    int ringIndex = Wrap(inTime - inHalf, inRingSize);
    int frameIndex = Wrap(inTime - inHalf, inFrameSize);
    for (int k = -inHalf; k <= inHalf;)
    {
        const int count =
            std::min(inHalf - k + 1, std::min(inRingSize - ringIndex, inFrameSize - frameIndex));
        inRun(ringIndex, frameIndex, k, count);
        k += count;
        ringIndex += count;
        if (ringIndex == inRingSize)
        {
            ringIndex = 0;
        }
        frameIndex += count;
        if (frameIndex == inFrameSize)
        {
            frameIndex = 0;
        }
    }
}

// ioSum[i] += inA[i] x inB[i]: one product and one sum per element, as the
// tap-by-tap walk forms them; free of aliasing, so the compiler may take
// several elements per step.
inline void MultiplyAdd(float* __restrict ioSum, const float* __restrict inA, const float* __restrict inB,
                        int inCount) noexcept
{
    for (int i = 0; i < inCount; ++i)
    {
        ioSum[i] += inA[i] * inB[i];
    }
}

// round = add 0.5 and truncate.
inline int Round(double inValue) noexcept
{
    return static_cast<int>(inValue + 0.5);
}
} // namespace

// One sample x with cap c: nPrev = n; n <- min(max(n, 2), c); d = max(2, n);
// M' = ((d - 1) / d) M + x / d (double, stored as float);
// V = x^2 / (nPrev - 1) + A - (x / (nPrev - 1) + M) 2 M' + (n / (nPrev - 1)) M'^2;
// A <- ((nPrev - 1) / n) A + x^2 / n; M <- M'; n <- n + 1.
void TimeScalerChannel::Statistics::FeedBlock(const float* inSamples, int inCount, float inCap) noexcept
{
    constexpr int kChunk = 64;
    while (inCount > 0)
    {
        const int count = std::min(inCount, kChunk);
        // The lengths Feed would see, sample by sample.
        float previousMinusOne[kChunk];
        float lengths[kChunk];
        float divisors[kChunk];
        float length = mLength;
        for (int i = 0; i < count; ++i)
        {
            const float previous = length;
            length = std::min(std::max(length, 2.0f), inCap);
            previousMinusOne[i] = previous - 1.0f;
            lengths[i] = length;
            divisors[i] = std::max(2.0f, length);
            length += 1.0f;
        }
        float squareShare[kChunk];
        float keep[kChunk];
        double meanKeep[kChunk];
        double meanShare[kChunk];
        for (int i = 0; i < count; ++i)
        {
            const float x = inSamples[i];
            squareShare[i] = x * x / lengths[i];
            keep[i] = previousMinusOne[i] / lengths[i];
            const double divisor = divisors[i];
            meanKeep[i] = (divisor - 1.0) / divisor;
            meanShare[i] = static_cast<double>(x) / divisor;
        }
        float meanSquare = mMeanSquare;
        float meanValue = mMean;
        for (int i = 0; i < count; ++i)
        {
            const float mean = static_cast<float>(meanKeep[i] * meanValue + meanShare[i]);
            if (i == count - 1)
            {
                const float x = inSamples[i];
                const float p = previousMinusOne[i];
                mVariance = x * x / p + meanSquare - (x / p + meanValue) * 2.0f * mean +
                            (lengths[i] / p) * (mean * mean);
            }
            meanSquare = keep[i] * meanSquare + squareShare[i];
            meanValue = mean;
        }
        mMeanSquare = meanSquare;
        mMean = meanValue;
        mLength = length;
        inSamples += count;
        inCount -= count;
    }
}

// Samples too loud for the arithmetic (their squares overflow) would keep the
// statistics infinite or NaN, and the level matching off, for good.
void TimeScalerChannel::Statistics::KeepFinite(const Statistics& inStart) noexcept
{
    if (!std::isfinite(mMeanSquare) || !std::isfinite(mMean) || !std::isfinite(mVariance))
    {
        *this = inStart;
    }
}

bool TimeScalerChannel::ComputeHops() noexcept
{
    if (mFFTSize % 2 != 0)
    {
        ++mFFTSize;
    }
    switch (mWindowMode)
    {
    case 0:
        mAnalysisLength = 4 * mFFTSize - 1;
        break;
    case 1:
        mAnalysisLength = 2 * mFFTSize - 1;
        break;
    case 2:
        mAnalysisLength = mFFTSize - 1;
        break;
    case 3:
        mAnalysisLength = mFFTSize / 2 - 1;
        break;
    default:
        return false;
    }
    if (mAnalysisLength % 2 == 0)
    {
        --mAnalysisLength;
    }
    if (mSynthesisLength == 0)
    {
        mSynthesisLength = mAnalysisLength;
    }
    if (mSynthesisLength % 2 == 0)
    {
        --mSynthesisLength;
    }
    if (mAnalysisLength < 1)
    {
        return false;
    }
    float ratio = mRatio;
    if (mPitch != 1.0f)
    {
        ratio = ratio * mPitch;
    }
    if (!(ratio > 0.0f))
    {
        return false;
    }
    mAnalysisHop =
        ratio > 1.0f ? Round((mAnalysisLength + 1) / (8.0 * ratio)) : Round((mAnalysisLength + 1) * 0.125);
    mSynthesisHop = Round(static_cast<double>(static_cast<float>(mAnalysisHop) * ratio));
    if (mAnalysisHop == 0 || mSynthesisHop == 0)
    {
        return false;
    }
    mRatio = static_cast<float>(mSynthesisHop) / static_cast<float>(mAnalysisHop);
    mAnalysisHalf = (mAnalysisLength - 1) / 2;
    mSynthesisHalf = (mSynthesisLength - 1) / 2;
    return true;
}

bool TimeScalerChannel::Init(double inRatio, float inSampleRate, double inPitchFactor, unsigned int inFFTSize,
                             unsigned int inWindowMode)
{
    // 1. Start from nothing.
    mSynthesisLength = 0;
    mInputWrite = 0;
    mOutputRead = 0;
    mInputCount = 0;
    mOutputCount = 0;
    mReadForFrame = 0;
    mEnded = false;
    mPitch = static_cast<float>(inPitchFactor);
    mRatio = static_cast<float>(inRatio);
    mFFTSize = static_cast<int>(inFFTSize);
    mWindowMode = inWindowMode;
    mSampleRate = inSampleRate;
    mInputStatistics = kInputStatisticsStart;
    mOutputStatistics = kOutputStatisticsStart;
    mGain = 1.1f;

    // 2. Hops.
    if (!ComputeHops())
    {
        return false;
    }

    // 3. Synthesis sizes.
    // A tiny pitch factor would give a size no int holds.
    const double synthesisSize = static_cast<double>(mFFTSize) / static_cast<double>(mPitch);
    if (!(synthesisSize <= 1073741824.0))
    {
        return false;
    }
    mSynthesisSize = Round(synthesisSize);
    if (mSynthesisSize % 2 != 0)
    {
        ++mSynthesisSize;
    }
    mSynthesisTransformSize = 1;
    while (mSynthesisTransformSize < mSynthesisSize)
    {
        mSynthesisTransformSize *= 2;
    }
    mPitch = static_cast<float>(mFFTSize) / static_cast<float>(mSynthesisSize);
    mSynthesisFrameHop = static_cast<int>(std::floor(static_cast<float>(mSynthesisHop) / mPitch));
    mRateOverSize = mSampleRate / static_cast<float>(mFFTSize);
    if (mSynthesisFrameHop < 1)
    {
        return false;
    }

    // 6. Storage (the windows first, as 4 and 5 fill them).
    const int n = mFFTSize;
    const int np = mSynthesisTransformSize;
    if (!mAnalysisWindow.Allocate(static_cast<std::size_t>(mAnalysisLength)) ||
        !mSynthesisWindow.Allocate(static_cast<std::size_t>(mSynthesisLength)) ||
        !mInputRing.Allocate(4 * static_cast<std::size_t>(mAnalysisLength)) ||
        !mOutputRing.Allocate(4 * static_cast<std::size_t>(mSynthesisLength)) ||
        !mAnalysisFrame.Allocate(static_cast<std::size_t>(n) + 2) ||
        !mSynthesisFrame.Allocate(static_cast<std::size_t>(np) + 2) ||
        !mPreviousPhase.Allocate(static_cast<std::size_t>(n) / 2 + 1) ||
        !mAccumulatedPhase.Allocate(static_cast<std::size_t>(np) / 2 + 1) ||
        !mBinImaginary.Allocate(static_cast<std::size_t>(n) / 2 + 1) ||
        !mBinPhase.Allocate(static_cast<std::size_t>(n) / 2 + 1) ||
        !mBinAngle.Allocate(static_cast<std::size_t>(mSynthesisSize) / 2 + 1) ||
        !mBinSine.Allocate(static_cast<std::size_t>(mSynthesisSize) / 2 + 1) ||
        !mBinCosine.Allocate(static_cast<std::size_t>(mSynthesisSize) / 2 + 1) ||
        !mAnalysisFFT.Setup(static_cast<unsigned int>(n)) ||
        !mSynthesisFFT.Setup(static_cast<unsigned int>(np)))
    {
        return false;
    }

    // 4. Analysis window: squared cosine, times a sinc with zeros at
    // multiples of N when it is longer than the FFT, scaled to sum to 2.
    {
        const int half = mAnalysisHalf;
        float* w = mAnalysisWindow.Get() + half;
        w[0] = 1.0f;
        for (int k = 1; k <= half; ++k)
        {
            const float c = static_cast<float>(std::cos(k * kPiDouble / (2.0 * half)));
            w[k] = w[-k] = c * c;
        }
        if (mAnalysisLength > n)
        {
            for (int k = 1; k <= half; ++k)
            {
                const float kPi = static_cast<float>(k) * kPiFloat;
                const float s = std::sin(kPi / static_cast<float>(n)) * static_cast<float>(n) / kPi;
                w[-k] *= s;
                w[k] *= s;
            }
        }
        float sum = w[0];
        for (int k = 1; k <= half; ++k)
        {
            sum += w[-k] + w[k];
        }
        mWindowGain = 2.0f / sum;
        for (int k = -half; k <= half; ++k)
        {
            w[k] *= mWindowGain;
        }
    }

    // 5. Synthesis window: the same taper times a sinc with zeros at
    // multiples of the synthesis hop, divided by the analysis gain.
    {
        const int half = mSynthesisHalf;
        float* w = mSynthesisWindow.Get() + half;
        w[0] = 1.0f;
        for (int k = 1; k <= half; ++k)
        {
            const float c = static_cast<float>(std::cos(k * kPiDouble / (2.0 * half)));
            w[k] = w[-k] = c * c;
        }
        const float hop = static_cast<float>(mSynthesisFrameHop);
        for (int k = 1; k <= half; ++k)
        {
            const float kPi = static_cast<float>(k) * kPiFloat;
            const float s = std::sin(kPi / hop) * hop / kPi;
            w[-k] *= s;
            w[k] *= s;
        }
        const float inverseGain = 1.0f / mWindowGain;
        for (int k = -half; k <= half; ++k)
        {
            w[k] *= inverseGain;
        }
    }

    // 7. Time origins: the first frame is the last one before time 0 whose
    // window still reaches it.
    const int q = mAnalysisHalf / mAnalysisHop;
    mAnalysisTime = -q * mAnalysisHop;
    mSynthesisTime = static_cast<int64_t>((mRatio / mPitch) * static_cast<float>(-q * mAnalysisHop));
    mRequired = mAnalysisHalf - q * mAnalysisHop + 1;
    mEmitCount = 0;
    mEnd = kNoEnd;
    mRateOverAnalysisHop = mSampleRate / static_cast<float>(mAnalysisHop);
    mRateOverSynthesisHop = mSampleRate / static_cast<float>(mSynthesisHop);
    mInputCap = static_cast<float>(std::floor(7.0 * mSampleRate));
    mOutputCap = static_cast<float>(std::floor(static_cast<double>(mRatio) * 7.0 * mSampleRate / mPitch));

    // 8. The hops once more from the stored values. With a pitch factor of 1
    // the first result stands: a second pass could move Ha for some r > 1
    // after the windows and origins above were made for the first hops.
    if (mPitch != 1.0f && !ComputeHops())
    {
        return false;
    }
    return true;
}

unsigned int TimeScalerChannel::Process(const float* inInput, unsigned int inInputFrames, float* outOutput,
                                        unsigned int inOutputFrames, float* ioOverflow,
                                        unsigned int& ioOverflowCount,
                                        unsigned int inOverflowCapacity) noexcept
{
    mOutput = outOutput;
    mOutputFrames = inOutputFrames;
    mWritten = 0;
    mOverflow = ioOverflow;
    mOverflowCount = &ioOverflowCount;
    mOverflowCapacity = inOverflowCapacity;

    if (ioOverflowCount > 0)
    {
        if (ioOverflowCount > inOutputFrames)
        {
            std::memcpy(outOutput, ioOverflow, sizeof(float) * inOutputFrames);
            std::memmove(ioOverflow, ioOverflow + inOutputFrames,
                         sizeof(float) * (ioOverflowCount - inOutputFrames));
            ioOverflowCount -= inOutputFrames;
            return inOutputFrames;
        }
        std::memcpy(outOutput, ioOverflow, sizeof(float) * ioOverflowCount);
        mWritten = ioOverflowCount;
        ioOverflowCount = 0;
    }

    const int ringSize = static_cast<int>(mInputRing.GetSize());
    float* ring = mInputRing.Get();
    unsigned int used = 0;
    for (;;)
    {
        // Past the end of the input frames need nothing; stop once full, or
        // once the output has caught up with the input, as from then on every
        // frame's samples are held back.
        if (mRequired == 0 &&
            (mWritten >= inOutputFrames || static_cast<double>(mOutputCount) > ExpectedOutputCount()))
        {
            return mWritten;
        }
        // 1. Read the frame's input, in runs that the ring does not wrap.
        while (mReadForFrame < mRequired)
        {
            if (used == inInputFrames)
            {
                return mWritten;
            }
            const int count = static_cast<int>(std::min<unsigned int>(
                std::min<unsigned int>(static_cast<unsigned int>(mRequired - mReadForFrame),
                                       inInputFrames - used),
                static_cast<unsigned int>(ringSize - mInputWrite)));
            float* const run = ring + mInputWrite;
            std::memcpy(run, inInput + used, sizeof(float) * static_cast<std::size_t>(count));
            // A sample that is not a finite number is taken as silence: the
            // phases and the statistics would keep it for good.
            for (int i = 0; i < count; ++i)
            {
                run[i] = std::isfinite(run[i]) ? run[i] : 0.0f;
            }
            mInputStatistics.FeedBlock(run, count, mInputCap);
            mInputStatistics.KeepFinite(kInputStatisticsStart);
            used += static_cast<unsigned int>(count);
            mInputWrite += count;
            if (mInputWrite == ringSize)
            {
                mInputWrite = 0;
            }
            mInputCount += static_cast<uint64_t>(count);
            mReadForFrame += count;
        }
        // 2. Zeros for what the input no longer supplies.
        if (mAnalysisTime > 0 && mRequired < mAnalysisHop)
        {
            for (int i = mRequired; i < mAnalysisHop; ++i)
            {
                ring[mInputWrite] = 0.0f;
                if (++mInputWrite == ringSize)
                {
                    mInputWrite = 0;
                }
            }
        }
        mReadForFrame = 0;
        RunFrame();
    }
}

unsigned int TimeScalerChannel::GetInputFrameCountFor(unsigned int inOutputFrames,
                                                      unsigned int inOverflowCount,
                                                      unsigned int inLimit) const noexcept
{
    // Steps the frame bookkeeping of Process on without running a frame:
    // each frame reads its required input, then emits what the previous one
    // made ready.
    // Before the first output the start-up request is what fills the frames.
    if (mOutputCount == 0)
    {
        return 0;
    }
    uint64_t out = inOverflowCount;
    uint64_t in = 0;
    int64_t analysisTime = mAnalysisTime;
    int64_t synthesisTime = mSynthesisTime;
    int required = mRequired - mReadForFrame;
    int emit = mEmitCount;
    while (out < inOutputFrames)
    {
        if (required <= 0)
        {
            return static_cast<unsigned int>(in); // past the end: nothing more to read
        }
        in += static_cast<uint64_t>(required);
        if (in >= inLimit)
        {
            return inLimit;
        }
        out += static_cast<uint64_t>(emit);
        analysisTime += mAnalysisHop;
        synthesisTime += mSynthesisFrameHop;
        if (mAnalysisHalf + analysisTime <= mEnd)
        {
            required = mAnalysisHop;
        }
        else if (mAnalysisHalf - mAnalysisHop + analysisTime > mEnd)
        {
            required = 0;
        }
        else
        {
            required = static_cast<int>(mEnd - mAnalysisHalf - analysisTime + mAnalysisHop);
        }
        int ready = 0;
        if (synthesisTime > mSynthesisHop + mSynthesisHalf)
        {
            ready = mSynthesisHop;
        }
        else if (synthesisTime > mSynthesisHalf)
        {
            ready = static_cast<int>(synthesisTime) - mSynthesisHalf;
        }
        emit = static_cast<int>(static_cast<float>(ready) / mPitch);
    }
    return static_cast<unsigned int>(in);
}

double TimeScalerChannel::ExpectedOutputCount() const noexcept
{
    const double ratio = static_cast<double>(mRatio / mPitch);
    return std::floor(ratio * static_cast<double>(mInputCount) + 0.5);
}

bool TimeScalerChannel::RunFrame() noexcept
{
    const int n = mFFTSize;
    const int np = mSynthesisTransformSize;
    const int ns = mSynthesisSize;
    const int half = n / 2;
    const int synthesisHalf = np / 2;
    const int usedHalf = ns / 2;
    float* frame = mAnalysisFrame.Get();
    float* synthesis = mSynthesisFrame.Get();

    // 3. Window and fold by absolute time.
    {
        std::memset(frame, 0, sizeof(float) * (static_cast<std::size_t>(n) + 2));
        const float* ring = mInputRing.Get();
        const int ringSize = static_cast<int>(mInputRing.GetSize());
        const float* w = mAnalysisWindow.Get() + mAnalysisHalf;
        WalkWindowRuns(mAnalysisTime, mAnalysisHalf, ringSize, n,
                       [&](int inRing, int inFrame, int inK, int inCount)
                       { MultiplyAdd(frame + inFrame, ring + inRing, w + inK, inCount); });
    }

    // 4. Forward transform.
    mAnalysisFFT.Forward(frame, mKernel);

    // 5. Magnitude and frequency per bin; the synthesis frame holds the
    // magnitude in the real slot and the frequency in the imaginary one.
    // The phases come first, a block of bins at once (a bin whose magnitude
    // is 0 has its phase computed but not used).
    std::memset(synthesis, 0, sizeof(float) * (static_cast<std::size_t>(np) + 2));
    float* previous = mPreviousPhase.Get();
    const double binScale = static_cast<double>(mRateOverAnalysisHop) / static_cast<double>(kTwoPiFloat);
    const int analysed = std::min(half, usedHalf);
    {
        float* imaginary = mBinImaginary.Get();
        imaginary[0] = 0.0f;
        for (int k = 1; k <= analysed; ++k)
        {
            imaginary[k] = k == half ? 0.0f : frame[n - k];
        }
        float* phases = mBinPhase.Get();
        FloatTrig::Atan2(imaginary, frame, phases, analysed + 1, mKernel);
        for (int k = 0; k <= analysed; ++k)
        {
            const float re = frame[k];
            const float im = imaginary[k];
            const float a = std::sqrt(re * re + im * im);
            float d = 0.0f;
            if (a != 0.0f)
            {
                const float phase = phases[k];
                d = phase - previous[k];
                previous[k] = phase;
                if (d > kPiFloat)
                {
                    d -= kTwoPiFloat;
                }
                if (d < -kPiFloat)
                {
                    d += kTwoPiFloat;
                }
            }
            const float f = static_cast<float>(binScale * d +
                                               static_cast<double>(k) * static_cast<double>(mRateOverSize));
            synthesis[k] = a;
            if (k > 0 && k < synthesisHalf)
            {
                synthesis[np - k] = f;
            }
        }
    }

    // 6. Bins above N/2 that the synthesis transform has.
    for (int k = half + 1; k <= synthesisHalf; ++k)
    {
        synthesis[k] = 0.0f;
        if (k < synthesisHalf)
        {
            synthesis[np - k] = 0.0f;
        }
    }

    // 7.
    mAnalysisTime += mAnalysisHop;

    // 8. New phases: each bin's deviation from its centre frequency,
    // accumulated over the synthesis hops (the centre's own advance comes
    // from placing the frame by absolute time in step 11). The angles first,
    // then their sines and cosines as a block.
    {
        float* accumulated = mAccumulatedPhase.Get();
        float* theta = mBinAngle.Get();
        float* sines = mBinSine.Get();
        float* cosines = mBinCosine.Get();
        const double twoPi = static_cast<double>(kTwoPiFloat);
        const double rateOverHop = static_cast<double>(mRateOverSynthesisHop);
        const int last = std::min(usedHalf, synthesisHalf - 1);
        for (int k = 0; k <= usedHalf; ++k)
        {
            if (k == 0 || k > last)
            {
                accumulated[k] = 0.0f;
            }
        }
        for (int k = 1; k <= last; ++k)
        {
            accumulated[k] = accumulated[k] + (synthesis[np - k] - static_cast<float>(k) * mRateOverSize);
        }
        for (int k = 0; k <= usedHalf; ++k)
        {
            // (phase x 2 pi) / (fs / Hs), in that order.
            theta[k] = static_cast<float>(static_cast<double>(accumulated[k]) * twoPi / rateOverHop);
        }
        FloatTrig::SinCos(theta, sines, cosines, usedHalf + 1, mKernel);
        for (int k = 0; k <= usedHalf; ++k)
        {
            const float a = synthesis[k];
            synthesis[k] = cosines[k] * a;
            if (k > 0 && k < synthesisHalf)
            {
                synthesis[np - k] = sines[k] * a;
            }
        }
    }

    // 9.
    if (mPitch != 1.0f)
    {
        for (int i = 0; i <= ns + 1; ++i)
        {
            synthesis[i] /= mPitch;
        }
    }

    // 10. Inverse transform, stretched onto Ns samples when sizes differ.
    mSynthesisFFT.Inverse(synthesis, mKernel);
    if (np != ns)
    {
        const float step = static_cast<float>(np) / static_cast<float>(ns);
        float x = 0.0f;
        for (int j = 1; j < ns; ++j)
        {
            x += step;
            const int i = static_cast<int>(std::floor(x));
            synthesis[j] = synthesis[i] + (synthesis[i + 1] - synthesis[i]) * (x - static_cast<float>(i));
        }
    }

    // 11. Overlap-add by absolute synthesis time.
    float* out = mOutputRing.Get();
    const int outSize = static_cast<int>(mOutputRing.GetSize());
    {
        const float* w = mSynthesisWindow.Get() + mSynthesisHalf;
        WalkWindowRuns(mSynthesisTime, mSynthesisHalf, outSize, ns,
                       [&](int inRing, int inFrame, int inK, int inCount)
                       { MultiplyAdd(out + inRing, synthesis + inFrame, w + inK, inCount); });
    }

    // 12. The samples this frame emits feed the output statistics first.
    {
        const int first = std::min(mEmitCount, outSize - mOutputRead);
        mOutputStatistics.FeedBlock(out + mOutputRead, first, mOutputCap);
        mOutputStatistics.FeedBlock(out, mEmitCount - first, mOutputCap);
        mOutputStatistics.KeepFinite(kOutputStatisticsStart);
    }

    // 13. Emit, never running ahead of the input times the ratio.
    // Neither the input count nor the variances change while emitting.
    const double expected = ExpectedOutputCount();
    const bool matchLevel = mInputStatistics.mVariance > 0.0f;
    const float levelRatio = std::sqrt(mInputStatistics.mVariance / mOutputStatistics.mVariance);
    for (int i = 0; i < mEmitCount; ++i)
    {
        if (static_cast<double>(mOutputCount) > expected)
        {
            continue;
        }
        float y = out[mOutputRead];
        if (matchLevel)
        {
            const float g = levelRatio;
            // Rounding can take the output variance of a steady signal to 0
            // or below: that gives no ratio, and storing it would make every
            // later gain NaN or infinite.
            if (std::isfinite(g))
            {
                const float previousGain = mGain;
                mGain = g;
                if (g >= 0.2f && g <= 5.0f)
                {
                    mGain = 0.5f * g + 0.5f * previousGain;
                    y *= mGain;
                }
            }
        }
        // A NaN (from a frame too loud for the arithmetic) becomes silence,
        // not a sample outside the range.
        y = y >= -1.0f ? (y <= 1.0f ? y : 1.0f) : (y < -1.0f ? -1.0f : 0.0f);
        if (mWritten < mOutputFrames)
        {
            mOutput[mWritten++] = y;
        }
        else if (*mOverflowCount < mOverflowCapacity)
        {
            mOverflow[(*mOverflowCount)++] = y;
        }
        out[mOutputRead] = 0.0f;
        if (++mOutputRead == outSize)
        {
            mOutputRead = 0;
        }
        ++mOutputCount;
    }

    // 14. Where the input ended.
    if (!mEnded && mAnalysisTime > 0 && mRequired < mAnalysisHop)
    {
        mEnded = true;
        mEnd = mAnalysisTime - mAnalysisHop + mRequired + mAnalysisHalf;
    }

    // 15. Next frame's input and output.
    mSynthesisTime += mSynthesisFrameHop;
    if (mAnalysisHalf + mAnalysisTime <= mEnd)
    {
        mRequired = mAnalysisHop;
    }
    else if (mAnalysisHalf - mAnalysisHop + mAnalysisTime > mEnd)
    {
        mRequired = 0;
    }
    else
    {
        mRequired = static_cast<int>(mEnd - mAnalysisHalf - mAnalysisTime + mAnalysisHop);
    }
    int ready;
    if (mSynthesisTime > mSynthesisHop + mSynthesisHalf)
    {
        ready = mSynthesisHop;
    }
    else if (mSynthesisTime <= mSynthesisHalf)
    {
        ready = 0;
        const int from = static_cast<int>(mSynthesisTime) + mSynthesisHalf;
        if (from > 0 && from < outSize)
        {
            std::memset(out + from, 0, sizeof(float) * static_cast<std::size_t>(outSize - from));
        }
    }
    else
    {
        ready = static_cast<int>(mSynthesisTime) - mSynthesisHalf;
    }
    mEmitCount = static_cast<int>(static_cast<float>(ready) / mPitch);
    return true;
}

} // namespace VL::Detail
