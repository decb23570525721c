#include "AudioRender/Source/AudioClipRenderer.h"

#include <algorithm>
#include <cstdint>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferChannel.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioRender/Prefetcher.h"

namespace VL
{
namespace
{

// Gives the prefetcher's pending flag back its value at construction, also
// when an input throws.
class PendingFlagRestorer
{
public:
    // Accepts null: the flag then counts as not pending and the destructor has nothing to restore.
    explicit PendingFlagRestorer(Prefetcher* inPrefetcher)
        : mPrefetcher(inPrefetcher), mPending(inPrefetcher != nullptr && inPrefetcher->mPrefetchPending)
    {
    }
    ~PendingFlagRestorer()
    {
        if (mPrefetcher != nullptr)
        {
            mPrefetcher->mPrefetchPending = mPending;
        }
    }
    // A copy would write the flag back a second time, at the end of its own life.
    PendingFlagRestorer(const PendingFlagRestorer&) = delete;
    PendingFlagRestorer& operator=(const PendingFlagRestorer&) = delete;

    bool WasPending() const noexcept { return mPending; }

private:
    Prefetcher* const mPrefetcher;
    const bool mPending;
};

} // namespace

int AudioClipRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                            const AudioClipInputMap& inInputs, AudioChannelType inChannelType,
                            const TickTime& inTimeOffset, float inGain, double inOffsetScale)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mInputs = inInputs;
    mChannelType = inChannelType;
    mTimeOffset = inTimeOffset;
    mGain = inGain;
    // Starts at 1 so that a clip without usable inputs still declares a scratch buffer of one
    // channel.
    mMaxInputChannels = 1;

    FrameRate inputRate = inSampleRate;
    for (const auto& [generator, channelMap] : mInputs)
    {
        if (!generator)
        {
            continue;
        }
        InterfaceRef<IAudioGeneratorPrivate> format(generator);
        mMaxInputChannels = std::max(mMaxInputChannels, GetNumChannels(format->GetChannelType()));
        // Overwritten on each pass, so the last input that is not empty decides the rate.
        inputRate = format->GetSampleRate();
    }

    // 1.0 asks for the inputs' rate over ours; equal rates leave the offset as given.
    double offsetScale = inOffsetScale;
    if (offsetScale == 1.0 && inputRate != inSampleRate)
    {
        // Inputs at 48000 under a renderer at 24000 give a scale of 2.0, which doubles the offset.
        offsetScale = inputRate.GetValue() / inSampleRate.GetValue();
    }
    if (offsetScale != 1.0)
    {
        mTimeOffset = mTimeOffset * offsetScale;
    }

    // Has to follow the loop, which settles mMaxInputChannels; Render asks for the scratch buffer
    // by that same count.
    DeclareStackBuffer(mMaxInputChannels, GetMaxFrames());
    mApplyGain = mGain != 1.0f;
    // Also depends on the loop above, since it compares the map's size with mMaxInputChannels.
    mRendersInPlace = RendersInPlace();
    return result;
}

bool AudioClipRenderer::RendersInPlace() const
{
    if (mInputs.size() != 1 || !mInputs.begin()->first)
    {
        return false;
    }
    const AudioClipChannelMap& channelMap = mInputs.begin()->second;
    // A map naming fewer channels than the input has must use the scratch path, or the unnamed
    // ones would reach the block. For two channels, 0 to 0 and 1 to 1 passes, while a swapped pair
    // fails below.
    if (channelMap.size() != mMaxInputChannels)
    {
        return false;
    }
    uint64_t expected = 0;
    for (const auto& [outputIndex, inputIndex] : channelMap)
    {
        if (outputIndex != expected || inputIndex != expected)
        {
            return false;
        }
        ++expected;
    }
    return true;
}

InterfaceRef<IAudioGenerator> AudioClipRenderer::Clone()
{
    InterfaceRef<AudioClipRenderer> copy(new AudioClipRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->mChannelType = mChannelType;
    // Already scaled by Init, so it is copied as it stands; passing it through Init again could
    // scale it twice.
    copy->mTimeOffset = mTimeOffset;
    copy->mGain = mGain;
    copy->mMaxInputChannels = mMaxInputChannels;
    copy->mApplyGain = mApplyGain;
    copy->mRendersInPlace = mRendersInPlace;
    for (const auto& [generator, channelMap] : mInputs)
    {
        InterfaceRef<IAudioGenerator> cloned =
            generator ? generator->Clone() : InterfaceRef<IAudioGenerator>();
        // A key already present (shared or empty clones) keeps its first map.
        copy->mInputs.emplace(std::move(cloned), channelMap);
    }
    return InterfaceRef<IAudioGenerator>(copy);
}

bool AudioClipRenderer::IsStateful()
{
    for (const auto& entry : mInputs)
    {
        // An empty generator raises NullInterfaceException here.
        if (entry.first->IsStateful())
        {
            return true;
        }
    }
    return false;
}

void AudioClipRenderer::Preroll()
{
    for (const auto& entry : mInputs)
    {
        if (entry.first)
        {
            entry.first->Preroll();
        }
    }
}

void AudioClipRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    // A range from 10 to 12 with an offset of 3 asks the inputs for 13 to 15, the times Render
    // will read.
    const TimeRange shifted(inRange.mStart + mTimeOffset, inRange.mEnd + mTimeOffset);
    for (const auto& entry : mInputs)
    {
        if (entry.first)
        {
            entry.first->Prefetch(shifted, inSynchronous);
        }
    }
}

void AudioClipRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    Prefetcher* prefetcher = GetPrefetcher();
    const PendingFlagRestorer restorer(prefetcher);
    if (restorer.WasPending())
    {
        for (const TimeRange& range : prefetcher->mRanges)
        {
            Prefetch(range, false);
        }
        prefetcher->mPrefetchPending = false;
    }

    const unsigned int numChannels = ioBuffer.GetNumChannels();
    const TickTime time = inTime + mTimeOffset;
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    if (mRendersInPlace && numChannels == mMaxInputChannels && numFrames <= GetMaxFrames())
    {
        RenderInPlace(time, ioBuffer, inReverse);
        return;
    }

    if (numChannels != mInputs.size())
    {
        ioBuffer.Zero();
    }

    for (const auto& [generator, channelMap] : mInputs)
    {
        if (!generator)
        {
            continue;
        }
        StackBufferLocker<StackAudioBuffer> locked(GetStackBuffer(mMaxInputChannels));
        AudioBuffer& scratch = locked.GetBuffer();
        scratch.SetNumFrames(std::min(numFrames, scratch.GetMaxFrames()));
        generator->Render(time, scratch, inReverse);

        for (const auto& [outputIndex, inputIndex] : channelMap)
        {
            const auto output = static_cast<uint32_t>(outputIndex);
            const auto input = static_cast<uint32_t>(inputIndex);
            if (output >= numChannels || input >= mMaxInputChannels)
            {
                continue;
            }
            AudioBufferChannel target;
            target.Assign(ioBuffer, output);
            AudioBufferChannel source;
            source.Assign(scratch, input);
            // A block longer than the scratch buffer gets only what it holds.
            target.SetNumFrames(std::min(numFrames, scratch.GetNumFrames()));
            target.CopyFrom(source);
        }
    }

    if (mApplyGain)
    {
        ioBuffer *= mGain;
    }
}

void AudioClipRenderer::RenderInPlace(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    // One input copied channel for channel over the whole block writes the
    // block itself, saving the copy; the result is what the copy would give.
    // The scratch buffer is still taken, unused, so that a second user at
    // this nesting place is caught as it is on the general path.
    const StackBufferLocker<StackAudioBuffer> locked(GetStackBuffer(mMaxInputChannels));
    const bool wasSilent = ioBuffer.IsSilent();
    // An input clears the flag when it writes audio and leaves it set over
    // silence, as the copy relies on; so a flag set now means silence.
    mInputs.begin()->first->Render(inTime, ioBuffer, inReverse);
    // The copy zeroes a block first unless it has one channel per input:
    // that block keeps its flag over a silent input, any other ends flagged
    // exactly when the input was silent.
    if (ioBuffer.IsSilent() && !wasSilent && ioBuffer.GetNumChannels() == mInputs.size())
    {
        ioBuffer.ClearSilent();
    }
    if (mApplyGain)
    {
        ioBuffer *= mGain;
    }
}

} // namespace VL
