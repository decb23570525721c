#include "AudioBuffer/AudioBufferChannel.h"

#include <cstddef>

#include "Contract.h"

namespace
{
// The source the reports of the checks declared in the public header name
// (with that header's line): a name in the reported text, not a path to open.
constexpr const char* kReportedDeclaration = "API/Inc/AudioBuffer/AudioBufferChannel";
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioBuffer/AudioBufferChannel";
} // namespace

namespace VL
{

AudioBufferChannel::AudioBufferChannel() : AudioBuffer(16, false), mParent(nullptr), mChannel(nullptr)
{
    mNumChannels = 1;
    mChannels = &mChannel;
}

// The stored alignment counts floats and the base constructor takes bytes, so 4 floats go in as 16
// bytes and come back as 4.
AudioBufferChannel::AudioBufferChannel(const AudioBufferChannel& inOther)
    : AudioBuffer(inOther.mAlignment * 4, false), mParent(inOther.mParent), mChannel(inOther.mChannel)
{
    mNumChannels = 1;
    // Points at this object's own member; the other view's table address would dangle once that
    // view is gone.
    mChannels = &mChannel;
    mNumFrames = inOther.mNumFrames;
    mMaxFrames = inOther.mMaxFrames;
}

AudioBufferChannel::~AudioBufferChannel() = default;

bool AudioBufferChannel::IsSilent() const
{
    return mParent != nullptr ? mParent->IsSilent() : mIsSilent;
}

void AudioBufferChannel::ClearSilent()
{
    VL_REQUIRE(mParent != NULL, kReportedDeclaration, 84);
    if (mParent != nullptr)
    {
        mParent->ClearSilent();
    }
}

void AudioBufferChannel::Assign(AudioBuffer& inParent, unsigned int inChannel)
{
    mChannels = &mChannel;
    VL_REQUIRE(inChannel < inParent.GetNumChannels(), kReportedSource, __LINE__);
    if (inChannel >= inParent.GetNumChannels())
    {
        // No such channel: an empty view of this parent, never a pointer read
        // past its table.
        mChannel = nullptr;
        mNumFrames = mMaxFrames = 0;
        mParent = &inParent;
        return;
    }
    mChannel = inParent.GetChannel(inChannel);
    mMaxFrames = inParent.GetMaxFrames();
    mNumFrames = inParent.GetNumFrames();
    mAlignment = inParent.GetAlignment();
    mIsAligned = inParent.IsAligned();
    mParent = &inParent;
}

} // namespace VL
