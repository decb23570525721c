/*
 * Records what the engine does to an effect while still acting as a simple one. The parameter row
 * and the list of set calls share one mutex, and the counts and switches are atomics, so a test
 * can look at them while another thread renders. Clone hands on the parameters and settings but
 * not the records.
 */
#include "Support/RecordingAudioFilter.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

InterfaceRef<RecordingAudioFilter> RecordingAudioFilter::Make(std::vector<float> inParameters)
{
    InterfaceRef<RecordingAudioFilter> filter(new RecordingAudioFilter());
    filter->mParameters = std::move(inParameters);
    return filter;
}

std::vector<RecordingAudioFilter::SetCall> RecordingAudioFilter::GetSetCalls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSetCalls;
}

void RecordingAudioFilter::ClearSetCalls()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSetCalls.clear();
}

void RecordingAudioFilter::SetParameter(unsigned int inIndex, float inValue)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSetCalls.push_back(SetCall{inIndex, inValue});
    // The call is recorded even when the index is out of range; only the write is skipped, so the
    // row never grows.
    if (inIndex < mParameters.size())
    {
        mParameters[inIndex] = inValue;
    }
}

float RecordingAudioFilter::GetParameter(unsigned int inIndex)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return inIndex < mParameters.size() ? mParameters[inIndex] : 0.0f;
}

Ferro::ParamQueryResult RecordingAudioFilter::QueryParameter(unsigned int)
{
    return mQueryResult;
}

InterfaceRef<IAudioFilter> RecordingAudioFilter::Clone()
{
    InterfaceRef<RecordingAudioFilter> clone(new RecordingAudioFilter());
    {
        std::lock_guard<std::mutex> lock(mMutex);
        clone->mParameters = mParameters;
    }
    clone->mQueryResult = mQueryResult;
    // A plain pointer that holds no reference, so it is good only while the source lives.
    clone->mCloneSource = this;
    clone->mStateful.store(mStateful.load());
    clone->mApplyGain.store(mApplyGain.load());
    mCloneCount.fetch_add(1);
    return InterfaceRef<IAudioFilter>(clone.Get());
}

void RecordingAudioFilter::Initialize(unsigned int inMaxFrames, FrameRate)
{
    mInitializeCount.fetch_add(1);
    mInitializedMaxFrames.store(inMaxFrames);
}

void RecordingAudioFilter::Process(AudioBuffer& ioBuffer)
{
    mProcessCount.fetch_add(1);
    if (mApplyGain.load())
    {
        // GetParameter locks mMutex, which is not recursive, so Process must not hold it here.
        ioBuffer *= GetParameter(0);
    }
}

} // namespace VL::Test
