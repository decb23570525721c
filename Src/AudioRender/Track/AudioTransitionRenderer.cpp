/*
 * Renders two generators over one shared stretch of time and sums them with per-frame gains
 * supplied by a transition effect. Init stores the inputs and declares a scratch buffer. Render
 * fills that buffer from the first input and the caller's buffer from the second, then MixRamp
 * folds the scratch into the caller's buffer. Prefetch and Render shift item time into each
 * input's own time by the same amount. Init has to come first, because rendering, prefetching,
 * prerolling and cloning use both inputs without a null check.
 */
#include "AudioRender/Track/AudioTransitionRenderer.h"

#include <algorithm>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Automation/LiveParameters.h"
#include "AudioRender/Context/StackBufferLocker.h"

namespace VL
{

int AudioTransitionRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                  InterfaceRef<IAudioTransition> inTransition,
                                  InterfaceRef<IAudioGenerator> inInputA,
                                  InterfaceRef<IAudioGenerator> inInputB, const TickTime& inInputAOrigin,
                                  const TickTime& inInputBOrigin, const TickTime& inTransitionStart,
                                  const TickTime& inDuration)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mTransition = inTransition;
    mInputA = inInputA;
    mInputB = inInputB;
    mInputAOrigin = inInputAOrigin;
    mInputBOrigin = inInputBOrigin;
    mTransitionStart = inTransitionStart;
    mDuration = inDuration;
    // The layout is asked of the inputs, so this must follow their assignment. The scratch buffer
    // is then declared with the same count that Render later uses to request it.
    mNumChannels = VL::GetNumChannels(GetChannelType());
    DeclareStackBuffer(mNumChannels, GetMaxFrames());
    return result;
}

InterfaceRef<IAudioGenerator> AudioTransitionRenderer::Clone()
{
    InterfaceRef<AudioTransitionRenderer> copy(new AudioTransitionRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->CopyPlacementFrom(*this);
    copy->mTransition = mTransition;
    copy->mInputAOrigin = mInputAOrigin;
    copy->mInputBOrigin = mInputBOrigin;
    copy->mTransitionStart = mTransitionStart;
    copy->mDuration = mDuration;
    // The inputs may keep state between blocks, so the copy needs its own.
    copy->mInputA = mInputA->Clone();
    copy->mInputB = mInputB->Clone();
    copy->mNumChannels = mNumChannels;
    return InterfaceRef<IAudioGenerator>(copy);
}

bool AudioTransitionRenderer::IsStateful()
{
    return mInputA->IsStateful() || mInputB->IsStateful();
}

void AudioTransitionRenderer::Preroll()
{
    mInputA->Preroll();
    mInputB->Preroll();
}

void AudioTransitionRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    // With the transition at 10 s and the input's origin at 8 s the shift is 2 s, so item time 0
    // reads the input at 2 s.
    const TickTime shiftA = mTransitionStart - mInputAOrigin;
    mInputA->Prefetch(TimeRange(inRange.mStart + shiftA, inRange.mEnd + shiftA), inSynchronous);
    const TickTime shiftB = mTransitionStart - mInputBOrigin;
    mInputB->Prefetch(TimeRange(inRange.mStart + shiftB, inRange.mEnd + shiftB), inSynchronous);
}

void AudioTransitionRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    const unsigned int numFrames = ioBuffer.GetNumFrames();

    // Gains at both ends of the block; a zero duration hands the effect
    // infinite or not-a-number positions, as they come.
    float gainA0 = 0.0f;
    float gainB0 = 0.0f;
    float gainA1 = 0.0f;
    float gainB1 = 0.0f;
    // The effect is given a fraction of the duration: 1 s into a 4 s transition is 0.25.
    mTransition->GetGains(static_cast<float>(inTime / mDuration), &gainA0, &gainB0);
    TickTime blockEnd = inTime;
    blockEnd.AddFrames(numFrames, GetSampleRate());
    mTransition->GetGains(static_cast<float>(blockEnd / mDuration), &gainA1, &gainB1);
    const float frames = static_cast<float>(numFrames);
    // From gain 1 to 0 over 4 frames the step is -0.25 and the frames get 1, 0.75, 0.5 and 0.25.
    // The end value is left to the next block's first frame. An empty block has no usable step,
    // but the mixing loops then do not run.
    const float stepA = (gainA1 - gainA0) / frames;
    const float stepB = (gainB1 - gainB0) / frames;

    StackBufferLocker<StackAudioBuffer> scratchLock(GetStackBuffer(mNumChannels));
    AudioBuffer& scratch = scratchLock.GetBuffer();
    scratch.SetNumFrames(numFrames);

    mInputA->Render(inTime + mTransitionStart - mInputAOrigin, scratch, inReverse);
    mInputB->Render(inTime + mTransitionStart - mInputBOrigin, ioBuffer, inReverse);
    // The gains run forwards, so the mix sees both inputs in forward order.
    if (inReverse)
    {
        scratch.Reverse();
        ioBuffer.Reverse();
    }
    // One silent input still needs the mix, since the other must get its gain. Only when both are
    // silent does the buffer keep its silent mark.
    if (!(ioBuffer.IsSilent() && scratch.IsSilent()))
    {
        MixRamp(scratch, ioBuffer, gainA0, stepA, gainB0, stepB);
        ioBuffer.ClearSilent();
    }
    if (inReverse)
    {
        // Back to the reversed order the caller asked for.
        ioBuffer.Reverse();
    }
}

void AudioTransitionRenderer::MixRamp(const AudioBuffer& inScratch, AudioBuffer& ioBuffer, float inGainA,
                                      float inStepA, float inGainB, float inStepB)
{
    // Per channel the gains take the same values frame by frame as in a
    // frame-major loop, so the bits do not depend on the loop order. Channels
    // or frames the scratch buffer lacks (a caller's buffer of another layout
    // or longer than the largest block) take the first input as silence
    // instead of reading past the scratch buffer.
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    const unsigned int sharedFrames = std::min(numFrames, inScratch.GetNumFrames());
    for (unsigned int channel = 0; channel < ioBuffer.GetNumChannels(); ++channel)
    {
        float* const out = ioBuffer.GetChannel(channel);
        float gainA = inGainA;
        float gainB = inGainB;
        unsigned int i = 0;
        if (channel < inScratch.GetNumChannels())
        {
            const float* const in = inScratch.GetChannel(channel);
            for (; i < sharedFrames; ++i)
            {
                // The second input is read from the output buffer before the sum overwrites it.
                out[i] = gainA * in[i] + gainB * out[i];
                gainA += inStepA;
                gainB += inStepB;
            }
        }
        // The frame index and both gains carry on from the loop above, so the second input's ramp
        // has no jump where the scratch buffer ends.
        for (; i < numFrames; ++i)
        {
            // The product with zero is not redundant: an infinite or not-a-number gain gives
            // not-a-number here, just as it would against silent samples in the scratch buffer.
            out[i] = gainA * 0.0f + gainB * out[i];
            gainA += inStepA;
            gainB += inStepB;
        }
    }
}

void AudioTransitionRenderer::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    Detail::AskForLiveParameters(mTransition, ioParams);
    Detail::AskForLiveParameters(mInputA, ioParams);
    Detail::AskForLiveParameters(mInputB, ioParams);
}

AudioChannelType AudioTransitionRenderer::GetChannelType()
{
    // The reference stays empty when the input lacks the interface, which is what selects the
    // second input.
    InterfaceRef<IAudioGeneratorPrivate> first(mInputA);
    if (first)
    {
        return first->GetChannelType();
    }
    InterfaceRef<IAudioGeneratorPrivate> second(mInputB);
    return second->GetChannelType();
}

} // namespace VL
