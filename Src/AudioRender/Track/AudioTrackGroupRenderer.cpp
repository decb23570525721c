#include "AudioRender/Track/AudioTrackGroupRenderer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"
#include "AudioRender/Prefetcher.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioTrackGroupRenderer";
} // namespace

namespace VL
{

int AudioTrackGroupRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                  const std::vector<InterfaceRef<IAudioGenerator>>& inTracks,
                                  const std::deque<std::vector<DelayDependency>>& inDependencies,
                                  const std::vector<TickTime>& inOffsets, AudioChannelType inChannelType,
                                  InterfaceRef<QelUnknown> inOwner)
{
    VL_REQUIRE(inTracks.size() == inOffsets.size(), kReportedSource, __LINE__);
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mTracks = inTracks;
    mOffsets = inOffsets;
    // Render reads one offset per track.
    mOffsets.resize(mTracks.size(), kTime_Zero);
    mPlans.assign(inDependencies.begin(),
                  inDependencies.begin() +
                      static_cast<std::ptrdiff_t>(std::min(inDependencies.size(), mTracks.size())));
    mPlans.resize(mTracks.size());
    for (std::size_t i = 0; i < mTracks.size(); ++i)
    {
        if (InterfaceRef<CompensatingDelayOwnerMixin> delays(mTracks[i]); delays)
        {
            delays->SetProcessDelays(mPlans[i]);
            mDelays = mDelays || HasDelay(*delays);
        }
    }
    mChannelType = inChannelType;
    FindCaches();
    mContext->RegisterTrackGroup(inOwner, AsUnknown());
    return result;
}

bool AudioTrackGroupRenderer::HasDelay(CompensatingDelayOwnerMixin& inDelays)
{
    for (std::size_t k = 0; k < inDelays.GetProcessDelayCount(); ++k)
    {
        if (inDelays.GetProcessDelay(k).HasDelay())
        {
            return true;
        }
    }
    return false;
}

// The query matches the class identifier, which inlets and clip tracks carry too; the dynamic_cast
// then picks out real groups. The returned pointer holds no reference, so the caller must keep
// inObject alive while using it.
AudioTrackGroupRenderer* AudioTrackGroupRenderer::FromObject(const InterfaceRef<QelUnknown>& inObject)
{
    if (!InterfaceRef<QelUnknown, AudioTrackGroupRenderer>(inObject))
    {
        return nullptr;
    }
    return dynamic_cast<AudioTrackGroupRenderer*>(InterfaceRef<IAudioGenerator>(inObject).Get());
}

void AudioTrackGroupRenderer::FindCaches()
{
    mTrackCaches.clear();
    mTrackCaches.reserve(mTracks.size());
    for (const InterfaceRef<IAudioGenerator>& track : mTracks)
    {
        mTrackCaches.push_back(InterfaceRef<ICachedAudioGenerator>(track));
    }
}

InterfaceRef<IAudioGenerator> AudioTrackGroupRenderer::Clone()
{
    InterfaceRef<AudioTrackGroupRenderer> copy(new AudioTrackGroupRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->mOffsets = mOffsets;
    copy->mChannelType = mChannelType;
    copy->mTracks.reserve(mTracks.size());
    // In render order, so that a send is cloned with its track before the
    // inlet that reads it.
    for (const InterfaceRef<IAudioGenerator>& track : mTracks)
    {
        copy->mTracks.push_back(track->Clone());
    }
    copy->mPlans = mPlans;
    // Holds for the copy as well, because its tracks get the same plans below.
    copy->mDelays = mDelays;
    for (std::size_t i = 0; i < copy->mTracks.size(); ++i)
    {
        // A clone the registry handed out again already has its plan.
        if (InterfaceRef<CompensatingDelayOwnerMixin> delays(copy->mTracks[i]); delays && !HasDelay(*delays))
        {
            delays->SetProcessDelays(mPlans[i]);
        }
    }
    copy->FindCaches();
    return InterfaceRef<IAudioGenerator>(copy);
}

namespace
{

// One question about statefulness, however many groups it passes through:
// the outermost group's call numbers it, and a group met again during it
// (a nested sequence that several uses share) answers from its memo instead
// of walking its tracks once per path to it. Each question walks afresh, so
// a source that became stateful since is seen.
std::atomic<uint64_t> gStatefulQuestions{0};
thread_local uint64_t tStatefulQuestion = 0; // 0: none under way on this thread

} // namespace

bool AudioTrackGroupRenderer::IsStateful()
{
    const bool outermost = tStatefulQuestion == 0;
    if (outermost)
    {
        tStatefulQuestion = gStatefulQuestions.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    struct EndOfQuestion
    {
        bool mOutermost;
        ~EndOfQuestion()
        {
            if (mOutermost)
            {
                tStatefulQuestion = 0;
            }
        }
    } end{outermost};
    if (mStatefulQuestion.load(std::memory_order_relaxed) == tStatefulQuestion)
    {
        return mStatefulAnswer.load(std::memory_order_relaxed);
    }
    bool stateful = mDelays;
    for (std::size_t t = 0; t < mTracks.size() && !stateful; ++t)
    {
        stateful = mTracks[t]->IsStateful();
    }
    mStatefulAnswer.store(stateful, std::memory_order_relaxed);
    mStatefulQuestion.store(tStatefulQuestion, std::memory_order_relaxed);
    return stateful;
}

void AudioTrackGroupRenderer::Preroll()
{
    for (const InterfaceRef<IAudioGenerator>& track : mTracks)
    {
        track->Preroll();
    }
}

// With an offset of 5, a range of 100 to 200 is requested as 105 to 205, matching the times at
// which Render asks that track for audio before any loop wrap.
void AudioTrackGroupRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    for (std::size_t i = 0; i < mTracks.size(); ++i)
    {
        mTracks[i]->Prefetch(TimeRange(inRange.mStart + mOffsets[i], inRange.mEnd + mOffsets[i]),
                             inSynchronous);
    }
}

// Moves by one loop length only, so a time further out than that stays outside the loop. With a
// loop from 10 to 18, forwards 18 becomes 10 and 19 becomes 11; backwards 10 becomes 18 and 9
// becomes 17. The direction is the prefetcher's mIsForward, not Render's inReverse.
TickTime AudioTrackGroupRenderer::WrapIntoLoop(TickTime inTime) const
{
    const Prefetcher* prefetcher = GetPrefetcher();
    // Nested sequences keep their own time: only the top level follows the
    // host's loop.
    if (prefetcher == nullptr || !prefetcher->mIsLooping || mIteration != 0)
    {
        return inTime;
    }
    if (prefetcher->mIsForward && inTime >= prefetcher->mLoopEnd)
    {
        return inTime + (prefetcher->mLoopStart - prefetcher->mLoopEnd);
    }
    if (!prefetcher->mIsForward && inTime <= prefetcher->mLoopStart)
    {
        return inTime + (prefetcher->mLoopEnd - prefetcher->mLoopStart);
    }
    return inTime;
}

void AudioTrackGroupRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    // 1.
    ioBuffer.Zero();
    // Also guards the size() - 1 below, which would wrap round to a huge unsigned value for an
    // empty list.
    if (mTracks.empty())
    {
        return;
    }
    const unsigned int frames = ioBuffer.GetNumFrames();
    const std::size_t master = mTracks.size() - 1;
    // 2. and 3.
    for (std::size_t i = 0; i < master; ++i)
    {
        // A throw here leaves ioBuffer silent, while the caches of earlier tracks already hold the
        // new block.
        if (!mTrackCaches[i])
        {
            throw NullInterfaceException();
        }
        mTrackCaches[i]->RenderToCache(frames, WrapIntoLoop(inTime + mOffsets[i]), inReverse);
    }
    // 4.
    mTracks[master]->Render(inTime + mOffsets[master], ioBuffer, inReverse);
}

// Tracks that own no live parameters are passed over, and the shared set keeps a parameter reached
// through two tracks just once.
void AudioTrackGroupRenderer::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    for (const InterfaceRef<IAudioGenerator>& track : mTracks)
    {
        if (InterfaceRef<ILiveAudioParameterOwner> owner(track); owner)
        {
            owner->GetLiveParameters(ioParams);
        }
    }
}

// Hands the same completion object to each track that supports it and skips the rest.
void AudioTrackGroupRenderer::CompleteRecord(const InterfaceRef<QelUnknown>& inCompletion)
{
    for (const InterfaceRef<IAudioGenerator>& track : mTracks)
    {
        if (InterfaceRef<IAudioRecordCompletion> completion(track); completion)
        {
            completion->CompleteRecord(inCompletion);
        }
    }
}

} // namespace VL
