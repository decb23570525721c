/*
 * Balances stereo by copying one channel and scaling the other with a gain that depends on
 * position x. Pan first offers the block to PanLine, which places moving positions through
 * LineGains and PlaceLine. Otherwise it uses stepped gains, recomputed only when x differs from
 * mLastX. TakePlainGains stands in for Pan on a block whose caller applies the gains itself: it
 * advances the same lines and updates the same mLastX and mGains, so a block goes through one or
 * the other.
 */
#include "AudioRender/Panner/AudioPannerStereoToStereo.h"

#include <cstring>

#include "AudioBuffer/AudioBufferKernels.h"
#include "AudioBuffer/RampKernels.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Panner/AudioPannerStereoToStereo";
} // namespace

namespace VL
{

void AudioPannerStereoToStereo::RequireParameterCount(const ParamList& inParams)
{
    VL_REQUIRE(inParams.size() == 1, kReportedSource, __LINE__);
}

void AudioPannerStereoToStereo::Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
{
    // When the lines are flat, PanLine returns false after calling SkipRamp itself; a second skip
    // here would advance them twice.
    if (PanLine(inInput, outOutput))
    {
        return;
    }
    const float x = Detail::ClampPanPosition(GetValue(0));
    // mLastX starts at -1, outside the clamped range, so the first stepped block computes its
    // gains.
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
    // With x = 0.25 the right side is attenuated: passed is 0, attenuated is 1 and gain is
    // sin(pi/4), about 0.707.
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

bool AudioPannerStereoToStereo::IsPlainFor(unsigned int inFrames)
{
    return !ParameterOwnerMixin::IsSmoothing() || IsFlatFor(inFrames);
}

void AudioPannerStereoToStereo::TakePlainGains(unsigned int inFrames, float* outGains, bool* outPassed)
{
    // Skip before reading the value, in the same order as PanLine followed by Pan.
    if (ParameterOwnerMixin::IsSmoothing())
    {
        SkipRamp(inFrames);
    }
    const float x = Detail::ClampPanPosition(GetValue(0));
    if (x != mLastX)
    {
        Detail::UpdateBalanceGains(x, mGains);
        mLastX = x;
        NoteGainUpdate();
    }
    // A passed side's entry in outGains may be left over from an earlier x. Going from 0.75 to
    // 0.25 leaves outGains[0] at about 0.707 while outPassed[0] is true.
    outPassed[0] = mGains.mUnity || mGains.mAttenuateRight;
    outPassed[1] = mGains.mUnity || !mGains.mAttenuateRight;
    outGains[0] = mGains.mLeft;
    outGains[1] = mGains.mRight;
}

void AudioPannerStereoToStereo::LineGains(const float* inValues, float* outGains) noexcept
{
    Detail::BalanceGains gains;
    Detail::UpdateBalanceGains(Detail::ClampPanPosition(inValues[0]), gains);
    // The local gains start at zero and the passed side is not computed, so it is set to exactly
    // 1, the value PlaceLine tests for its block copy.
    outGains[0] = gains.mUnity || gains.mAttenuateRight ? 1.0f : gains.mLeft;
    outGains[1] = gains.mUnity || !gains.mAttenuateRight ? 1.0f : gains.mRight;
}

void AudioPannerStereoToStereo::PlaceLine(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                          unsigned int inOffset, unsigned int inFrames,
                                          const Detail::GainRamp* inRamps) noexcept
{
    for (unsigned int c = 0; c < 2; ++c)
    {
        const float* in = inInput.GetChannel(c) + inOffset;
        float* out = outOutput.GetChannel(c) + inOffset;
        // The side passed unchanged is a block copy, as when stepped.
        if (inRamps[c].mStep == 0.0f && inRamps[c].mStart == 1.0f)
        {
            if (in != out)
            {
                std::memmove(out, in, sizeof(float) * inFrames);
            }
            continue;
        }
        Detail::RampCopyScale(out, in, inRamps[c], inFrames);
    }
}

} // namespace VL
