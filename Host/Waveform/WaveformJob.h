#pragma once

#include <filesystem>
#include <optional>

#include "AudioWaveform/AudioWaveformRequest.h"
#include "Host/Output/TemporaryFile.h"
#include "Host/Support/HostError.h"
#include "Host/Waveform/WaveformGenerator.h"

namespace VL::Host
{

// One waveform picture of an audio file, built on the library's waveform
// queue while the file is still being written:
//
//   WaveformJob job(outputFile, kTime_Zero, duration, 1200);
//   job.Start();                  // queued; waits for the audio
//   ... render and write outputFile ...
//   job.AudioReady();             // the file is complete
//   job.Finish(pictureFile);      // waits for the data, draws the PNG
//
// The picture names its lanes after the file's channels and rules the time
// from the timeline start given (0 unless set).
//
// A job destroyed without AudioReady opens the gate anyway, so the queue's
// worker is never left waiting.
class WaveformJob
{
public:
    WaveformJob(const std::filesystem::path& inAudioFile, const TickTime& inStart, const TickTime& inEnd,
                unsigned int inColumns);
    WaveformJob(const WaveformJob&) = delete;
    WaveformJob& operator=(const WaveformJob&) = delete;
    ~WaveformJob();

    // The timeline time the file's start stands for, on the picture's time
    // ruler (the render's start); 0 unless set.
    void SetTimelineStart(const TickTime& inStart) { mTimelineStart = inStart; }

    void Start();
    void AudioReady();
    // Waits at most inTimeoutMs for the data, then draws it into inPicture.
    std::optional<HostError> Finish(const std::filesystem::path& inPicture, int inTimeoutMs = 60000);
    // As Finish, but the picture is left complete beside inPicture for the
    // caller to commit.
    Outcome<TemporaryFile> Draw(const std::filesystem::path& inPicture, int inTimeoutMs = 60000);

    const AudioWaveformChannelData& GetData() const { return mBuffer->GetChannelData(); }

private:
    InterfaceRef<WaveformGenerator> mGenerator;
    InterfaceRef<IAudioWaveformBuffer> mBuffer;
    InterfaceRef<IAudioWaveformWaitableGateHolder> mAudioReady;
    InterfaceRef<AudioWaveformRequest, IThreadedQueueRequest> mRequest;
    bool mStarted = false;
    TickTime mStart;
    TickTime mEnd;
    TickTime mTimelineStart;
};

} // namespace VL::Host
