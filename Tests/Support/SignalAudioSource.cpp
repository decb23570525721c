/*
 * Computes a known signal for two ways of reading: directly into the caller's buffer, or through a
 * cache that PrefetchFrames fills and ReadPrefetchedAudio copies from. Times become frames at the
 * rate fixed at creation. Read records are unlocked and belong to the reading thread, while
 * prefetch records have a mutex because several threads may add to them.
 */
#include "Support/SignalAudioSource.h"

#include "AudioBuffer/AudioBuffer.h"
#include "Support/SignalFill.h"

namespace VL::Test
{

SignalAudioSource::SignalAudioSource(const Options& inOptions)
    : mOptions(inOptions), mChannelType(inOptions.mChannelType),
      mCache(GetNumChannels(inOptions.mChannelType), inOptions.mCacheBlockFrames, inOptions.mCacheSlots)
{
    mReadCalls.reserve(kMaxRecordedCalls);
}

InterfaceRef<SignalAudioSource> SignalAudioSource::Make(const Options& inOptions)
{
    return InterfaceRef<SignalAudioSource>(new SignalAudioSource(inOptions));
}

void SignalAudioSource::SetAvailableEnd(const TickTime& inEnd)
{
    // The end is stored before the flag drops, so a caller that sees the source as not fully
    // available already gets this end.
    mAvailableEndTicks.store(inEnd.GetTicks());
    mFullyAvailable.store(false);
}

std::vector<SignalAudioSource::PrefetchCall> SignalAudioSource::GetPrefetchCalls() const
{
    std::lock_guard<std::mutex> lock(mPrefetchMutex);
    return mPrefetchCalls;
}

void SignalAudioSource::ClearCalls()
{
    // No read may be running here, and prefetches should have finished: one still filling would be
    // counted after the reset with its record gone. The cache keeps its blocks, so later reads
    // still find them.
    mReadCalls.clear();
    mReadCount = 0;
    mMissedFrames = 0;
    std::lock_guard<std::mutex> lock(mPrefetchMutex);
    mPrefetchCalls.clear();
    mPrefetchCount.store(0);
}

int SignalAudioSource::QueryInterface(const InterfaceID& inID, void** outObject)
{
    // The class always inherits both interfaces, so the base would hand them out; they have to be
    // refused before it is asked.
    if ((inID == IAsyncAudioSource::kIID && !mOptions.mAsync) ||
        (inID == IAudioSourceAvailability::kIID && !mOptions.mAvailability))
    {
        if (outObject != nullptr)
        {
            *outObject = nullptr;
        }
        return kResultNoInterface;
    }
    return RefCountedObject::QueryInterface(inID, outObject);
}

void SignalAudioSource::Record(ReadKind inKind, const TickTime& inStart, const AudioBuffer& inBuffer,
                               bool inFlag)
{
    ++mReadCount;
    if (mReadCalls.size() < kMaxRecordedCalls)
    {
        mReadCalls.push_back(
            ReadCall{inKind, inStart, inBuffer.GetNumFrames(), inBuffer.GetNumChannels(), inFlag});
    }
}

InterfaceRef<QelUnknown> SignalAudioSource::ReadAudio(AudioBuffer& ioBuffer, const TickTime& inStart,
                                                      bool inFlag)
{
    Record(ReadKind::Direct, inStart, ioBuffer, inFlag);
    FillSignal(mOptions.mSignal, inStart.ToFrame64(mOptions.mRate), ioBuffer);
    return AsUnknown();
}

int SignalAudioSource::PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames)
{
    {
        // The lock ends before the fill, so prefetches on several threads do not hold each other
        // up.
        std::lock_guard<std::mutex> lock(mPrefetchMutex);
        mPrefetchCalls.push_back(PrefetchCall{inStart, inNumFrames, std::this_thread::get_id()});
    }
    const Signal signal = mOptions.mSignal;
    // Taken from the options and not from mChannelType, which SetChannelType can change: the cache
    // was sized for this count, and more channels would run past its table.
    const unsigned int numChannels = GetNumChannels(mOptions.mChannelType);
    // Whole blocks are produced, so inFirst can lie before the start asked for: with 256-frame
    // blocks, frames 300 to 399 make it produce 256 to 511.
    mCache.Fill(inStart.ToFrame64(mOptions.mRate), inNumFrames,
                [signal, numChannels](int64_t inFirst, unsigned int inFrames, float* const* outChannels)
                {
                    for (unsigned int c = 0; c < numChannels; ++c)
                    {
                        for (unsigned int i = 0; i < inFrames; ++i)
                        {
                            outChannels[c][i] = SignalGenerator::SampleAt(signal, c, inFirst + i);
                        }
                    }
                });
    // Counted last, so a test that waits for the count finds the cache filled.
    mPrefetchCount.fetch_add(1);
    return kResultSuccess;
}

void SignalAudioSource::ReadPrefetchedAudio(const TickTime& inStart, AudioBuffer& ioBuffer)
{
    Record(ReadKind::Prefetched, inStart, ioBuffer, false);
    const unsigned int found = mCache.Read(inStart.ToFrame64(mOptions.mRate), ioBuffer);
    // A 200-frame read that finds 128 frames adds 72.
    mMissedFrames += ioBuffer.GetNumFrames() - found;
}

bool SignalAudioSource::IsFullyAvailable(bool)
{
    return mFullyAvailable.load();
}

} // namespace VL::Test
