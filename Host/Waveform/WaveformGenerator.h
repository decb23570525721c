#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "AudioWaveform/IAudioWaveformGenerator.h"
#include "Host/Support/HostError.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// Builds the data of a waveform picture from an audio file: for each of N
// pixel columns over [start, end), the smallest and the largest sample of
// every channel. N is the request's value.
//
// It runs on the library's waveform queue. The file may still be being
// written when the job is queued: the job first waits on the gate holder it
// is given, which whoever writes the file opens when the file is complete.
// Then it fills the buffer, one array per channel holding min and max of
// each column in turn (2N values), sets the buffer's user value to N,
// latches the buffer and opens its own done gate.
class WaveformGenerator : public Kit::RefCounted<WaveformGenerator, IAudioWaveformGenerator>
{
public:
    static constexpr InterfaceID kIID{
        0x39E8B4A2, 0x5C17, 0x4D6F, {0xA0, 0x94, 0x7B, 0x2E, 0xC1, 0x58, 0xF3, 0x0D}};

    explicit WaveformGenerator(std::filesystem::path inAudioFile);

    // Opens when a job has finished, however it finished.
    InterfaceRef<IAudioWaveformWaitableGateHolder> GetDoneGate() const { return mDone; }
    // Why the last job produced nothing, if it did not.
    std::optional<HostError> GetError() const;

    // IAudioWaveformGenerator
    int GenerateWaveform(const TickTime& inStart, const TickTime& inEnd, unsigned long long inValue,
                         InterfaceRef<IAudioWaveformBuffer> inBuffer, bool inFlag,
                         InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder,
                         TickTime inTime) override;

private:
    const std::filesystem::path mAudioFile;
    InterfaceRef<IAudioWaveformWaitableGateHolder> mDone;
    mutable std::mutex mMutex; // guards mError: the worker writes, the host reads
    std::optional<HostError> mError;
};

} // namespace VL::Host
