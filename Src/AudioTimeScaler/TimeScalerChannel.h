#pragma once

#include <cstdint>

#include "AudioTimeScaler/RealFFT.h"
#include "AudioTimeScaler/ZeroedArray.h"

namespace VL::Detail
{

// One channel of the phase vocoder: its parameters, rings, frames, windows,
// phases, counters and level statistics.
//
// Per frame (steps referred to in the source):
//   1. read Ha input samples into the input ring (by absolute time);
//   2. at the end of the input, pad the ring with zeros;
//   3. window the 2Ma + 1 samples around the analysis time ta and fold them
//      onto N samples by absolute time;
//   4. forward FFT;
//   5. per bin: magnitude, and a frequency from the phase advance since the
//      previous frame;
//   6. clear bins the synthesis size does not use;
//   7. ta += Ha;
//   8. accumulate each bin's phase at its frequency over the synthesis hop
//      and rebuild the spectrum;
//   9. scale for the pitch factor;
//  10. inverse FFT (stretched onto Ns samples if its size differs);
//  11. overlap-add the windowed frame at the synthesis time ts into the
//      output ring, again by absolute time;
//  12. feed the samples about to be emitted into the output statistics;
//  13. emit them, level-matched to the input and clipped, to the output or
//      the overflow store;
//  14. note where the input ended;
//  15. ts += Hs'; work out what the next frame reads and may emit.
//
//   input ring (4 Lw):  [ ... ta - Ma ........ ta ........ ta + Ma ... ]
//   output ring (4 Ls): [ read index -> emitted next | ... ts +- Ms being added ]
//
// Steps 5 and 8 take their phases, sines and cosines from FloatTrig, a block
// of bins at a time, so the output has the same bits on every machine.
//
// Set up once by Init (allocating); Process allocates nothing.
class TimeScalerChannel
{
public:
    TimeScalerChannel() = default;
    TimeScalerChannel(const TimeScalerChannel&) = delete;
    TimeScalerChannel& operator=(const TimeScalerChannel&) = delete;

    // Sets the channel up afresh; false when the hops or the storage fail.
    bool Init(double inRatio, float inSampleRate, double inPitchFactor, unsigned int inFFTSize,
              unsigned int inWindowMode);

    // Runs frames over inInput[0, inInputFrames) and writes up to
    // inOutputFrames samples, first from the overflow store, then from the
    // frames; surplus goes to the overflow store (dropped beyond its
    // capacity). Returns the samples written.
    unsigned int Process(const float* inInput, unsigned int inInputFrames, float* outOutput,
                         unsigned int inOutputFrames, float* ioOverflow, unsigned int& ioOverflowCount,
                         unsigned int inOverflowCapacity) noexcept;

    // The input frames that the next Process must read for inOutputFrames
    // samples to come out, inOverflowCount of them waiting in the overflow
    // store; inLimit when more would be needed. Frames emit in whole hops,
    // so a request rounded to a fixed grain can fall short when the
    // analysis hop does not divide that grain. 0 before the first sample
    // has come out.
    unsigned int GetInputFrameCountFor(unsigned int inOutputFrames, unsigned int inOverflowCount,
                                       unsigned int inLimit) const noexcept;

    // E, the input position past which nothing more is read; lets a short
    // stream reach the end of its input. After Init there is none: a render
    // of any length (a day-long log) goes on reading.
    void SetEndPosition(int64_t inEnd) noexcept { mEnd = inEnd; }
    // Test hook: moves the analysis time, the end position (if one is set)
    // and the input count on by inInput, and the synthesis time and output
    // count by inOutput, as if that much more had been read and emitted, so
    // that a stream can run near the counters' limits. The output stays the
    // same when inInput is a multiple of the input ring size and of N,
    // inOutput one of the output ring size and of Ns, and the ratio times
    // inInput is exactly inOutput.
    void SkipAhead(int64_t inInput, int64_t inOutput) noexcept
    {
        mAnalysisTime += inInput;
        if (mEnd != kNoEnd)
        {
            mEnd += inInput;
        }
        mInputCount += static_cast<uint64_t>(inInput);
        mOutputCount += inOutput;
        mSynthesisTime += inOutput;
    }

    float GetRatio() const noexcept { return mRatio; }
    int GetAnalysisHop() const noexcept { return mAnalysisHop; }
    int GetSynthesisHop() const noexcept { return mSynthesisHop; }
    int GetAnalysisLength() const noexcept { return mAnalysisLength; }
    int GetSynthesisLength() const noexcept { return mSynthesisLength; }
    int GetSynthesisSize() const noexcept { return mSynthesisSize; }
    int GetSynthesisTransformSize() const noexcept { return mSynthesisTransformSize; }
    int64_t GetAnalysisTime() const noexcept { return mAnalysisTime; }
    int64_t GetSynthesisTime() const noexcept { return mSynthesisTime; }
    float GetAnalysisWindowGain() const noexcept { return mWindowGain; }
    // w[k] for -Ma <= k <= Ma and -Ms <= k <= Ms.
    float GetAnalysisWindow(int inK) const noexcept { return mAnalysisWindow[mAnalysisHalf + inK]; }
    float GetSynthesisWindow(int inK) const noexcept { return mSynthesisWindow[mSynthesisHalf + inK]; }

private:
    struct Statistics
    {
        float mMeanSquare;
        float mMean;
        float mVariance;
        float mLength;

        // Feeds inCount samples in turn (the formula is at the definition).
        // The divisions, which no sample's result waits for, run ahead as a
        // block, and the variance, which nothing reads until the block is
        // done, is formed for the last sample only; the bits are those of
        // feeding one sample at a time.
        void FeedBlock(const float* inSamples, int inCount, float inCap) noexcept;
        // Starts afresh from inStart once a value is no longer finite.
        void KeepFinite(const Statistics& inStart) noexcept;
    };
    static constexpr Statistics kInputStatisticsStart{0.02f, 0.0f, 0.07f, 2.0f};
    static constexpr Statistics kOutputStatisticsStart{0.02f, 0.0f, 0.05f, 2.0f};

    bool ComputeHops() noexcept;
    bool RunFrame() noexcept;
    // The output count that the input read so far allows.
    double ExpectedOutputCount() const noexcept;

    // Parameters.
    float mSampleRate = 0.0f;
    float mPitch = 1.0f;
    float mRatio = 0.0f;
    int mFFTSize = 0;
    unsigned int mWindowMode = 0;
    int mAnalysisLength = 0;
    int mSynthesisLength = 0;
    int mAnalysisHalf = 0;
    int mSynthesisHalf = 0;
    int mAnalysisHop = 0;
    int mSynthesisHop = 0;
    int mSynthesisSize = 0;
    int mSynthesisTransformSize = 0;
    int mSynthesisFrameHop = 0;
    float mWindowGain = 0.0f;
    float mRateOverAnalysisHop = 0.0f;
    float mRateOverSynthesisHop = 0.0f;
    float mRateOverSize = 0.0f;

    // Buffers.
    ZeroedArray<float> mInputRing;
    int mInputWrite = 0;
    ZeroedArray<float> mOutputRing;
    int mOutputRead = 0;
    ZeroedArray<float> mAnalysisFrame;
    ZeroedArray<float> mSynthesisFrame;
    ZeroedArray<float> mAnalysisWindow;
    ZeroedArray<float> mSynthesisWindow;
    ZeroedArray<float> mPreviousPhase;
    ZeroedArray<float> mAccumulatedPhase;
    RealFFT mAnalysisFFT;
    RealFFT mSynthesisFFT;
    // Per-bin work areas of steps 5 and 8 (N/2 + 1 and Ns/2 + 1 floats).
    ZeroedArray<float> mBinImaginary;
    ZeroedArray<float> mBinPhase;
    ZeroedArray<float> mBinAngle;
    ZeroedArray<float> mBinSine;
    ZeroedArray<float> mBinCosine;
    // The kernel of the transforms and the bin loops, chosen once.
    SimdKernel mKernel = GetBestKernel();

    // Counters, 64-bit: a render may run for days. ts and the output count
    // follow ta and the input count times r.
    static constexpr int64_t kNoEnd = INT64_MAX;
    int64_t mAnalysisTime = 0;
    int64_t mSynthesisTime = 0;
    uint64_t mInputCount = 0;
    int64_t mOutputCount = 0;
    int64_t mEnd = kNoEnd;
    int mRequired = 0;
    int mReadForFrame = 0;
    int mEmitCount = 0;
    bool mEnded = false;

    // Level statistics and the gain that matches output to input.
    Statistics mInputStatistics{};
    Statistics mOutputStatistics{};
    float mInputCap = 0.0f;
    float mOutputCap = 0.0f;
    float mGain = 1.1f;

    // Where the running Process call writes (set for its duration).
    float* mOutput = nullptr;
    unsigned int mOutputFrames = 0;
    unsigned int mWritten = 0;
    float* mOverflow = nullptr;
    unsigned int* mOverflowCount = nullptr;
    unsigned int mOverflowCapacity = 0;
};

} // namespace VL::Detail
