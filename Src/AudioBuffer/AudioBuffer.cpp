#include "AudioBuffer/AudioBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "AudioBuffer/AudioBufferKernels.h"
#include "Contract.h"

namespace VL
{

namespace
{
Qel::MemoryRecycler& Recycler()
{
    static Qel::MemoryRecycler* recycler = Qel::MemoryRecycler::Instance().Get();
    return *recycler;
}

// Float to integer: s = x * scale in single precision; clamp to [L, U];
// otherwise round half away from zero through double, capped at U. NaN
// gives 0.
template <class Integer>
Integer ToInteger(float inSample, float inScale, int inLow, int inHigh)
{
    const float scaled = inSample * inScale;
    if (scaled < static_cast<float>(inLow))
    {
        return static_cast<Integer>(inLow);
    }
    if (scaled > static_cast<float>(inHigh))
    {
        return static_cast<Integer>(inHigh);
    }
    if (scaled != scaled)
    {
        // NaN passes neither clamp, and converting it is undefined; a sample
        // that is not a number carries no signal.
        return 0;
    }
    const double widened = static_cast<double>(scaled);
    const long long rounded = static_cast<long long>(widened >= 0.0 ? widened + 0.5 : widened - 0.5);
    return static_cast<Integer>(rounded > inHigh ? inHigh : rounded);
}

// Block copy and fill that accept an empty range: an unassigned view has null
// channel pointers and nothing to touch, which memmove and memset forbid.
void CopySamples(float* outDestination, const float* inSource, unsigned int inCount)
{
    if (inCount != 0)
    {
        std::memmove(outDestination, inSource, sizeof(float) * inCount);
    }
}

void ClearSamples(float* outDestination, unsigned int inCount)
{
    if (inCount != 0)
    {
        std::memset(outDestination, 0, sizeof(float) * inCount);
    }
}

// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioBuffer/AudioBuffer";

constexpr float kScale16 = 32768.0f;
constexpr float kScale8 = 128.0f;
constexpr float kInverse16 = 3.0517578125e-05f; // 2^-15
constexpr float kInverse8 = 0.0078125f;         // 2^-7
} // namespace

AudioBuffer::AudioBuffer(int inAlignment, bool)
    : mAlignment(inAlignment >> 2), mIsAligned(mAlignment % 4 == 0), mOwnsMemory(true)
{
}

AudioBuffer::AudioBuffer(const AudioBuffer& inOther)
    : Qel::Allocated<AudioBuffer>(), mAlignment(inOther.mAlignment), mIsAligned(inOther.mIsAligned),
      mIsSilent(inOther.IsSilent()), mOwnsMemory(true)
{
    // A copy always holds samples of its own, even when copied from a view.
    // It takes the flag the source reports: a view's own field may be stale
    // (Zero sets it, Mix clears only the parent's), and a copy flagged silent
    // over audible samples would be skipped by every consumer.
    Init(inOther.mNumChannels, inOther.mNumFrames);
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        CopySamples(mChannels[channel], inOther.mChannels[channel], mNumFrames);
    }
}

AudioBuffer::~AudioBuffer()
{
    if (mOwnsMemory)
    {
        Recycler().RecycleBuffer(mMemory);
        mChannels = nullptr;
    }
}

bool AudioBuffer::IsSilent() const
{
    return mIsSilent;
}

void AudioBuffer::ClearSilent()
{
    mIsSilent = false;
}

void AudioBuffer::Init(unsigned int inNumChannels, unsigned int inNumFrames)
{
    VL_REQUIRE(mOwnsMemory == true, kReportedSource, 107);

    // One block: the pointer table, then each channel aligned down from
    // block + 4 * (A - 1 + 2N + (A + F + 4) * k) bytes to a multiple of 4A.
    const std::size_t alignment = mAlignment > 0 ? static_cast<std::size_t>(mAlignment) : 1;
    const std::size_t channels = inNumChannels;
    const std::size_t frames = inNumFrames;
    const std::size_t perChannel = (alignment + frames + 6) * sizeof(float);
    // A size that wraps would hand out a block far smaller than the channels
    // written into it; fail as the recycler does for a block it cannot give,
    // before the old storage goes.
    if (channels != 0 && perChannel > std::numeric_limits<std::size_t>::max() / channels)
    {
        throw std::bad_alloc();
    }
    Recycler().RecycleBuffer(mMemory);
    mChannels = nullptr;
    if (channels != 0)
    {
        mMemory = Recycler().AllocateBuffer(perChannel * channels);
        auto* block = static_cast<unsigned char*>(mMemory.GetData());
        mChannels = reinterpret_cast<float**>(block);
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block);
        // A remainder, not a mask: the alignment need not be a power of two.
        const std::uintptr_t boundary = 4 * alignment;
        for (std::size_t k = 0; k < channels; ++k)
        {
            const std::uintptr_t start =
                base + 4 * (alignment - 1 + 2 * channels + (alignment + frames + 4) * k);
            mChannels[k] = reinterpret_cast<float*>(start - start % boundary);
        }
    }
    mNumChannels = inNumChannels;
    mNumFrames = mMaxFrames = inNumFrames;
    mIsAligned = (mAlignment % 4 == 0);
}

void AudioBuffer::SetNumFrames(unsigned int inNumFrames) noexcept
{
    mNumFrames = inNumFrames <= mMaxFrames ? inNumFrames : mMaxFrames;
    mIsAligned = (mAlignment % 4 == 0);
}

void AudioBuffer::Zero()
{
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        ClearSamples(mChannels[channel], mNumFrames);
    }
    mIsSilent = true;
}

// The copies and the mix read inSource over this buffer's channels and length
// (the counted copy: inNumFrames, within this buffer's capacity). A source
// holding fewer channels or frames is reported, and then only the part both
// buffers hold is touched: nothing is read or written outside them.

void AudioBuffer::CopyFrom(const AudioBuffer& inSource)
{
    if (inSource.IsSilent())
    {
        Zero();
        return;
    }
    VL_REQUIRE(inSource.GetNumChannels() >= mNumChannels, kReportedSource, __LINE__);
    VL_REQUIRE(inSource.GetNumFrames() >= mNumFrames, kReportedSource, __LINE__);
    const unsigned int channels = std::min(mNumChannels, inSource.GetNumChannels());
    const unsigned int frames = std::min(mNumFrames, inSource.GetNumFrames());
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        CopySamples(mChannels[channel], inSource.mChannels[channel], frames);
    }
    ClearSilent();
}

void AudioBuffer::CopyFrom(const AudioBuffer& inSource, unsigned int inNumFrames)
{
    VL_REQUIRE(inSource.GetNumChannels() >= mNumChannels, kReportedSource, __LINE__);
    VL_REQUIRE(inSource.GetNumFrames() >= inNumFrames, kReportedSource, __LINE__);
    VL_REQUIRE(mMaxFrames >= inNumFrames, kReportedSource, __LINE__);
    const unsigned int channels = std::min(mNumChannels, inSource.GetNumChannels());
    const unsigned int frames = std::min({inNumFrames, inSource.GetNumFrames(), mMaxFrames});
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        CopySamples(mChannels[channel], inSource.mChannels[channel], frames);
    }
}

void AudioBuffer::CopyFromScale(const AudioBuffer& inSource, float inScale)
{
    VL_REQUIRE(inSource.GetNumChannels() >= mNumChannels, kReportedSource, __LINE__);
    VL_REQUIRE(inSource.GetNumFrames() >= mNumFrames, kReportedSource, __LINE__);
    const unsigned int channels = std::min(mNumChannels, inSource.GetNumChannels());
    const unsigned int frames = std::min(mNumFrames, inSource.GetNumFrames());
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        if (mIsAligned && Detail::AreAligned(mChannels[channel], inSource.mChannels[channel]))
        {
            Detail::CopyScaleAligned(mChannels[channel], inSource.mChannels[channel], inScale, frames);
        }
        else
        {
            Detail::CopyScaleScalar(mChannels[channel], inSource.mChannels[channel], inScale, frames);
        }
    }
}

void AudioBuffer::CopyChannel(unsigned int inFrom, unsigned int inTo)
{
    VL_REQUIRE(inFrom < mNumChannels, kReportedSource, __LINE__);
    VL_REQUIRE(inTo < mNumChannels, kReportedSource, __LINE__);
    if (inFrom != inTo && inFrom < mNumChannels && inTo < mNumChannels)
    {
        CopySamples(mChannels[inTo], mChannels[inFrom], mNumFrames);
    }
}

void AudioBuffer::Mix(const AudioBuffer& inSource)
{
    if (inSource.IsSilent())
    {
        return;
    }
    VL_REQUIRE(inSource.GetNumChannels() >= mNumChannels, kReportedSource, __LINE__);
    VL_REQUIRE(inSource.GetNumFrames() >= mNumFrames, kReportedSource, __LINE__);
    const unsigned int channels = std::min(mNumChannels, inSource.GetNumChannels());
    const unsigned int frames = std::min(mNumFrames, inSource.GetNumFrames());
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        if (mIsAligned && Detail::AreAligned(mChannels[channel], inSource.mChannels[channel]))
        {
            Detail::MixAligned(mChannels[channel], inSource.mChannels[channel], frames);
        }
        else
        {
            Detail::MixScalar(mChannels[channel], inSource.mChannels[channel], frames);
        }
    }
    ClearSilent();
}

void AudioBuffer::operator*=(float inGain)
{
    if (IsSilent())
    {
        return;
    }
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        if (mIsAligned && Detail::AreAligned(mChannels[channel], mChannels[channel]))
        {
            Detail::ScaleAligned(mChannels[channel], inGain, mNumFrames);
        }
        else
        {
            Detail::ScaleScalar(mChannels[channel], inGain, mNumFrames);
        }
    }
}

void AudioBuffer::Reverse()
{
    if (IsSilent())
    {
        return;
    }
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        float* samples = mChannels[channel];
        for (unsigned int i = 0, j = mNumFrames; i < mNumFrames / 2; ++i)
        {
            --j;
            const float swap = samples[i];
            samples[i] = samples[j];
            samples[j] = swap;
        }
    }
}

void AudioBuffer::Cast(short** outChannels) const
{
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        for (unsigned int i = 0; i < mNumFrames; ++i)
        {
            outChannels[channel][i] = ToInteger<short>(mChannels[channel][i], kScale16, -32768, 32767);
        }
    }
}

void AudioBuffer::Cast(short* outInterleaved) const
{
    for (unsigned int i = 0; i < mNumFrames; ++i)
    {
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            *outInterleaved++ = ToInteger<short>(mChannels[channel][i], kScale16, -32767, 32767);
        }
    }
}

void AudioBuffer::Cast(char** outChannels) const
{
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        for (unsigned int i = 0; i < mNumFrames; ++i)
        {
            outChannels[channel][i] = ToInteger<signed char>(mChannels[channel][i], kScale8, -127, 127);
        }
    }
}

void AudioBuffer::Cast(char* outInterleaved) const
{
    for (unsigned int i = 0; i < mNumFrames; ++i)
    {
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            *outInterleaved++ = ToInteger<signed char>(mChannels[channel][i], kScale8, -128, 127);
        }
    }
}

void AudioBuffer::operator=(const short** inChannels)
{
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        for (unsigned int i = 0; i < mNumFrames; ++i)
        {
            mChannels[channel][i] = static_cast<float>(inChannels[channel][i]) * kInverse16;
        }
    }
}

void AudioBuffer::operator=(const short* inInterleaved)
{
    for (unsigned int i = 0; i < mNumFrames; ++i)
    {
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            mChannels[channel][i] = static_cast<float>(*inInterleaved++) * kInverse16;
        }
    }
}

void AudioBuffer::operator=(const char** inChannels)
{
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        for (unsigned int i = 0; i < mNumFrames; ++i)
        {
            mChannels[channel][i] =
                static_cast<float>(static_cast<signed char>(inChannels[channel][i])) * kInverse8;
        }
    }
}

void AudioBuffer::operator=(const char* inInterleaved)
{
    for (unsigned int i = 0; i < mNumFrames; ++i)
    {
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            mChannels[channel][i] =
                static_cast<float>(static_cast<signed char>(*inInterleaved++)) * kInverse8;
        }
    }
}

void ConvertInt32ToFloat32InPlace(int32_t* ioSamples, uint64_t inCount)
{
    Detail::ConvertInt32ToFloat32(ioSamples, inCount);
}

} // namespace VL
