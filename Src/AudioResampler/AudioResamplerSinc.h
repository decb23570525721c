#pragma once

#include <cstddef>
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
// Frame kernels. Frames are planned in order, each with the stream state
// (window, phase, target) that producing them one at a time gives it, and
// computed a batch at a time by the kernel Init chose: scalar (one frame,
// from the ring itself), SSE2 (four frames) or AVX2 (eight), each in a file
// of its own (AudioResamplerSinc<Kernel>.cpp). All give the same bits: each
// frame's sum runs over its taps in order, in the precision the one-at-a-time
// definition uses; the wide kernels put independent sums side by side, never
// the terms of one sum. A batch's refills only reach the half of the ring
// that its windows have left (the ring holds far more than a window plus a
// batch's steps).
//
// Lane layout. The wide kernels read the ring widened at each priming and
// refill (WidenRing): frame k, channel c at (L + k) x lanes + c, with lanes
// the channel count rounded up to even (a padding lane holds zeros), in
// double (mLanes: SSE2, and AVX2 in fractional mode) and in float
// (mFloatLanes: AVX2 in integer mode, whose products are formed in float).
// The first T ring frames are repeated past R, so that no window wraps, and
// L = M + 1 frames of zeros lead ring position 0: the silence before the
// stream. In registers:
//   SSE2: (frame f; channels c, c + 1) as two doubles, four frames' sums;
//   AVX2: (frame 2q, c), (2q, c + 1), (2q + 1, c), (2q + 1, c + 1), four
//         such groups of two frames.
//
// Coefficients. mRows holds the table by phase: row p + 1 (p = -1 ... P - 1)
// is h[B - p + t P] for t = 1 ... T, so that a frame reads its taps in a row
// (the fractional mode's h[j + 1] is the same tap of the row before). The
// AVX2 kernel lays out a group's coefficients as its registers take them,
// (a, a, b, b) per tap for its frames a and b. Where the phases come back to
// 0 within 256 frames (44.1 -> 48 kHz: every 160 frames, in both modes; a
// fractional step a float does not hold exactly never comes back) a group is
// fixed by its first frame's place in that cycle, so it keeps one group per
// place (float groups in integer mode, up to 256 taps; double groups in
// fractional mode, up to 32 taps), each formed the first time it is needed.
// Otherwise, with one pair of channels, the fractional mode forms each
// group's coefficients in registers as the taps are summed.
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
        mAvailable = inConsumed + (mAvailable - mCursor.mConsumed);
        mCursor.mConsumed = inConsumed;
    }
    // Test hook: the frame kernel (an unavailable one is not taken).
    void SetKernel(Kernel inKernel) noexcept
    {
        SelectKernel(IsKernelAvailable(inKernel) ? inKernel : mKernel);
    }
    // h[k] for -half <= k <= half + 1.
    float GetCoefficient(int inIndex) const noexcept
    {
        return mTable[static_cast<std::size_t>(mHalf + inIndex)];
    }

private:
    // Frames computed together: their sums are independent, so they overlap
    // in the pipeline instead of waiting on one another.
    static constexpr int kScalarBatch = 1;
    static constexpr int kSSE2Batch = 4;
    static constexpr int kAVX2Batch = 8; // four registers of two frames
    // The largest batch: what a plan holds and the coefficient stores fit.
    static constexpr int kMaxBatch = kAVX2Batch > kSSE2Batch ? kAVX2Batch : kSSE2Batch;
    // AVX2: values per tap in a group's coefficients, (a, a, b, b).
    static constexpr int kGroupValuesPerTap = 4;
    // Slots of the kept groups (a power of two), and the filters they are
    // kept for: up to 256 taps in integer mode (1 MB at most), 32 in
    // fractional mode.
    static constexpr int kGroupCacheSlots = 256;
    static constexpr int kMaxKeptIntegerTaps = 256;
    static constexpr int kMaxKeptFractionalTaps = 32;

    // A frame planned for a batch: its tap window and phase, and where it goes.
    struct PlannedFrame
    {
        // Ring position before the window's first tap; below 0 the window
        // starts in the silence before the stream.
        int mFirst;
        // The integer phase: the frame's row of coefficients.
        int mPhase;
        // Fractional mode: the fractional phase less mPhase.
        float mFraction;
        // Whether the frame goes to the overflow store, else to the output.
        bool mToOverflow;
        // Its frame index there.
        unsigned int mIndex;
        // Its place in the phase cycle (0 where the phases do not come back).
        int mCycleIndex;
    };
    // Computes inCount planned frames into their targets.
    using BatchKernel = void (AudioResamplerSinc::*)(const PlannedFrame* inFrames, int inCount,
                                                     AudioBuffer& outOutput);

    // Where the stream stands: the read index and phase of the next frame,
    // the refill threshold and U, the input positions passed.
    struct Cursor
    {
        // Ring position of the input frame below the next frame's position.
        int mReadIndex = 0;
        // What a window starting below ring position 0 adds to reach the
        // ring's end: 0 until the read index has come round once (the window
        // then reaches into the silence before the stream), R after.
        int mWrapBack = 0;
        // The next half of the ring is due when read + M + 2 reaches it.
        int mRefillThreshold = 0;
        // The phase in table steps (fractional mode: the truncation of
        // mFractionalPhase, set as each frame is planned).
        int mIntegerPhase = 0;
        float mFractionalPhase = 0.0f;
        // 64-bit: 32 bits run out after 2^32 input frames (about a day at
        // 48 kHz).
        std::uint64_t mConsumed = 0;
        // The next frame's place in the phase cycle.
        int mCycleIndex = 0;

        // Ring position before the first tap of the next frame's window.
        int WindowStart(int inSideTaps) const noexcept
        {
            const int first = mReadIndex - inSideTaps - 1;
            return first < 0 ? first + mWrapBack : first;
        }
        // On by one input frame (step 4); true when the next half of the ring
        // is due. inReach is M + 2.
        bool Step(int inReach, int inRingFrames) noexcept
        {
            ++mReadIndex;
            ++mConsumed;
            const bool due = mReadIndex + inReach >= mRefillThreshold;
            if (due)
            {
                mRefillThreshold += inRingFrames / 2;
            }
            if (mReadIndex >= inRingFrames)
            {
                mReadIndex = 0;
                mWrapBack = inRingFrames;
                mRefillThreshold = inRingFrames / 2;
            }
            return due;
        }
        // On by one input frame if inPassed: selects instead of a branch that
        // the phase pattern would make mispredicted. The refill and ring-end
        // checks can only hold right after an increment.
        bool StepIf(bool inPassed, int inReach, int inRingFrames) noexcept
        {
            mReadIndex += inPassed ? 1 : 0;
            mConsumed += inPassed ? 1u : 0u;
            if (mReadIndex + inReach >= mRefillThreshold || mReadIndex >= inRingFrames)
            {
                --mReadIndex;
                --mConsumed;
                return Step(inReach, inRingFrames);
            }
            return false;
        }
    };

    // AudioResamplerSincFilter.cpp: the table, the rows and the stores the
    // kernels use.
    void BuildEngine(double inRatio, bool inHighQuality);
    void BuildFrameLayout();
    // AudioResamplerSinc.cpp: the stream.
    void SelectKernel(Kernel inKernel) noexcept;
    void WidenRing(unsigned int inFrom, unsigned int inCount);
    void Prime(const AudioBuffer& inInput, unsigned int inInputFrames);
    // True when the overflow store alone serves the call.
    bool ServeOverflow(AudioBuffer& outOutput, unsigned int inOutputFrames, unsigned int& outWritten);
    void ProduceLoop(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                     unsigned int inOutputFrames, unsigned int& ioWritten, unsigned int& ioInputCursor);
    template <bool kIntegerMode, bool kSingleSteps>
    void RunStream(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                   unsigned int inOutputFrames, unsigned int& ioWritten, unsigned int& ioInputCursor);
    void Refill(const AudioBuffer& inInput, unsigned int inInputFrames, unsigned int& ioInputCursor);
    // The kernels, one file each.
    void ProduceBatchScalar(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput);
    void ProduceBatchSSE2(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput);
    void ProduceBatchAVX2(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput);
    // AVX2: each group's coefficients, from the kept groups where they are
    // kept (integer mode into outFloat, fractional mode into outDouble).
    void PrepareGroupsAVX2(const PlannedFrame* const* inFrames, int inCount, const float** outFloat,
                           const double** outDouble);

    // Frame k (from -L, the silence before the stream, to R + T - 1) of the
    // widened rings.
    const double* WideFrame(int inFrame) const noexcept
    {
        return mLanes.data() + static_cast<std::ptrdiff_t>(mLeadFrames + inFrame) * mLaneCount;
    }
    const float* NarrowFrame(int inFrame) const noexcept
    {
        return mFloatLanes.data() + static_cast<std::ptrdiff_t>(mLeadFrames + inFrame) * mLaneCount;
    }

    bool mInited = false;
    // The next GetInputFrameCount asks for the priming too.
    bool mFirstRequest = true;
    // Set by a ratio out of range: silence for the object's life.
    bool mUnsupportedRatio = false;

    // The filter. P, the table's phases per input frame.
    int mPhases = 0;
    // h[-half] ... h[half + 1]; h[k] at index half + k.
    std::vector<float> mTable;
    int mHalf = 0;
    // M: the taps on each side of a frame's position, less one (T = 2M + 2).
    int mSideTaps = 0;
    // B = -(M + 1) P: the table index of the first tap before the phase.
    int mTableBase = 0;
    // s = P r in float, and its truncation.
    float mStep = 0.0f;
    int mIntegerStep = 0;
    // s is whole: coefficients are read from the table, not interpolated.
    bool mIntegerMode = false;

    // The stream. The ring of R frames per channel, refilled by halves.
    AudioBuffer mRing;
    unsigned int mRingFrames = 0;
    // Where the next half goes.
    int mWriteIndex = 0;
    Cursor mCursor;
    // A: the input positions made available so far; a frame is produced
    // while U < A.
    std::uint64_t mAvailable = 0;
    // The next Process primes the ring.
    bool mPriming = false;
    // Frames produced past the n asked for, given out first by later calls.
    AudioBuffer mOverflow;
    unsigned int mOverflowCount = 0;

    // The frame kernel, chosen once by Init (or the test hook).
    Kernel mKernel = GetBestKernel();
    BatchKernel mProduceBatch = nullptr;
    int mBatchSize = kScalarBatch;

    // The table by phase, T floats a row, rows -1 ... P - 1 (and four floats
    // that the AVX2 kernel reads past the last row).
    std::vector<float> mRows;
    // The widened rings (see the lane layout above), lanes per frame and
    // L, the frames of silence before ring position 0.
    std::vector<double> mLanes;
    std::vector<float> mFloatLanes;
    unsigned int mLaneCount = 0;
    int mLeadFrames = 0;
    // One batch's coefficients: T per frame (SSE2), or for each group of two
    // frames T groups of four, each frame's twice (AVX2).
    std::vector<double> mCoefficients;
    std::vector<float> mFloatCoefficients;
    // Frames after which the phase comes back to 0 (0: not within 256).
    int mPhaseCycle = 0;
    // AVX2: whether groups of two consecutive frames' coefficients are kept,
    // one slot per place in the phase cycle of the group's first frame, in
    // the registers' layout: in float (integer mode) or in double
    // (fractional mode); and which slots hold their group.
    bool mKeepGroups = false;
    std::vector<float> mGroupCache;
    std::vector<double> mFractionalGroupCache;
    std::vector<unsigned char> mGroupsKept;
};

} // namespace VL
