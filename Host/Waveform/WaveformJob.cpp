/*
 * Queues a waveform job for an audio file, waits for its data and hands that to WaveformPicture.
 * Two gates order the work: mAudioReady holds the worker back until the audio is complete, and the
 * generator's done gate tells Draw that the job has ended. Start has to come before Draw or
 * Finish, which otherwise return an error.
 */
#include "Host/Waveform/WaveformJob.h"

#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"
#include "Host/Support/ChannelLayout.h"
#include "Host/Waveform/WaveformPicture.h"

namespace VL::Host
{

WaveformJob::WaveformJob(const std::filesystem::path& inAudioFile, const TickTime& inStart,
                         const TickTime& inEnd, unsigned int inColumns)
    : mGenerator(Kit::MakeRef<WaveformGenerator>(inAudioFile)),
      mBuffer(AudioWaveformQueue::CreateAudioWaveformBuffer()),
      mAudioReady(AudioWaveformWaitableGateHolder::CreateWaitableGateHolder()), mStart(inStart), mEnd(inEnd)
{
    mRequest = AudioWaveformRequest::CreateAudioWaveformRequest(
        InterfaceRef<IAudioWaveformGenerator>(mGenerator.Get()), inStart, inEnd, inColumns, mBuffer,
        mAudioReady);
}

WaveformJob::~WaveformJob()
{
    // Opened before the wait below: a worker still held at this gate could not finish, and the
    // wait would run its full ten seconds.
    AudioReady();
    if (mStarted)
    {
        // Bounded: a queue shut down meanwhile drops the job unrun.
        mGenerator->GetDoneGate()->Wait(10000);
    }
}

void WaveformJob::Start()
{
    InterfaceRef<ThreadedWorkQueue, QelUnknown> queue = AudioWaveformQueue::GetQueue();
    InterfaceRef<IThreadedQueueRequest> request(mRequest.Get());
    // Stays false when there is no queue or it refuses the request; Draw then fails at once and
    // the destructor skips its wait.
    mStarted = queue && queue->QueueRequest(request);
}

void WaveformJob::AudioReady()
{
    mAudioReady->Open();
}

std::optional<HostError> WaveformJob::Finish(const std::filesystem::path& inPicture, int inTimeoutMs)
{
    Outcome<TemporaryFile> picture = Draw(inPicture, inTimeoutMs);
    if (!picture)
    {
        return picture.GetError();
    }
    return picture->Commit();
}

Outcome<TemporaryFile> WaveformJob::Draw(const std::filesystem::path& inPicture, int inTimeoutMs)
{
    if (!mStarted)
    {
        return HostError{"the waveform queue did not take the job", inPicture.string()};
    }
    AudioReady();
    if (mGenerator->GetDoneGate()->Wait(inTimeoutMs) != kResultSuccess)
    {
        return HostError{"the waveform took too long", inPicture.string()};
    }
    // The done gate opens after a failure too, so the error is checked before the buffer is used.
    if (std::optional<HostError> error = mGenerator->GetError())
    {
        return *error;
    }
    const AudioWaveformChannelData& data = mBuffer->GetChannelData();
    const double first = (mTimelineStart + mStart).ToSeconds();
    return WaveformPicture::Draw(
        data, inPicture,
        {ChannelNames(static_cast<unsigned int>(data.size())), first, first + (mEnd - mStart).ToSeconds()});
}

} // namespace VL::Host
