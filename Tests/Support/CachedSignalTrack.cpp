/*
 * Builds a track double that forwards rendering to a SignalGenerator and logs each render or mix
 * call when a log is given. Audio takes one of two paths: Render writes straight to the caller's
 * buffer, while RenderToCache fills mCache, which MixCachedAudio later adds to a buffer. Mixing
 * therefore uses whatever the latest RenderToCache left behind. Clones share the log but own their
 * cache.
 */
#include "Support/CachedSignalTrack.h"

#include <algorithm>

namespace VL::Test
{

CachedSignalTrack::CachedSignalTrack(int inTrack, InterfaceRef<SignalGenerator> inSignal,
                                     unsigned int inMaxFrames, TrackCallLog* inLog)
    : mTrack(inTrack), mSignal(std::move(inSignal)), mLog(inLog)
{
    // Reads mSignal, because inSignal has already been moved from.
    mCache.Init(GetNumChannels(mSignal->GetChannelType()), inMaxFrames);
    mCache.Zero();
}

InterfaceRef<CachedSignalTrack> CachedSignalTrack::Make(int inTrack, AudioChannelType inChannelType,
                                                        const FrameRate& inRate, unsigned int inMaxFrames,
                                                        TrackCallLog* inLog, SignalGenerator::Signal inSignal)
{
    return InterfaceRef<CachedSignalTrack>(new CachedSignalTrack(
        inTrack, SignalGenerator::Make(inChannelType, inRate, inSignal), inMaxFrames, inLog));
}

InterfaceRef<IAudioGenerator> CachedSignalTrack::Clone()
{
    // A clone already registered for this track is reused, so repeated cloning through one
    // registry yields the same object.
    if (mCloneRegistry)
    {
        if (InterfaceRef<IAudioGenerator> registered(mCloneRegistry->FindClone(AsUnknown())); registered)
        {
            return registered;
        }
    }
    InterfaceRef<SignalGenerator> signal(mSignal->Clone());
    // A signal that returns itself needs no second track, so this one is shared and nothing is
    // registered.
    if (signal.Get() == mSignal.Get())
    {
        return InterfaceRef<IAudioGenerator>(this);
    }
    InterfaceRef<CachedSignalTrack> copy(new CachedSignalTrack(mTrack, signal, mCache.GetMaxFrames(), mLog));
    if (mCloneRegistry)
    {
        copy->mCloneRegistry = mCloneRegistry;
        mCloneRegistry->RegisterClone(AsUnknown(), copy->AsUnknown());
    }
    return InterfaceRef<IAudioGenerator>(copy);
}

void CachedSignalTrack::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    if (mLog != nullptr)
    {
        mLog->Add({mTrack, TrackCall::Kind::kRender, inTime, ioBuffer.GetNumFrames(), inReverse});
    }
    mSignal->Render(inTime, ioBuffer, inReverse);
}

void CachedSignalTrack::RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse)
{
    if (mLog != nullptr)
    {
        mLog->Add({mTrack, TrackCall::Kind::kRenderToCache, inTime, inNumFrames, inReverse});
    }
    // Clamps to the cache's capacity: with room for 1024 frames, a request for 2000 renders 1024,
    // though the log keeps 2000.
    mCache.SetNumFrames(std::min(inNumFrames, mCache.GetMaxFrames()));
    mSignal->Render(inTime, mCache, inReverse);
}

void CachedSignalTrack::MixCachedAudio(AudioBuffer& ioBuffer)
{
    if (mLog != nullptr)
    {
        // Mixing has no time or direction of its own, so fixed values fill those fields.
        mLog->Add({mTrack, TrackCall::Kind::kMixCachedAudio, kTime_Zero, ioBuffer.GetNumFrames(), false});
    }
    if (!mCache.IsSilent())
    {
        ioBuffer.Mix(mCache);
        ioBuffer.ClearSilent();
    }
}

} // namespace VL::Test
