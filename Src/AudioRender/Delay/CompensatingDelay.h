#pragma once

// A delay line that keeps tracks with different processing delays aligned.
//
// Per channel, a ring of a power-of-two size S >= mMaxBufferSize + delay, so
// both indices wrap with one AND and one block can never overrun the ring:
//
//        r (read, = w - delay mod S)      w (write)
//   [ ... |<------------ delay ---------->| ... ]   S frames, wraps
//
// Process, for a block of N frames (N <= mMaxBufferSize), in every channel
// from the same saved indices:
//   1. the N input frames are stored at w, w+1, ... (mod S);
//   2. the N output frames are read from r, r+1, ... (mod S);
//   3. both indices advance by N and are saved after the last channel.
// Storing the whole block before reading is the same as the per-sample order
// (store frame i, then read frame i): a read at r + i could only meet a write
// of this block at w + i + S - delay, which lies beyond the block since
// S - delay >= N. So in place (output = input) each input frame is stored
// before its position is overwritten. Block copies take about 0.33 us per
// 2 x 1024 frames against 1.5 us for the per-sample loop (Bench/
// CompensatingDelayBench, Release build).
//
// Not in place, the delayed block goes to the delay's own output buffer and
// the caller's buffer is left alone (sends take a delayed copy while the
// track keeps its signal); in place, the caller's buffer is delayed (the
// track's output). Buffers are made by Init and SetDelay only; Process
// allocates nothing. One thread uses a delay at a time.

#include "AudioBuffer/AudioBuffer.h"
#include "VorelTypes.h"

namespace VL
{

class CompensatingDelay
{
public:
    CompensatingDelay() = default;
    // A ring of its own with the source's contents, and a fresh output buffer
    // of the same shape (contents not copied).
    CompensatingDelay(const CompensatingDelay& inOther);
    CompensatingDelay& operator=(const CompensatingDelay& inOther);
    // Moving (a growing vector) shares the buffers.
    CompensatingDelay(CompensatingDelay&&) noexcept = default;
    CompensatingDelay& operator=(CompensatingDelay&&) noexcept = default;
    ~CompensatingDelay() = default;

    // Largest block inSize frames, inNumChannels channels; makes the output
    // buffer and keeps the ring and its indices. Both must be non-zero
    // (reported otherwise).
    void Init(unsigned int inSize, unsigned int inNumChannels);
    // Sets the delay in frames, at most once after Init (0 leaves it
    // inactive and may be followed by a real amount). Makes a silent ring; a
    // ring that would need 2^32 frames or more raises std::bad_alloc and
    // leaves the delay as it was.
    void SetDelay(unsigned int inDelay);
    // Delays the first GetNumFrames() frames of ioBuffer (at most the largest
    // block; at least GetNumChannels() channels). Returns &ioBuffer untouched
    // without a delay, &ioBuffer delayed in place (its silent flag cleared),
    // or the output buffer, whose length is set to the block's.
    AudioBuffer* Process(AudioBuffer& ioBuffer);
    void SetInPlace() noexcept { mInPlace = true; }

    bool HasDelay() const noexcept { return mSizeMinus1 != 0; }
    bool IsInPlace() const noexcept { return mInPlace; }
    unsigned int GetMaxBufferSize() const noexcept { return mMaxBufferSize; }
    unsigned int GetNumChannels() const noexcept { return mNumChannels; }
    // Frames in the ring; 0 without a delay.
    unsigned int GetRingSize() const noexcept { return mRing ? mSizeMinus1 + 1 : 0; }

private:
    ObjectPtr<AudioBuffer> mRing;
    ObjectPtr<AudioBuffer> mOutput;
    uint32_t mWriteIndex = 0;
    uint32_t mReadIndex = 0;
    uint32_t mNumChannels = 0;
    uint32_t mMaxBufferSize = 0;
    uint32_t mSizeMinus1 = 0;
    bool mInPlace = false;
};

} // namespace VL
