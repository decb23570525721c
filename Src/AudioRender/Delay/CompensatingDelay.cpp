#include "AudioRender/Delay/CompensatingDelay.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Contract.h"

namespace VL
{

namespace
{

// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/CompensatingDelay";

constexpr uint64_t kLargestRing = uint64_t(1) << 31;

ObjectPtr<AudioBuffer> MakeBuffer(unsigned int inNumChannels, unsigned int inNumFrames)
{
    ObjectPtr<AudioBuffer> buffer(new AudioBuffer(16, true));
    buffer->Init(inNumChannels, inNumFrames);
    return buffer;
}

// A plain four-wide copy instead of memcpy: for blocks of a few kilobytes
// glibc's memcpy switches to `rep movsb`, which on the AMD EPYC of our
// benchmark machine runs about ten times slower for some placements of ring
// and block (3.0 us against 0.3 us per 2 x 1024 frames, depending only on
// where the recycler put the buffers). This loop takes 0.33 us for any
// placement.
void CopyFrames(float* __restrict outTo, const float* __restrict inFrom, uint32_t inCount)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= inCount; i += 16)
    {
        const __m128 a = _mm_loadu_ps(inFrom + i);
        const __m128 b = _mm_loadu_ps(inFrom + i + 4);
        const __m128 c = _mm_loadu_ps(inFrom + i + 8);
        const __m128 d = _mm_loadu_ps(inFrom + i + 12);
        _mm_storeu_ps(outTo + i, a);
        _mm_storeu_ps(outTo + i + 4, b);
        _mm_storeu_ps(outTo + i + 8, c);
        _mm_storeu_ps(outTo + i + 12, d);
    }
    for (; i + 4 <= inCount; i += 4)
    {
        _mm_storeu_ps(outTo + i, _mm_loadu_ps(inFrom + i));
    }
#endif
    for (; i < inCount; ++i)
    {
        outTo[i] = inFrom[i];
    }
}

// Copies inCount frames from inFrom into the ring from inIndex on, wrapping.
void StoreInRing(float* __restrict ioRing, uint32_t inMask, uint32_t inIndex, const float* __restrict inFrom,
                 uint32_t inCount)
{
    const uint32_t first = std::min(inCount, inMask + 1 - inIndex);
    CopyFrames(ioRing + inIndex, inFrom, first);
    CopyFrames(ioRing, inFrom + first, inCount - first);
}

// Copies inCount frames of the ring from inIndex on into outTo, wrapping.
void LoadFromRing(const float* __restrict inRing, uint32_t inMask, uint32_t inIndex, float* __restrict outTo,
                  uint32_t inCount)
{
    const uint32_t first = std::min(inCount, inMask + 1 - inIndex);
    CopyFrames(outTo, inRing + inIndex, first);
    CopyFrames(outTo + first, inRing, inCount - first);
}

} // namespace

CompensatingDelay::CompensatingDelay(const CompensatingDelay& inOther)
    : mWriteIndex(inOther.mWriteIndex), mReadIndex(inOther.mReadIndex), mNumChannels(inOther.mNumChannels),
      mMaxBufferSize(inOther.mMaxBufferSize), mSizeMinus1(inOther.mSizeMinus1), mInPlace(inOther.mInPlace)
{
    if (inOther.mRing)
    {
        // The source's ring as it is: it may have fewer channels than a
        // second Init gave the delay.
        const unsigned int size = mSizeMinus1 + 1;
        const unsigned int ringChannels = inOther.mRing->GetNumChannels();
        mRing = MakeBuffer(ringChannels, size);
        for (unsigned int c = 0; c < ringChannels; ++c)
        {
            std::memcpy(mRing->GetChannel(c), inOther.mRing->GetChannel(c), size * sizeof(float));
        }
    }
    if (inOther.mOutput)
    {
        mOutput = MakeBuffer(mNumChannels, mMaxBufferSize);
    }
}

CompensatingDelay& CompensatingDelay::operator=(const CompensatingDelay& inOther)
{
    if (this != &inOther)
    {
        CompensatingDelay copy(inOther);
        *this = std::move(copy);
    }
    return *this;
}

void CompensatingDelay::Init(unsigned int inSize, unsigned int inNumChannels)
{
    VL_REQUIRE(inSize != 0, kReportedSource, 78);
    VL_REQUIRE(inNumChannels != 0, kReportedSource, 79);
    mMaxBufferSize = inSize;
    mNumChannels = inNumChannels;
    mOutput = MakeBuffer(mNumChannels, mMaxBufferSize);
}

void CompensatingDelay::SetDelay(unsigned int inDelay)
{
    VL_REQUIRE(mMaxBufferSize != 0, kReportedSource, 132);
    VL_REQUIRE(mNumChannels != 0, kReportedSource, 133);
    VL_REQUIRE(mSizeMinus1 == 0, kReportedSource, 134);
    if (inDelay == 0)
    {
        return;
    }
    // The delay plus one block; a delay shorter than a block still gets two.
    const uint64_t needed =
        inDelay < mMaxBufferSize ? 2 * uint64_t(mMaxBufferSize) : uint64_t(mMaxBufferSize) + inDelay;
    uint64_t size = 1;
    while (size < needed)
    {
        size *= 2;
    }
    // A ring of 2^32 frames or more has no 32-bit index mask and could never
    // be allocated; fail as the allocator does instead of wrapping the size.
    if (size > kLargestRing)
    {
        throw std::bad_alloc();
    }
    mRing = MakeBuffer(mNumChannels, static_cast<unsigned int>(size));
    mRing->Zero();
    mWriteIndex = 0;
    mReadIndex = static_cast<uint32_t>(size - inDelay);
    mSizeMinus1 = static_cast<uint32_t>(size - 1);
}

AudioBuffer* CompensatingDelay::Process(AudioBuffer& ioBuffer)
{
    if (mSizeMinus1 == 0)
    {
        return &ioBuffer;
    }
    VL_REQUIRE(ioBuffer.GetNumFrames() <= mMaxBufferSize, kReportedSource, __LINE__);
    VL_REQUIRE(ioBuffer.GetNumChannels() >= mNumChannels, kReportedSource, __LINE__);
    // Out of contract a longer block would overrun the ring, and a block with
    // fewer channels has no samples for the rest: only what fits is delayed,
    // the tail of a longer block is left as it was.
    const uint32_t frames = std::min<uint32_t>(ioBuffer.GetNumFrames(), mMaxBufferSize);
    const uint32_t channels = std::min(mNumChannels, ioBuffer.GetNumChannels());

    AudioBuffer& output = mInPlace ? ioBuffer : *mOutput;
    // Init keeps the ring, so a delay initialised again for longer blocks or
    // more channels after its amount was set may get a block that does not
    // fit the ring. Such a block goes sample by sample, and channels the ring
    // lacks pass through undelayed.
    const uint32_t lag = (mWriteIndex - mReadIndex) & mSizeMinus1;
    const bool fitsRing = frames <= mSizeMinus1 + 1 - lag;
    const uint32_t ringChannels = std::min(channels, mRing->GetNumChannels());
    for (uint32_t c = 0; c < ringChannels; ++c)
    {
        float* ring = mRing->GetChannel(c);
        const float* in = ioBuffer.GetChannel(c);
        float* out = output.GetChannel(c);
        if (fitsRing)
        {
            // Steps 1 and 2 of the note above; in place the block is stored
            // before it is overwritten.
            StoreInRing(ring, mSizeMinus1, mWriteIndex, in, frames);
            LoadFromRing(ring, mSizeMinus1, mReadIndex, out, frames);
            continue;
        }
        uint32_t w = mWriteIndex;
        uint32_t r = mReadIndex;
        for (uint32_t i = 0; i < frames; ++i)
        {
            ring[w] = in[i];
            out[i] = ring[r];
            w = (w + 1) & mSizeMinus1;
            r = (r + 1) & mSizeMinus1;
        }
    }
    if (!mInPlace)
    {
        for (uint32_t c = ringChannels; c < channels; ++c)
        {
            CopyFrames(output.GetChannel(c), ioBuffer.GetChannel(c), frames);
        }
    }
    mWriteIndex = (mWriteIndex + frames) & mSizeMinus1;
    mReadIndex = (mReadIndex + frames) & mSizeMinus1;

    if (mInPlace)
    {
        ioBuffer.ClearSilent();
        return &ioBuffer;
    }
    mOutput->SetNumFrames(frames);
    return mOutput.Get();
}

} // namespace VL
