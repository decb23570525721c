#include "AudioRender/Panner/AudioPannerStereoToStereo.h"

#include <cstring>

#include "AudioBuffer/AudioBufferKernels.h"
#include "Contract.h"

namespace VL
{

void AudioPannerStereoToStereo::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 1, "Src/AudioRender/Panner/AudioPannerStereoToStereo", __LINE__);
}

void AudioPannerStereoToStereo::Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
{
    const float x = Detail::ClampPanPosition(GetValue(0));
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
    // Channel by channel rather than frame by frame: the passed channel is a
    // block copy and the attenuated one the buffers' own scaling kernel, with
    // the same single product per sample as the frame kernel.
    const unsigned int numFrames = inInput.GetNumFrames();
    const unsigned int passed = mGains.mAttenuateRight ? 0 : 1;
    const unsigned int attenuated = 1 - passed;
    const float gain = mGains.mAttenuateRight ? mGains.mRight : mGains.mLeft;
    if (numFrames == 0)
    {
        return;
    }
    const float* passedIn = inInput.GetChannel(passed);
    float* passedOut = outOutput.GetChannel(passed);
    if (passedIn != passedOut)
    {
        std::memmove(passedOut, passedIn, sizeof(float) * numFrames);
    }
    const float* attenuatedIn = inInput.GetChannel(attenuated);
    float* attenuatedOut = outOutput.GetChannel(attenuated);
    if (Detail::AreAligned(attenuatedIn, attenuatedOut))
    {
        Detail::CopyScaleAligned(attenuatedOut, attenuatedIn, gain, numFrames);
    }
    else
    {
        Detail::CopyScaleScalar(attenuatedOut, attenuatedIn, gain, numFrames);
    }
}

} // namespace VL
