#pragma once

// Places a mono signal in 5.1 by x (left-right), y (front-rear), z (centre share)
// and e (LFE level), parameters 0 to 3. The LFE channel carries the feed
// through a 120 Hz low-pass whose history runs on from block to block, which
// is why one instance cannot serve two places of a graph. A silent block
// leaves the history as it was.

#include "AudioRender/Panner/LFEFilter.h"
#include "AudioRender/Panner/PanLaws.h"
#include "AudioRender/Panner/ParametricPanner.h"

namespace VL
{

class AudioPannerMonoTo51
    : public Detail::ParametricPanner<AudioPannerMonoTo51, kAudioChannelType_Mono, kAudioChannelType_51, true>
{
public:
    static constexpr InterfaceID kIID{0x03273784, 0xA445, 0x47EF, {0x8A, 0x63, 0xF8, 0x24, 0xB1, 0xFF, 0xC1, 0x80}};

    AudioPannerMonoTo51() = default;

    // inParams must hold exactly four parameters (reported otherwise; a
    // shorter list gives kResultNotSupported). Designs the LFE filter for
    // inSampleRate.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate, const ParamList& inParams);

    void Pan(const AudioBuffer& inInput, AudioBuffer& outOutput);
    // A clone keeps the filter's coefficients and starts from zero history.
    void CopyCoefficients(const AudioPannerMonoTo51& inOther) noexcept { mLFE = LFEFilter::FreshCopy(inOther.mLFE); }

    const Detail::SurroundGains& GetGains() const noexcept { return mGains; }
    const LFEFilter& GetLFEFilter() const noexcept { return mLFE; }

private:
    float mLast[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    Detail::SurroundGains mGains;
    LFEFilter mLFE{48000.0};
};

} // namespace VL
