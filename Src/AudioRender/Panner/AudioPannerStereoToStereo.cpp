#include "AudioRender/Panner/AudioPannerStereoToStereo.h"

#include "Contract.h"

namespace VL
{

void AudioPannerStereoToStereo::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 1, "Src/AudioRender/Panner/AudioPannerStereoToStereo", __LINE__);
}

void AudioPannerStereoToStereo::Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
{
    const float x = GetValue(0);
    if (x != mLastX)
    {
        Detail::UpdateBalanceGains(x, mGains);
        mLastX = x;
        NoteGainUpdate();
    }
    if (mGains.mUnity)
    {
        outOutput.CopyFrom(inInput, inInput.GetNumFrames());
        return;
    }
    if (mGains.mAttenuateRight)
    {
        RunKernel(Detail::PanKernel::kBalanceAttenuateRight, &mGains.mRight, inInput, outOutput);
    }
    else
    {
        RunKernel(Detail::PanKernel::kBalanceAttenuateLeft, &mGains.mLeft, inInput, outOutput);
    }
}

} // namespace VL
