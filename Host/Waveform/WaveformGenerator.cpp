/*
 * Reduces a stretch of an audio file to a minimum and maximum per column and channel.
 * GenerateWaveform waits for the gate it is given, opens the file, scans it in fixed-size pieces
 * and folds each sample into its column. It then publishes in a fixed order: error, buffer latch,
 * done gate. A caller should wait for the done gate before it asks GetError or reads the buffer.
 */
#include "Host/Waveform/WaveformGenerator.h"

#include <algorithm>
#include <vector>

#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"
#include "Host/Source/SoundFile.h"

namespace VL::Host
{

namespace
{
constexpr unsigned int kReadFrames = 8192;
}

WaveformGenerator::WaveformGenerator(std::filesystem::path inAudioFile)
    : mAudioFile(std::move(inAudioFile)), mDone(AudioWaveformWaitableGateHolder::CreateWaitableGateHolder())
{
}

std::optional<HostError> WaveformGenerator::GetError() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mError;
}

int WaveformGenerator::GenerateWaveform(const TickTime& inStart, const TickTime& inEnd,
                                        unsigned long long inValue,
                                        InterfaceRef<IAudioWaveformBuffer> inBuffer, bool,
                                        InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder, TickTime)
{
    if (inGateHolder)
    {
        // Must come before the file is opened, because the frame count is taken at opening and a
        // half-written file would give a short one.
        inGateHolder->Wait(-1);
    }
    std::optional<HostError> error;
    Outcome<SoundFile> file = SoundFile::Open(mAudioFile);
    if (!file)
    {
        error = file.GetError();
    }
    else if (inBuffer && inValue > 0)
    {
        const FrameRate rate(file->GetSampleRate());
        const int64_t first = std::max<int64_t>(0, inStart.ToFrame64(rate));
        // Never below first, so a range that is reversed or past the end is empty and the loop
        // below does not run. With 100000 frames, a request for 90000 to 120000 covers 90000 to
        // 100000.
        const int64_t last = std::max(first, std::min(file->GetNumFrames(), inEnd.ToFrame64(rate)));
        const unsigned int channels = file->GetNumChannels();
        const uint64_t columns = inValue;

        AudioWaveformChannelData& data = inBuffer->GetChannelData();
        data.assign(channels, AudioWaveformChannel(static_cast<std::size_t>(columns) * 2, 0.0f));
        std::vector<std::vector<float>> block(channels, std::vector<float>(kReadFrames));
        std::vector<float*> pointers(channels);
        for (unsigned int c = 0; c < channels; ++c)
        {
            pointers[c] = block[c].data();
        }
        std::vector<float> interleaved;
        // A column's first sample replaces the initial zeros. Without this, a column whose samples
        // all lie above zero would report a minimum of 0.
        std::vector<bool> touched(static_cast<std::size_t>(columns), false);
        const double framesPerColumn = static_cast<double>(last - first) / static_cast<double>(columns);
        for (int64_t frame = first; frame < last; frame += kReadFrames)
        {
            const unsigned int count =
                static_cast<unsigned int>(std::min<int64_t>(kReadFrames, last - frame));
            file->Read(frame, pointers.data(), count, interleaved);
            for (unsigned int i = 0; i < count; ++i)
            {
                // With 10000 frames over 4 columns, each takes 2500 and frame 7499 falls in column
                // 2. With fewer frames than columns some columns get no sample and stay at zero.
                // The cap keeps a rounded-up quotient inside the array.
                const uint64_t column = std::min<uint64_t>(
                    columns - 1,
                    static_cast<uint64_t>(static_cast<double>(frame + i - first) / framesPerColumn));
                const bool firstInColumn = !touched[column];
                touched[column] = true;
                for (unsigned int c = 0; c < channels; ++c)
                {
                    float& low = data[c][column * 2];
                    float& high = data[c][column * 2 + 1];
                    const float sample = block[c][i];
                    low = firstInColumn ? sample : std::min(low, sample);
                    high = firstInColumn ? sample : std::max(high, sample);
                }
            }
        }
        inBuffer->SetUserValue(columns);
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Stored after success too, which clears the error of an earlier job.
        mError = std::move(error);
    }
    if (inBuffer)
    {
        inBuffer->Latch();
    }
    // Opened last, and after a failure as well, so a waiter wakes up and finds the error already
    // stored. The return value stays success either way; failures are told only through GetError.
    mDone->Open();
    return kResultSuccess;
}

} // namespace VL::Host
