#include "AudioBuffer/AudioBufferShell.h"

#include "AudioBuffer/ChannelTable.h"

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
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        mChannels[channel] = inChannels[channel];
    }
    mNumFrames = mMaxFrames = inNumFrames;
}

} // namespace VL
