/*
 * Pans a mono signal onto two output channels. Each block is first offered to PanLine; if that
 * declines, one pair of gains, kept from block to block, is applied to the whole block. LineGains
 * and PlaceLine serve the ramped route, turning parameter values into gains and applying gain
 * ramps to a stretch of frames.
 */
#include "AudioRender/Panner/AudioPannerMonoToStereo.h"

#include "AudioBuffer/RampKernels.h"
#include "AudioRender/Panner/PanLaws.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Panner/AudioPannerMonoToStereo";
} // namespace

namespace VL
{

void AudioPannerMonoToStereo::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 1, kReportedSource, __LINE__);
}

void AudioPannerMonoToStereo::Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
{
    if (PanLine(inInput, outOutput))
    {
        return;
    }
    const float x = Detail::ClampPanPosition(GetValue(0));
    // Gains are recomputed only when the position changes. mLastX starts at -1, outside the pan
    // range of 0 to 1, so the first block cannot run with the initial zero gains.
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

void AudioPannerMonoToStereo::LineGains(const float* inValues, float* outGains) noexcept
{
    const Detail::StereoPanGains gains =
        Detail::ComputeMonoToStereoGains(Detail::ClampPanPosition(inValues[0]));
    outGains[0] = gains.mLeft;
    outGains[1] = gains.mRight;
}

void AudioPannerMonoToStereo::PlaceLine(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                        unsigned int inOffset, unsigned int inFrames,
                                        const Detail::GainRamp* inRamps) noexcept
{
    // Input and outputs shift by the same offset: 64 frames at offset 128 cover frames 128 to 191
    // in each. The ramps follow LineGains' order, left then right.
    const float* mono = inInput.GetChannel(0) + inOffset;
    Detail::RampCopyScale(outOutput.GetChannel(0) + inOffset, mono, inRamps[0], inFrames);
    Detail::RampCopyScale(outOutput.GetChannel(1) + inOffset, mono, inRamps[1], inFrames);
}

} // namespace VL
