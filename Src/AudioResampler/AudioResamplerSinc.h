#pragma once

#include <cstdint>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/ResamplerBase.h"
#include "SimdKernel.h"

namespace VL
{

// Polyphase windowed-sinc resampler (render qualities 4 and 5; the
// time-altered renderer). Init tabulates a Kaiser-windowed sinc (beta 6.8)
// with P phases per input frame (120, or 2400 in high quality) whose cut-off
// narrows with r above 1; each output frame is a T-tap dot product.
//
// The input streams through a ring of R frames refilled by halves:
//
//   ring:  [ half 0: R/2 frames ][ half 1: R/2 frames ]
//                ^ read index (tap window: read - M ... read + M + 1, wrapping)
//   When read + M + 2 reaches the refill threshold (a frame before the
//   window's right edge needs it), the next half (at the write index) takes
//   the next R/2 frames of the input.
//
// Output frame n lies on input position n x r (read index + phase / P), as
// the linear and cubic resamplers put it. The stream before its first frame
// is silence: until the read index has come round the ring once, the taps of
// a window that starts before ring position 0 read zeros, not the ring's end
// (which then holds input from R frames later).
//
// Steps of Process (numbered as referred to below):
//   1. the first call primes the ring with R input frames;
//   2. frames left over from the previous call (the overflow store) go out
//      first;
//   3. frames are produced while input positions remain: to the output until
//      it holds n, then into the overflow store;
//   4. the phase advances by P x r per frame; each whole input frame it passes
//      moves the read index and may refill a half.
// A call consumes exactly the input that GetInputFrameCount asked for.
//
// Init must come once after construction or Reset; SetRates does nothing.
// A ratio outside [0.04, 16] makes the object silent for its life.
class AudioResamplerSinc : public Detail::ResamplerBase<AudioResamplerSinc>
{
public:
    // How output frames are computed: one at a time, or a batch of frames
    // with two channels per register (SSE2), or two channels of two frames
    // per register (AVX2, where the processor has it). All give the same
    // bits.
    using Kernel = Detail::SimdKernel;
    static bool IsKernelAvailable(Kernel inKernel) noexcept { return Detail::IsKernelAvailable(inKernel); }
    // The fastest available; what a new object uses.
    static Kernel GetBestKernel() noexcept { return Detail::GetBestKernel(); }

    AudioResamplerSinc();
    ~AudioResamplerSinc() override;

    void Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate, unsigned int inNumChannels,
              bool inHighQuality) override;
    void Reset() override;
    bool SupportsRateChange() override { return false; }
    void SetRates(const FrameRate&, const FrameRate&) override {}
    unsigned int GetOutputFrameCount(unsigned int inInputFrames) override;
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override;
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                 unsigned int inOutputFrames) override;

    // The filter engine as Init built it, for inspection.
    int GetPhases() const noexcept { return mPhases; }
    int GetHalfLength() const noexcept { return mHalf; }
    int GetTapsPerSideMinusOne() const noexcept { return mSideTaps; }
    int GetTapsPerFrame() const noexcept { return 2 * mSideTaps + 2; }
    unsigned int GetRingFrames() const noexcept { return mRingFrames; }
    bool IsIntegerMode() const noexcept { return mIntegerMode; }
    float GetStep() const noexcept { return mStep; }
    bool IsUnsupportedRatio() const noexcept { return mUnsupportedRatio; }
    unsigned int GetOverflowFrames() const noexcept { return mOverflowCount; }
    // Test hook: sets U, the input positions consumed, keeping A - U (the
    // positions still available), so a stream can start near any count.
    void SetConsumedPositions(std::uint64_t inConsumed) noexcept
    {
        mAvailable = inConsumed + (mAvailable - mConsumed);
        mConsumed = inConsumed;
    }
    // Test hook: the frame kernel (an unavailable one is not taken).
    void SetKernel(Kernel inKernel) noexcept { mKernel = IsKernelAvailable(inKernel) ? inKernel : mKernel; }
    // h[k] for -half <= k <= half + 1.
    float GetCoefficient(int inIndex) const noexcept
    {
        return mTable[static_cast<std::size_t>(mHalf + inIndex)];
    }

private:
    void BuildEngine(double inRatio, bool inHighQuality);
    void ProduceFrame(const AudioBuffer& inInput, float* const* outTargets, unsigned int inTargetIndex);
    void Advance(const AudioBuffer& inInput, unsigned int inInputFrames, unsigned int& ioInputCursor);
    void Refill(const AudioBuffer& inInput, unsigned int inInputFrames, unsigned int& ioInputCursor);

    // Frames computed together: their sums are independent, so they overlap
    // in the pipeline instead of waiting on one another.
    // Four for SSE2, eight (four registers of two) for AVX2.
    static constexpr int kSSE2Batch = 4;
    static constexpr int kAVX2Batch = 8;
    static constexpr int kBatch = 8;
    // A frame planned for a batch: its tap window and phase, and where it goes.
    struct PlannedFrame
    {
        int mFirst;
        int mPhase;
        float mFraction;
        bool mToOverflow;
        unsigned int mIndex;
        // Fractional mode: the bits of the fractional phase.
        uint32_t mKey;
    };
    void BuildFrameLayout();
    void WidenRing(unsigned int inFrom, unsigned int inCount);
    void ProduceLoop(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                     unsigned int inOutputFrames, unsigned int& ioWritten, unsigned int& ioInputCursor);
    void ProduceBatch(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput);
    void ProduceBatchAVX2(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput);

    bool mInited = false;
    bool mFirstRequest = true;
    bool mUnsupportedRatio = false;

    // Filter engine.
    int mPhases = 0;
    std::vector<float> mTable;
    int mHalf = 0;
    int mSideTaps = 0;
    int mTableBase = 0;
    AudioBuffer mRing;
    unsigned int mRingFrames = 0;
    int mWriteIndex = 0;
    int mReadIndex = 0;
    // What a window starting below ring position 0 adds to reach the ring's
    // end: 0 until the read index has come round once (the window then
    // reaches into the silence before the stream), R after.
    int mWrapBack = 0;
    int mRefillThreshold = 0;
    int mIntegerPhase = 0;
    float mFractionalPhase = 0.0f;
    float mStep = 0.0f;
    int mIntegerStep = 0;
    bool mIntegerMode = false;
    // 64-bit: 32 bits run out after 2^32 input frames (about a day at 48 kHz).
    std::uint64_t mConsumed = 0;
    std::uint64_t mAvailable = 0;
    bool mPriming = false;
    AudioBuffer mOverflow;
    unsigned int mOverflowCount = 0;
    // Per-channel output pointers for one produced frame; sized by Init.
    std::vector<float*> mTargets;
    Kernel mKernel = GetBestKernel();
    // The table by phase: row p + 1 (p = -1 ... P - 1) holds h[B - p + t P]
    // for t = 1 ... T, so that a frame reads its taps in a row.
    std::vector<float> mRows;
    // The ring widened to double, channels side by side and padded to an
    // even count, with its first T frames repeated past R so that no tap
    // window wraps: frame k, channel c at k x mLaneCount + c.
    std::vector<double> mLanes;
    // The same in single precision.
    std::vector<float> mFloatLanes;
    unsigned int mLaneCount = 0;
    // Frames of silence in front of ring position 0 in both widened rings.
    int mLeadFrames = 0;
    const double* WideFrame(int inFrame) const noexcept
    {
        return mLanes.data() + static_cast<std::ptrdiff_t>(mLeadFrames + inFrame) * mLaneCount;
    }
    const float* NarrowFrame(int inFrame) const noexcept
    {
        return mFloatLanes.data() + static_cast<std::ptrdiff_t>(mLeadFrames + inFrame) * mLaneCount;
    }
    // One batch's coefficients: T per frame (SSE2), or for each two frames
    // T groups of four, each frame's twice (AVX2).
    std::vector<double> mCoefficients;
    std::vector<float> mFloatCoefficients;
    // Integer mode, AVX2: groups of two consecutive frames' coefficients as
    // the registers take them, kept by the first frame's phase (mask 0: not
    // kept); the phase a slot holds, -1 for none.
    // Frames after which the phase comes back to 0 (0: not within 256).
    int mPhaseCycle = 0;
    std::vector<float> mGroupCache;
    std::vector<int> mGroupCacheKeys;
    int mGroupCacheMask = 0;
    // The same in fractional mode, in double, kept by the bits of the first
    // frame's fractional phase (-1 for none).
    std::vector<double> mFractionalGroupCache;
    std::vector<int64_t> mFractionalGroupKeys;
    int mFractionalGroupMask = 0;
};

} // namespace VL
