/*
 * Scales a buffer in place by an automated gain, or zeroes it while the mute switch is on. Process
 * picks per block between one constant gain and, when smoothing is on and the gain moves,
 * ProcessLine with its segments. With smoothing on, both paths use up the block's frames of the
 * ramp whether or not sound comes out, so the automation stays in step with the audio.
 * GetPlainGain and TakePlainPiece split the constant case for a caller that does the scaling
 * itself: ask first, then commit.
 */
#include "AudioRender/Processor/AudioFaderRenderer.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContext.h"

namespace VL
{

int AudioFaderRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                             const ParamList& inParams)
{
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context)
    {
        throw NullInterfaceException("AudioRenderContext",
                                     "CreateAudioFaderRenderer (inContext is empty or not the "
                                     "library's render context)");
    }
    // Process reads both positions; a shorter list has nothing to read.
    if (inParams.size() < 2)
    {
        return kResultNotSupported;
    }
    // The final true lets the owner read frozen parameter copies, which suits a fader because it
    // keeps no state of its own.
    const int result = ParameterOwnerMixin::Init(inParams, inSampleRate, kMuteSwitch, context->GetFaderFlag(),
                                                 inContext, true);
    SetSmoothing(context->IsSmoothing());
    return result;
}

InterfaceRef<IAudioProcessor> AudioFaderRenderer::Clone(const FrameRate& inSampleRate, unsigned int,
                                                        unsigned int inUpdateInterval)
{
    InterfaceRef<AudioFaderRenderer> copy(new AudioFaderRenderer());
    copy->ParameterOwnerMixin::CopyFrom(*this, false, inSampleRate, inUpdateInterval);
    return InterfaceRef<IAudioProcessor>(copy);
}

void AudioFaderRenderer::Process(AudioBuffer& ioBuffer)
{
    const unsigned int frames = ioBuffer.GetNumFrames();
    if (IsSmoothing() && !IsFlatFor(frames))
    {
        ProcessLine(ioBuffer);
        return;
    }
    if (IsSmoothing())
    {
        // This comes before the early returns because a silent, muted or unity block must still
        // use up its frames; otherwise the next block would start on an old part of the line.
        SkipRamp(frames);
    }
    if (ioBuffer.IsSilent())
    {
        return;
    }
    if (GetBoolValue())
    {
        ioBuffer.Zero();
        return;
    }
    const float gain = GetValue(kGain);
    if (gain == 1.0f)
    {
        return;
    }
    ioBuffer *= gain;
}

bool AudioFaderRenderer::GetPlainGain(unsigned int inFrames, float& outGain)
{
    // On false outGain is left untouched and no ramp frames are used, so the caller can still hand
    // the same piece to Process.
    if ((IsSmoothing() && !IsFlatFor(inFrames)) || GetBoolValue())
    {
        return false;
    }
    outGain = GetValue(kGain);
    return true;
}

void AudioFaderRenderer::TakePlainPiece(unsigned int inFrames)
{
    if (IsSmoothing())
    {
        SkipRamp(inFrames);
    }
}

void AudioFaderRenderer::ProcessLine(AudioBuffer& ioBuffer)
{
    // The mute switch holds for the interval, the gain follows its segments.
    const bool pass = !ioBuffer.IsSilent() && !GetBoolValue();
    if (!ioBuffer.IsSilent() && GetBoolValue())
    {
        ioBuffer.Zero();
    }
    const unsigned int channels = ioBuffer.GetNumChannels();
    // The segments are walked even when pass is false, since the walk is what advances the ramp.
    ForEachRampSegment(ioBuffer.GetNumFrames(),
                       [&](unsigned int inOffset, const RampSegment& inSegment)
                       {
                           if (!pass)
                           {
                               return;
                           }
                           const Detail::GainRamp ramp = GetRamp(kGain, inSegment);
                           if (ramp.mStep == 0.0f && ramp.mStart == 1.0f)
                           {
                               return;
                           }
                           for (unsigned int c = 0; c < channels; ++c)
                           {
                               // With segments of 100 and 156 frames, the second call starts at
                               // sample 100 of each channel.
                               Detail::RampGain(ioBuffer.GetChannel(c) + inOffset, ramp, inSegment.mFrames);
                           }
                       });
}

} // namespace VL
