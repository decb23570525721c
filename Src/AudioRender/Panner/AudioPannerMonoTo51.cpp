#include "AudioRender/Panner/AudioPannerMonoTo51.h"

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Panner/AudioPannerMonoTo51";
} // namespace

namespace VL
{

void AudioPannerMonoTo51::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 4, kReportedSource, __LINE__);
}

void AudioPannerMonoTo51::Place(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                const Detail::SurroundGains& inGains, float inLevel, LFEFilter& ioLFE)
{
    const float gains[5] = {inGains.mFrontLeft, inGains.mFrontRight, inGains.mRearLeft, inGains.mRearRight,
                            inGains.mCentre};
    // The LFE is not in the gain array; it gets inLevel and the unpanned input, so x and y gains
    // never scale it here.
    RunKernel(Detail::PanKernel::kMonoTo51, gains, inInput, outOutput);
    ioLFE.ProcessMono(inInput.GetChannel(0), inLevel, outOutput.GetChannel(5), inInput.GetNumFrames());
}

} // namespace VL
