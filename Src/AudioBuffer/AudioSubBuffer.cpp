#include "AudioBuffer/AudioSubBuffer.h"

#include <cstddef>
#include <cstdint>

#include "AudioBuffer/ChannelTable.h"
#include "Contract.h"

namespace
{
// The source the reports of the checks declared in the public header name
// (with that header's line): a name in the reported text, not a path to open.
constexpr const char* kReportedDeclaration = "API/Inc/AudioBuffer/AudioSubBuffer";
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioBuffer/AudioSubBuffer";
} // namespace

namespace VL
{

AudioSubBuffer::AudioSubBuffer() : AudioBuffer(16, false), mParent(nullptr) {}

AudioSubBuffer::~AudioSubBuffer()
{
    Detail::ReleaseChannelTable(mChannelTable);
    mChannels = nullptr;
}

bool AudioSubBuffer::IsSilent() const
{
    return mParent != nullptr ? mParent->IsSilent() : mIsSilent;
}

void AudioSubBuffer::ClearSilent()
{
    VL_REQUIRE(mParent != NULL, kReportedDeclaration, 105);
    if (mParent != nullptr)
    {
        mParent->ClearSilent();
    }
}

void AudioSubBuffer::Init(unsigned int inNumChannels)
{
    mChannels = Detail::RemakeChannelTable(mChannelTable, inNumChannels);
    mNumChannels = inNumChannels;
    // The length goes with the capacity, so it never exceeds it.
    mNumFrames = mMaxFrames = 0;
}

void AudioSubBuffer::Assign(AudioBuffer& inParent, unsigned int inOffset)
{
    const unsigned int parentCapacity = inParent.GetMaxFrames();
    // A parent with fewer channels has no pointers for the rest of the view;
    // the view is left empty rather than made of whatever lies past its table.
    VL_REQUIRE(inParent.GetNumChannels() >= mNumChannels, kReportedSource, __LINE__);
    if (inOffset >= parentCapacity || inParent.GetNumChannels() < mNumChannels)
    {
        // Empty, but the silent flag is still this parent's: the former
        // parent may no longer exist.
        mNumFrames = mMaxFrames = 0;
        mParent = &inParent;
        return;
    }
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        mChannels[channel] = inParent.GetChannel(channel) + inOffset;
    }
    mMaxFrames = parentCapacity - inOffset;
    // An offset past the parent's length leaves nothing to render, not a
    // wrapped length of four billion frames.
    const unsigned int parentLength = inParent.GetNumFrames();
    mNumFrames = inOffset < parentLength ? parentLength - inOffset : 0;
    mParent = &inParent;
    if (inParent.GetAlignment() < 1)
    {
        mAlignment = -1;
        mIsAligned = false;
    }
    else
    {
        UpdateAlignmentFromPointer();
        mIsAligned = mIsAligned && mNumFrames % 4 == 0;
    }
}

void AudioSubBuffer::ShiftOffset(unsigned int inFrames)
{
    if (inFrames >= mMaxFrames)
    {
        mNumFrames = mMaxFrames = 0;
    }
    else
    {
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            mChannels[channel] += inFrames;
        }
        mMaxFrames -= inFrames;
        mNumFrames = inFrames < mNumFrames ? mNumFrames - inFrames : 0;
    }
    if (mAlignment > 0)
    {
        UpdateAlignmentFromPointer();
    }
}

void AudioSubBuffer::UpdateAlignmentFromPointer() noexcept
{
    // With no channel there is nothing to misalign.
    const bool aligned =
        mNumChannels == 0 || (reinterpret_cast<std::uintptr_t>(mChannels[0]) & std::uintptr_t(15)) == 0;
    mAlignment = aligned ? 4 : 1;
    mIsAligned = aligned;
}

} // namespace VL
