/*
 * Renders one input generator, runs its signal through processors and a panner, then delays and
 * mutes the result in the caller's buffer. Init or Clone must come first, since they set up the
 * chain, cache and delays that Render uses. Render works straight in the caller's buffer when the
 * panner passes through, and otherwise in a scratch buffer that the chain pans into it.
 * RenderToCache keeps one rendered block in mCache, and MixCachedAudio adds that block to a
 * buffer, so a mix gives whatever the last cached render left.
 */
#include "AudioRender/Track/AudioMixTrackRenderer.h"

#include <algorithm>

#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioMixTrackRenderer";
} // namespace

namespace VL
{

// The chain is set up before MakeBuffers and the stack declarations, which read its panner, and
// before the delays, whose number depends on its sends.
int AudioMixTrackRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                InterfaceRef<IAudioGenerator> inInput, InterfaceRef<QelUnknown> inOwner,
                                ObjectPtr<AtomicValue> inMute,
                                const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                InterfaceRef<IAudioPanProcessor> inPanProcessor,
                                AudioChannelType inChannelType)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mInput = std::move(inInput);
    mChannelType = inChannelType;
    // Only a live top-level render follows the host's mute switch; anything
    // rendered offline or nested keeps the state it was built with.
    if (GetIsRealtime() && mIteration == 0)
    {
        mMute = inMute;
    }
    else
    {
        mMute = ObjectPtr<AtomicValue>(new AtomicValue(inMute->Get()));
    }
    mChain.Init(inProcessors, inPanProcessor, ChainSettings());
    MakeBuffers();
    IAudioPanProcessor& panner = mChain.GetPanProcessor();
    DeclareStackBuffer(GetNumChannels(mChannelType), GetMaxFrames());
    DeclareStackSubBuffer(GetNumChannels(panner.GetOutputChannelType()));
    if (panner.IsPassThrough())
    {
        // The processors' view of the caller's buffer.
        DeclareStackSubBuffer(GetNumChannels(mChannelType));
    }
    mContext->RegisterCachedGenerator(
        inOwner, InterfaceRef<ICachedAudioGenerator>(static_cast<ICachedAudioGenerator*>(this)));
    // One delay for each send and one for the track's output: two sends give three.
    InitProcessDelays(mChain.GetSendCount() + 1, GetMaxFrames(), GetNumChannels(mChannelType));
    mChain.ShapeOutputDelay(*this, GetMaxFrames());
    return result;
}

// Time steps forwards through the block even in reverse, so Render hands the chain inTime
// unchanged.
Detail::TrackProcessorChain::Settings AudioMixTrackRenderer::ChainSettings() const
{
    return {mSampleRate, GetUpdateInterval(), Detail::TrackProcessorChain::UpdateStep::kForwards,
            Detail::TrackProcessorChain::SilentFlag::kKeep, SmoothsAutomation()};
}

void AudioMixTrackRenderer::MakeBuffers()
{
    IAudioPanProcessor& panner = mChain.GetPanProcessor();
    const AudioChannelType output = panner.GetOutputChannelType();
    // The cache takes the layout Render writes: the panner's output, or the track's own when the
    // panner keeps the layout. A mono-to-stereo panner gives two channels.
    const unsigned int channels =
        output == panner.GetInputChannelType() ? GetNumChannels(mChannelType) : GetNumChannels(output);
    mCache = ObjectPtr<AudioBuffer>(new AudioBuffer(16, true));
    mCache->Init(channels, GetMaxFrames());
    mCache->Zero();
    mTrackSignal.Init(GetNumChannels(panner.GetInputChannelType()));
}

// The registry is asked first and told last, so a track reached by two paths of the graph is
// copied once, along with its input. The copy's mute is a snapshot that later changes of the
// host's switch do not reach.
InterfaceRef<IAudioGenerator> AudioMixTrackRenderer::Clone()
{
    if (InterfaceRef<AudioMixTrackRenderer> registered(mContext->FindClone(AsUnknown())); registered)
    {
        return InterfaceRef<IAudioGenerator>(registered);
    }
    InterfaceRef<AudioMixTrackRenderer> copy(new AudioMixTrackRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->mInput = mInput->Clone();
    copy->mChannelType = mChannelType;
    copy->mMute = ObjectPtr<AtomicValue>(new AtomicValue(mMute->Get()));
    copy->mChain.CloneFrom(mChain, GetMaxFrames(), copy->ChainSettings());
    copy->MakeBuffers();
    copy->CopyProcessDelays(*this);
    copy->mChain.ShapeOutputDelay(*copy, GetMaxFrames());
    mContext->RegisterClone(AsUnknown(), copy->AsUnknown());
    return InterfaceRef<IAudioGenerator>(copy);
}

bool AudioMixTrackRenderer::IsStateful()
{
    return mInput->IsStateful() || mChain.IsStateful();
}

void AudioMixTrackRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    mInput->Prefetch(inRange, inSynchronous);
}

void AudioMixTrackRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    const unsigned int frames = ioBuffer.GetNumFrames();
    IAudioPanProcessor& panner = mChain.GetPanProcessor();
    if (!panner.IsPassThrough())
    {
        StackBufferLocker<StackAudioBuffer> scratch(GetStackBuffer(GetNumChannels(mChannelType)));
        AudioBuffer& signal = scratch.GetBuffer();
        signal.SetNumFrames(frames);
        // The input adds into what it is given.
        signal.Zero();
        // When muted, the input is not rendered and the zeros go on through the chain. A live mute
        // can flip between this read and the last one: muting in between still zeroes the block,
        // while unmuting lets out what the chain and delay made of silence.
        if (mMute->Get() == 0)
        {
            mInput->Render(inTime, signal, inReverse);
        }
        StackBufferLocker<StackAudioSubBuffer> outputView(
            GetStackSubBuffer(GetNumChannels(panner.GetOutputChannelType())));
        AudioSubBuffer& output = outputView.GetBuffer();
        output.Assign(ioBuffer, 0);
        mTrackSignal.Assign(signal, 0);
        // Runs even without processors, because the panner's output is what fills ioBuffer here.
        mChain.Process(mTrackSignal, &output, frames, inTime, inReverse, *this);
    }
    else
    {
        ioBuffer.Zero();
        if (mMute->Get() == 0)
        {
            mInput->Render(inTime, ioBuffer, inReverse);
        }
        if (mChain.HasProcessors())
        {
            StackBufferLocker<StackAudioSubBuffer> signalView(
                GetStackSubBuffer(GetNumChannels(mChannelType)));
            AudioSubBuffer& signal = signalView.GetBuffer();
            signal.Assign(ioBuffer, 0);
            // No output view is needed, as the processors work in place on ioBuffer.
            mChain.Process(signal, nullptr, frames, inTime, inReverse, *this);
        }
    }
    GetOutputDelay().Process(ioBuffer);
    // The processors and the delay ran on silence, so their state stays
    // continuous; this read decides whether the block is heard.
    if (mMute->Get() != 0)
    {
        ioBuffer.Zero();
    }
}

void AudioMixTrackRenderer::RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse)
{
    // Longer requests are cut to the cache's capacity: 1500 frames asked of a 1024-frame cache
    // render 1024.
    mCache->SetNumFrames(std::min(inNumFrames, mCache->GetMaxFrames()));
    Render(inTime, *mCache, inReverse);
}

void AudioMixTrackRenderer::MixCachedAudio(AudioBuffer& ioBuffer)
{
    // The mix runs over ioBuffer's channels and length, which the cache must
    // hold.
    const bool layout = ioBuffer.GetNumChannels() <= mCache->GetNumChannels();
    const bool length = ioBuffer.GetNumFrames() <= mCache->GetMaxFrames();
    VL_REQUIRE(layout, kReportedSource, __LINE__);
    VL_REQUIRE(length, kReportedSource, __LINE__);
    // A buffer larger than the cache is left untouched: six channels against a stereo cache get
    // nothing. A silent cache is skipped too, which leaves ioBuffer's silent flag as it was.
    if (layout && length && !mCache->IsSilent())
    {
        ioBuffer.Mix(*mCache);
        ioBuffer.ClearSilent();
    }
}

void AudioMixTrackRenderer::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    mChain.GetLiveParameters(ioParams);
}

} // namespace VL
