#include "AudioRender/Panner/AudioPannerStereoTo51.h"

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Panner/AudioPannerStereoTo51";
} // namespace

namespace VL
{

void AudioPannerStereoTo51::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 4, kReportedSource, __LINE__);
}

void AudioPannerStereoTo51::Place(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                  const Detail::SurroundGains& inGains, float inLevel, LFEFilter& ioLFE)
{
    // The centre takes (L + R) x (centre x 0.5).
    const float gains[5] = {inGains.mFrontLeft, inGains.mFrontRight, inGains.mRearLeft, inGains.mRearRight,
                            inGains.mCentre * 0.5f};
    // Halving keeps the centre from doubling when both inputs match: L = R = 0.5 with centre gain
    // 0.8 gives 1.0 x 0.4 = 0.4, the same as 0.5 x 0.8.
    RunKernel(Detail::PanKernel::kStereoTo51, gains, inInput, outOutput);
    ioLFE.ProcessStereo(inInput.GetChannel(0), inInput.GetChannel(1), inGains.mLFELeft, inGains.mLFERight,
                        inLevel, outOutput.GetChannel(5), inInput.GetNumFrames());
}

} // namespace VL
