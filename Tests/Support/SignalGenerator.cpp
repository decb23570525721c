/*
 * Computes test signals as a pure function of signal, channel and frame, and writes them into the
 * caller's buffer while noting the calls made. Render converts its start time to a frame number
 * once and takes each sample from SampleAt, so overlapping blocks agree wherever they start and a
 * test can compute the same value itself. The counters go on rising once the call lists are full.
 */
#include "Support/SignalGenerator.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

SignalGenerator::SignalGenerator(AudioChannelType inChannelType, const FrameRate& inRate, Signal inSignal)
    : mChannelType(inChannelType), mRate(inRate), mSignal(inSignal)
{
    mRenderCalls.reserve(kMaxRecordedCalls);
    mPrefetchCalls.reserve(kMaxRecordedCalls);
}

InterfaceRef<SignalGenerator> SignalGenerator::Make(AudioChannelType inChannelType, const FrameRate& inRate,
                                                    Signal inSignal)
{
    return InterfaceRef<SignalGenerator>(new SignalGenerator(inChannelType, inRate, inSignal));
}

float SignalGenerator::SampleAt(Signal inSignal, unsigned int inChannel, int64_t inFrame)
{
    switch (inSignal)
    {
    case Signal::Ramp:
    {
        // In C++ the remainder takes the sign of the dividend, so the second step lifts negative
        // frames into 0 to 4095. Frame -1 gives -1, then 4095, and channel 0 reads 1 + 4095/4096.
        const int64_t phase = ((inFrame % 4096) + 4096) % 4096;
        return static_cast<float>(inChannel + 1) + static_cast<float>(phase) / 4096.0f;
    }
    case Signal::Constant:
        return static_cast<float>(inChannel + 1);
    case Signal::Impulse:
        return inFrame == 0 ? 1.0f : 0.0f;
    case Signal::Silence:
        break;
    }
    return 0.0f;
}

void SignalGenerator::ClearCalls()
{
    // Clearing a vector keeps its capacity, so recording still has the room reserved at
    // construction. The clone count stays as it is.
    mRenderCalls.clear();
    mPrefetchCalls.clear();
    mRenderCount = 0;
    mPrefetchCount = 0;
    mPrerollCount = 0;
}

InterfaceRef<IAudioGenerator> SignalGenerator::Clone()
{
    ++mCloneCount;
    if (!mStateful)
    {
        return InterfaceRef<IAudioGenerator>(this);
    }
    InterfaceRef<SignalGenerator> copy = Make(mChannelType, mRate, mSignal);
    copy->mStateful = true;
    // A plain pointer that holds no reference: it is valid only while this generator lives.
    copy->mCloneSource = this;
    return InterfaceRef<IAudioGenerator>(copy.Get());
}

void SignalGenerator::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    ++mPrefetchCount;
    if (mPrefetchCalls.size() < kMaxRecordedCalls)
    {
        mPrefetchCalls.push_back(PrefetchCall{inRange, inSynchronous});
    }
}

void SignalGenerator::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    ++mRenderCount;
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    const unsigned int numChannels = ioBuffer.GetNumChannels();
    if (mRenderCalls.size() < kMaxRecordedCalls)
    {
        mRenderCalls.push_back(RenderCall{inTime, numFrames, numChannels, inReverse});
    }
    if (mSignal == Signal::Silence)
    {
        ioBuffer.Zero();
        return;
    }
    const int64_t first = inTime.ToFrame64(mRate);
    for (unsigned int c = 0; c < numChannels; ++c)
    {
        float* samples = ioBuffer.GetChannel(c);
        for (unsigned int i = 0; i < numFrames; ++i)
        {
            // Reverse fills the slots from the back while time still runs forward from inTime.
            // With 4 frames from frame 100, slot 3 gets frame 100 and slot 0 gets frame 103.
            const unsigned int at = inReverse ? numFrames - 1 - i : i;
            samples[at] = SampleAt(c, first + static_cast<int64_t>(i));
        }
    }
    ioBuffer.ClearSilent();
}

} // namespace VL::Test
