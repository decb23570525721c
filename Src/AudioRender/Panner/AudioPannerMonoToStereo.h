#pragma once

// Constant-power pan of a mono signal between left and right by position x
// (parameter 0: 0 left, 0.5 centre, 1 right).

#include "AudioRender/Panner/ParametricPanner.h"

namespace VL
{

class AudioPannerMonoToStereo
    : public Detail::ParametricPanner<AudioPannerMonoToStereo, kAudioChannelType_Mono,
                                      kAudioChannelType_Stereo, false, 1>
{
public:
    static constexpr InterfaceID kIID{
        0xAFBEF9CC, 0x41E8, 0x41F5, {0xA4, 0x30, 0xE5, 0x73, 0xB2, 0xE6, 0xBD, 0x10}};

    AudioPannerMonoToStereo() = default;

    // Reports a list of other than one parameter.
    static void RequireParameterCount(const ParamList& inParams);

    void Pan(const AudioBuffer& inInput, AudioBuffer& outOutput);

    // Lines: the left and the right gain.
    static constexpr unsigned int kLineGainCount = 2;
    static void LineGains(const float* inValues, float* outGains) noexcept;
    static void PlaceLine(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inOffset,
                          unsigned int inFrames, const Detail::GainRamp* inRamps) noexcept;

    float GetLeftGain() const noexcept { return mLeftGain; }
    float GetRightGain() const noexcept { return mRightGain; }

private:
    float mLastX = -1.0f;
    float mLeftGain = 0.0f;
    float mRightGain = 0.0f;
};

} // namespace VL
