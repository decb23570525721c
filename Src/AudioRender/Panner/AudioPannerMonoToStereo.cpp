#include "AudioRender/Panner/AudioPannerMonoToStereo.h"

#include "AudioRender/Panner/PanLaws.h"
#include "Contract.h"

namespace VL
{

void AudioPannerMonoToStereo::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 1, "Src/AudioRender/Panner/AudioPannerMonoToStereo", __LINE__);
}

void AudioPannerMonoToStereo::Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
{
    const float x = Detail::ClampPanPosition(GetValue(0));
    if (x != mLastX)
    {
        const Detail::StereoPanGains gains = Detail::ComputeMonoToStereoGains(x);
        mLeftGain = gains.mLeft;
        mRightGain = gains.mRight;
        mLastX = x;
        NoteGainUpdate();
    }
    const float gains[2] = {mLeftGain, mRightGain};
    RunKernel(Detail::PanKernel::kMonoToStereo, gains, inInput, outOutput);
}

} // namespace VL
