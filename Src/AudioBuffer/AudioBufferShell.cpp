#include "AudioBuffer/AudioBufferShell.h"

#include <cstddef>

#include "AudioBuffer/ChannelTable.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioBuffer/AudioBufferShell";
} // namespace

namespace VL
{

// Alignment -4 bytes: mAlignment -1, so the per-sample paths always run.
AudioBufferShell::AudioBufferShell() : AudioBuffer(-4, false) {}

AudioBufferShell::~AudioBufferShell()
{
    Detail::ReleaseChannelTable(mChannelTable);
    mChannels = nullptr;
}

void AudioBufferShell::Init(unsigned int inNumChannels)
{
    mChannels = Detail::RemakeChannelTable(mChannelTable, inNumChannels);
    mNumChannels = inNumChannels;
    mNumFrames = mMaxFrames = 0;
}

void AudioBufferShell::Assign(float** inChannels, unsigned int inNumFrames)
{
    VL_REQUIRE(inChannels != NULL || mNumChannels == 0, kReportedSource, __LINE__);
    if (inChannels == nullptr && mNumChannels != 0)
    {
        // No arrays to show: empty, so nothing reaches the old pointers.
        mNumFrames = mMaxFrames = 0;
        return;
    }
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        mChannels[channel] = inChannels[channel];
    }
    mNumFrames = mMaxFrames = inNumFrames;
}

} // namespace VL
