/*
 * Serves a computed signal on every read and records the calls made to it. PrefetchFrames only
 * takes notes and caches nothing, so ReadAudio computes its frames afresh whatever was prefetched.
 * Both return kResultAborted, so the result does not tell a caller that the buffer was filled.
 */
#include "Support/SignalBufferedAudioSource.h"

#include "AudioBuffer/AudioBuffer.h"
#include "Support/SignalFill.h"

namespace VL::Test
{

SignalBufferedAudioSource::SignalBufferedAudioSource(const FrameRate& inRate, Signal inSignal)
    : mRate(inRate), mSignal(inSignal)
{
    mReadCalls.reserve(kMaxRecordedCalls);
    mPrefetchCalls.reserve(kMaxRecordedCalls);
}

InterfaceRef<SignalBufferedAudioSource> SignalBufferedAudioSource::Make(const FrameRate& inRate,
                                                                        Signal inSignal)
{
    return InterfaceRef<SignalBufferedAudioSource>(new SignalBufferedAudioSource(inRate, inSignal));
}

void SignalBufferedAudioSource::ClearCalls()
{
    mReadCalls.clear();
    mPrefetchCalls.clear();
    mReadCount = 0;
    mPrefetchCount = 0;
}

int SignalBufferedAudioSource::PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames)
{
    // Counted before the limit is checked, so the count goes on after the list is full.
    ++mPrefetchCount;
    if (mPrefetchCalls.size() < kMaxRecordedCalls)
    {
        mPrefetchCalls.push_back(PrefetchCall{inStart, inNumFrames});
    }
    return kResultAborted;
}

int SignalBufferedAudioSource::ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool inWait)
{
    ++mReadCount;
    if (mReadCalls.size() < kMaxRecordedCalls)
    {
        // inWait is only recorded; the buffer is filled before returning either way.
        mReadCalls.push_back(ReadCall{inStart, ioBuffer.GetNumFrames(), ioBuffer.GetNumChannels(), inWait});
    }
    FillSignal(mSignal, inStart.ToFrame64(mRate), ioBuffer);
    return kResultAborted;
}

} // namespace VL::Test
