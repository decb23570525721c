#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "Host/Output/TemporaryFile.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// What a waveform picture writes beside its lanes.
struct WaveformLabels
{
    // One per lane; lanes past the list are numbered.
    std::vector<std::string> mLaneNames;
    // The timeline times of the first column's start and of the last
    // column's end, in seconds; no ruler when they are equal.
    double mStartSeconds = 0.0;
    double mEndSeconds = 0.0;
};

// Draws waveform data (as WaveformGenerator makes it: per lane, min and max
// of each column in turn) into a PNG a person can read: one lane per
// channel (or per track), one pixel column per data column, and
//   - on the left, each lane's name and its level guides at 0, -6 and
//     -12 dB (the scale is linear: full scale at the lane's edges);
//   - below, a time ruler with labelled ticks at a round step, whose lines
//     run up through the lanes.
// Written beside the target and renamed into place, so a failed picture
// leaves no file.
class WaveformPicture
{
public:
    static constexpr unsigned int kRulerHeight = 20;
    // Lane names are cut to this many characters.
    static constexpr std::size_t kLongestName = 16;

    // The ruler's step for inSeconds over inColumns columns: the smallest
    // round step (1, 2, 5 x a power of ten below a minute, then 15 s, 30 s,
    // 1, 2, 5, 10, 15, 30 minutes, hours) whose ticks lie 90 columns apart
    // or more.
    static double ChooseRulerStep(double inSeconds, std::size_t inColumns);
    // A tick's label: "0:05", "1:02:30", or with the step's decimals
    // "0:01.25".
    static std::string FormatRulerTime(double inSeconds, double inStep);

    // The width of the labels left of the lanes.
    static unsigned int GetGutterWidth(const WaveformLabels& inLabels, std::size_t inLanes);

    static std::optional<HostError> Write(const AudioWaveformChannelData& inData,
                                          const std::filesystem::path& inTarget,
                                          const WaveformLabels& inLabels = {},
                                          unsigned int inLaneHeight = 120);
    // The picture complete beside inTarget, not yet renamed into place: a
    // program that writes several files commits them once all are complete.
    static Outcome<TemporaryFile> Draw(const AudioWaveformChannelData& inData,
                                       const std::filesystem::path& inTarget,
                                       const WaveformLabels& inLabels = {}, unsigned int inLaneHeight = 120);
};

} // namespace VL::Host
