#include "AudioRender/Track/TrackProcessorChain.h"

#include <algorithm>

#include "AudioRender/Automation/LiveParameters.h"
#include "AudioRender/Processor/AudioSendRenderer.h"

namespace VL::Detail
{

void TrackProcessorChain::Init(const ProcessorList& inProcessors,
                               InterfaceRef<IAudioPanProcessor> inPanProcessor, const Settings& inSettings)
{
    if (!inPanProcessor)
    {
        throw NullInterfaceException("IAudioPanProcessor", "a track (inPanProcessor is empty)");
    }
    mProcessors = inProcessors;
    mPanProcessor = std::move(inPanProcessor);
    mUpdatePhase = 0;
    Setup(inSettings);
}

void TrackProcessorChain::CloneFrom(const TrackProcessorChain& inOther, unsigned int inMaxFrames,
                                    const Settings& inSettings)
{
    ProcessorList processors;
    processors.reserve(inOther.mProcessors.size());
    for (const InterfaceRef<IAudioProcessor>& processor : inOther.mProcessors)
    {
        processors.push_back(
            processor->Clone(inSettings.mSampleRate, inMaxFrames, inSettings.mUpdateInterval));
    }
    InterfaceRef<IAudioPanProcessor> panner =
        inOther.mPanProcessor->Clone(inSettings.mSampleRate, inSettings.mUpdateInterval);
    Init(processors, panner, inSettings);
    mUpdatePhase = inOther.mUpdatePhase;
}

TickTime TrackProcessorChain::FramesOn(const TickTime& inTime, long long inFrames) const
{
    if (mFrameTicks != 0)
    {
        return inTime + TickTime::FromTicks(inFrames * mFrameTicks);
    }
    TickTime time = inTime;
    time.AddFrames(inFrames, mSettings.mSampleRate);
    return time;
}

void TrackProcessorChain::Setup(const Settings& inSettings)
{
    mSettings = inSettings;
    mProcessorParameters.clear();
    mSendIndices.clear();
    mSendCount = 0;
    // A rate of a whole number of ticks a frame places frames by one product.
    const int64_t frameTicks = TickTime(1, inSettings.mSampleRate).GetTicks();
    mFrameTicks =
        TickTime(1 << 20, inSettings.mSampleRate).GetTicks() == frameTicks * (1 << 20) ? frameTicks : 0;
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        mProcessorParameters.push_back(InterfaceRef<ParameterOwnerMixin>(processor));
        const bool isSend = static_cast<bool>(InterfaceRef<AudioSendRenderer>(processor));
        mSendIndices.push_back(isSend ? mSendCount++ : kNotASend);
    }
    mPannerParameters = InterfaceRef<ParameterOwnerMixin>(mPanProcessor);
}

bool TrackProcessorChain::IsStateful() const
{
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        if (processor->IsStateful())
        {
            return true;
        }
    }
    return mPanProcessor->IsStateful();
}

void TrackProcessorChain::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) const
{
    AskForLiveParameters(mPanProcessor, ioParams);
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        AskForLiveParameters(processor, ioParams);
    }
}

void TrackProcessorChain::ShapeOutputDelay(CompensatingDelayOwnerMixin& ioDelays,
                                           unsigned int inMaxFrames) const
{
    const unsigned int output = GetNumChannels(mPanProcessor->GetOutputChannelType());
    if (ioDelays.GetProcessDelayCount() > 0 && output != 0 &&
        output != ioDelays.GetOutputDelay().GetNumChannels())
    {
        ioDelays.GetOutputDelay().Init(inMaxFrames, output);
    }
}

void TrackProcessorChain::Process(AudioSubBuffer& ioSignal, AudioSubBuffer* ioPanOutput,
                                  unsigned int inNumFrames, TickTime inTime, bool inReverse,
                                  CompensatingDelayOwnerMixin& ioDelays)
{
    const bool withPanner = ioPanOutput != nullptr;
    const FrameRate& rate = mSettings.mSampleRate;
    // An interval of 0 would never finish a block; it evaluates every frame.
    const unsigned int interval = std::max(mSettings.mUpdateInterval, 1u);
    TickTime time = inTime;

    // 1.
    TickTime next = kTime_Max;
    if (inReverse || mSettings.mSmoothing)
    {
        next = time;
    }
    else
    {
        for (const InterfaceRef<ParameterOwnerMixin>& owner : mProcessorParameters)
        {
            if (owner)
            {
                next = std::min(next, owner->GetNextParameterChange(time));
            }
        }
        if (withPanner && mPannerParameters)
        {
            next = std::min(next, mPannerParameters->GetNextParameterChange(time));
        }
    }

    // 2.
    TickTime blockEnd = time;
    blockEnd.AddFrames(inNumFrames, rate);
    if (next > blockEnd && !mSettings.mSmoothing)
    {
        UpdateParameters(time, withPanner);
        ProcessPiece(ioSignal, ioPanOutput, inNumFrames, ioDelays);
        mUpdatePhase = 0;
        return;
    }

    // 3.
    const long long step = mSettings.mUpdateStep == UpdateStep::kBackwardsInReverse && inReverse
                               ? -static_cast<long long>(interval)
                               : static_cast<long long>(interval);
    if (mUpdatePhase >= interval)
    {
        mUpdatePhase = 0;
    }
    // A reverse render's processing time counts back from the block's end
    // less the phase; lines take the block's first frame, the last of its
    // time, at its own time: one frame before the block's end.
    const TickTime origin = step < 0 ? FramesOn(inTime, static_cast<long long>(mUpdatePhase) - 1) : inTime;
    unsigned int left = inNumFrames;
    while (left > 0)
    {
        if (mUpdatePhase == 0)
        {
            if (mSettings.mSmoothing)
            {
                // The update point's own time: the block's first frame lies
                // at origin, each further frame one step on.
                const long long done = static_cast<long long>(inNumFrames - left);
                UpdateParameterRamps(FramesOn(origin, step < 0 ? -done : done), step, withPanner);
            }
            else
            {
                UpdateParameters(time, withPanner);
                time.AddFrames(step, rate);
            }
        }
        const unsigned int frames = std::min(interval - mUpdatePhase, left);
        ProcessPiece(ioSignal, ioPanOutput, frames, ioDelays);
        mUpdatePhase += frames;
        if (mUpdatePhase == interval)
        {
            mUpdatePhase = 0;
        }
        left -= frames;
        if (left > 0)
        {
            ioSignal.ShiftOffset(frames);
            if (withPanner)
            {
                ioPanOutput->ShiftOffset(frames);
            }
        }
    }
}

void TrackProcessorChain::UpdateParameters(const TickTime& inTime, bool inWithPanner) const
{
    for (const InterfaceRef<ParameterOwnerMixin>& owner : mProcessorParameters)
    {
        if (owner)
        {
            owner->UpdateParameters(inTime);
        }
    }
    if (inWithPanner && mPannerParameters)
    {
        mPannerParameters->UpdateParameters(inTime);
    }
}

void TrackProcessorChain::UpdateParameterRamps(const TickTime& inTime, long long inFrames,
                                               bool inWithPanner) const
{
    for (const InterfaceRef<ParameterOwnerMixin>& owner : mProcessorParameters)
    {
        if (owner)
        {
            owner->UpdateParameterRamps(inTime, inFrames, mSettings.mSampleRate);
        }
    }
    if (inWithPanner && mPannerParameters)
    {
        mPannerParameters->UpdateParameterRamps(inTime, inFrames, mSettings.mSampleRate);
    }
}

void TrackProcessorChain::ProcessPiece(AudioSubBuffer& ioSignal, AudioSubBuffer* ioPanOutput,
                                       unsigned int inNumFrames, CompensatingDelayOwnerMixin& ioDelays) const
{
    ioSignal.SetNumFrames(inNumFrames);
    if (ioPanOutput != nullptr)
    {
        ioPanOutput->SetNumFrames(inNumFrames);
    }
    // The last delay is the output's, never a send's.
    const std::size_t sendDelays =
        ioDelays.GetProcessDelayCount() > 0 ? ioDelays.GetProcessDelayCount() - 1 : 0;
    for (std::size_t i = 0; i < mProcessors.size(); ++i)
    {
        const unsigned int send = mSendIndices[i];
        if (send != kNotASend && send < sendDelays && ioDelays.GetProcessDelay(send).HasDelay())
        {
            mProcessors[i]->Process(*ioDelays.GetProcessDelay(send).Process(ioSignal));
        }
        else
        {
            mProcessors[i]->Process(ioSignal);
        }
    }
    if (ioPanOutput != nullptr)
    {
        mPanProcessor->Process(ioSignal, *ioPanOutput);
    }
    if (mSettings.mSilentFlag == SilentFlag::kClear)
    {
        ioSignal.ClearSilent();
    }
}

} // namespace VL::Detail
