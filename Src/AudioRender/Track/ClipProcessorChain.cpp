/*
 * Runs a list of processors in place over one audio view and keeps their parameters current.
 * ProcessWhole updates once for the whole call, while ProcessInUpdateBlocks cuts the call at fixed
 * update intervals and can give each interval a line to follow instead of a held value. Both share
 * mUpdatePhase, the frames already done in the current interval, which carries over between calls
 * so that the caller's block size does not move the update points.
 */
#include "AudioRender/Track/ClipProcessorChain.h"

#include <algorithm>

#include "AudioBuffer/AudioSubBuffer.h"

namespace VL::Detail
{

ClipProcessorChain::ClipProcessorChain(const ProcessorList& inProcessors, bool inSmoothing)
    : mProcessors(inProcessors), mSmoothing(inSmoothing)
{
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        // Parameter owners are picked out once, in chain order, so that updates query nothing
        // while processing.
        InterfaceRef<ParameterOwnerMixin> owner(processor);
        if (owner)
        {
            mOwners.push_back(std::move(owner));
        }
    }
}

ClipProcessorChain ClipProcessorChain::Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                             unsigned int inUpdateInterval) const
{
    ProcessorList clones;
    clones.reserve(mProcessors.size());
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        clones.push_back(processor->Clone(inSampleRate, inMaxFrames, inUpdateInterval));
    }
    // The constructor collects the owners anew, so updates reach the cloned processors and not the
    // originals. The phase is carried over, but mHasLines is not, as the clones have been given no
    // lines by this chain.
    ClipProcessorChain copy(clones, mSmoothing);
    copy.mUpdatePhase = mUpdatePhase;
    return copy;
}

bool ClipProcessorChain::IsStateful() const
{
    return std::any_of(mProcessors.begin(), mProcessors.end(),
                       [](const InterfaceRef<IAudioProcessor>& inProcessor)
                       { return inProcessor->IsStateful(); });
}

void ClipProcessorChain::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) const
{
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        InterfaceRef<ILiveAudioParameterOwner> owner(processor);
        if (owner)
        {
            owner->GetLiveParameters(ioParams);
        }
    }
}

TickTime ClipProcessorChain::GetNextParameterChange(const TickTime& inTime) const
{
    // Stays at kTime_Max when no processor owns parameters.
    TickTime next = kTime_Max;
    for (const InterfaceRef<ParameterOwnerMixin>& owner : mOwners)
    {
        next = std::min(next, owner->GetNextParameterChange(inTime));
    }
    return next;
}

void ClipProcessorChain::UpdateParameters(const TickTime& inTime) const
{
    for (const InterfaceRef<ParameterOwnerMixin>& owner : mOwners)
    {
        owner->UpdateParameters(inTime);
    }
}

void ClipProcessorChain::ProcessAll(AudioSubBuffer& ioView) const
{
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        processor->Process(ioView);
    }
}

void ClipProcessorChain::ProcessWhole(AudioSubBuffer& ioView, unsigned int inNumFrames,
                                      const TickTime& inTime)
{
    UpdateParameters(inTime);
    ioView.SetNumFrames(inNumFrames);
    ProcessAll(ioView);
    // The next call in update blocks then starts a fresh interval and updates at once.
    mUpdatePhase = 0;
}

void ClipProcessorChain::ProcessInUpdateBlocks(AudioSubBuffer& ioView, unsigned int inNumFrames,
                                               TickTime inTime, const FrameRate& inParameterRate,
                                               unsigned int inUpdateInterval, ParameterDirection inDirection)
{
    // An interval of 0 would never finish a block.
    const unsigned int interval = std::max(inUpdateInterval, 1u);
    const bool backward = inDirection == ParameterDirection::kBackward;
    // A reversed clip's parameter time counts back from the block's end less
    // the phase; lines take the block's first frame, the last of its time, at
    // its own time: one frame before the block's end.
    TickTime origin = inTime;
    if (backward)
    {
        // The cast comes before the subtraction, so phase 0 gives -1 and not a wrapped unsigned
        // value. With the block's end at frame 1000 and phase 48, inTime is 952 and the origin 952
        // + 47 = 999.
        origin.AddFrames(static_cast<long long>(std::min(mUpdatePhase, interval)) - 1, inParameterRate);
    }
    unsigned int left = inNumFrames;
    while (true)
    {
        if (mSmoothing && !mHasLines)
        {
            // The first lines may start in the middle of an interval and cover just what is left
            // of it: at phase 48 of 64 that is 16 frames, after which the regular full-length
            // lines take over.
            const auto rest = static_cast<long long>(interval - std::min(mUpdatePhase, interval));
            for (const InterfaceRef<ParameterOwnerMixin>& owner : mOwners)
            {
                owner->UpdateParameterRamps(origin, backward ? -rest : rest, inParameterRate);
            }
            mHasLines = true;
        }
        else if (mUpdatePhase == 0)
        {
            if (mSmoothing)
            {
                const auto done = static_cast<long long>(inNumFrames - left);
                // Measured from origin and not from the stepped inTime, which lacks the one-frame
                // shift of backward lines. A line spans the full interval even if this call ends
                // sooner; the next call continues it through the phase.
                TickTime point = origin;
                point.AddFrames(backward ? -done : done, inParameterRate);
                const long long frames = static_cast<long long>(interval);
                for (const InterfaceRef<ParameterOwnerMixin>& owner : mOwners)
                {
                    owner->UpdateParameterRamps(point, backward ? -frames : frames, inParameterRate);
                }
            }
            else
            {
                UpdateParameters(inTime);
            }
        }
        // With interval 64, phase 48 and 100 frames, the pieces are 16, 64 and 20, leaving phase
        // 20. If the interval has shrunk below the phase, n is 0, the phase wraps and the next
        // pass starts a full interval; without the inner min the subtraction would underflow.
        const unsigned int n = std::min(left, interval - std::min(mUpdatePhase, interval));
        ioView.SetNumFrames(n);
        ProcessAll(ioView);
        mUpdatePhase += n;
        if (mUpdatePhase >= interval)
        {
            mUpdatePhase = 0;
        }
        left -= n;
        if (left == 0)
        {
            return;
        }
        // The offset is not moved back at the end, so the caller's view is left on the last piece.
        ioView.ShiftOffset(n);
        const long long step = static_cast<long long>(n);
        inTime.AddFrames(inDirection == ParameterDirection::kBackward ? -step : step, inParameterRate);
    }
}

} // namespace VL::Detail
