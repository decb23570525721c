#pragma once

#include <filesystem>
#include <optional>

#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "Host/Output/TemporaryFile.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// Draws waveform data (as WaveformGenerator makes it: per channel, min and
// max of each column in turn) into a PNG, one lane per channel, one pixel
// column per data column. Written beside the target and renamed into place,
// so a failed picture leaves no file.
class WaveformPicture
{
public:
    static std::optional<HostError> Write(const AudioWaveformChannelData& inData,
                                          const std::filesystem::path& inTarget,
                                          unsigned int inLaneHeight = 120);
    // The picture complete beside inTarget, not yet renamed into place: a
    // program that writes several files commits them once all are complete.
    static Outcome<TemporaryFile> Draw(const AudioWaveformChannelData& inData,
                                       const std::filesystem::path& inTarget,
                                       unsigned int inLaneHeight = 120);
};

} // namespace VL::Host
