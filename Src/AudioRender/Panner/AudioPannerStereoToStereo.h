#pragma once

// Stereo balance by position x (parameter 0): 0.5 passes the signal bit for
// bit; below it the right channel is attenuated, above it the left one, the
// other channel passing unchanged.

#include "AudioRender/Panner/PanLaws.h"
#include "AudioRender/Panner/ParametricPanner.h"

namespace VL
{

class AudioPannerStereoToStereo
    : public Detail::ParametricPanner<AudioPannerStereoToStereo, kAudioChannelType_Stereo,
                                      kAudioChannelType_Stereo, false, 1>
{
public:
    static constexpr InterfaceID kIID{
        0x8609C0AE, 0x9710, 0x4F27, {0xB9, 0x61, 0x99, 0x76, 0xFF, 0x98, 0x74, 0x8E}};

    AudioPannerStereoToStereo() = default;

    // Reports a list of other than one parameter.
    static void RequireParameterCount(const ParamList& inParams);

    void Pan(const AudioBuffer& inInput, AudioBuffer& outOutput);

    // Lines: the left and the right gain (1 for the side passed unchanged).
    static constexpr unsigned int kLineGainCount = 2;
    static void LineGains(const float* inValues, float* outGains) noexcept;
    static void PlaceLine(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inOffset,
                          unsigned int inFrames, const Detail::GainRamp* inRamps) noexcept;

    const Detail::BalanceGains& GetGains() const noexcept { return mGains; }

    // For a track's chain that runs a piece of its processors in one pass:
    // true where Pan would place a non-silent piece of inFrames frames with
    // stepped gains (no line). TakePlainGains then does what Pan keeps and
    // gives the left and the right gain; a side passed unchanged gets
    // outPassed true, its gain is then not applied.
    bool IsPlainFor(unsigned int inFrames);
    void TakePlainGains(unsigned int inFrames, float* outGains, bool* outPassed);

private:
    float mLastX = -1.0f;
    Detail::BalanceGains mGains;
};

} // namespace VL
