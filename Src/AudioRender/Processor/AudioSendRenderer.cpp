/*
 * Writes a levelled, optionally panned copy of a track's audio into a cache, which MixCachedAudio
 * later adds to another buffer; the track's own buffer is left unchanged. mWritePosition is a
 * window that slides along mCache: each block written moves it on, and MixCachedAudio puts it back
 * to the start. The blocks processed between two mixes must therefore fit the cache together.
 * GetPlainLevel, TakePlainPiece and EndPlainPiece, called in that order, let a caller fill the
 * window itself when one level holds for the piece.
 */
#include "AudioRender/Processor/AudioSendRenderer.h"

#include <algorithm>

#include "AudioRender/Context/AudioRenderContext.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioSendRenderer";
} // namespace

namespace VL
{

int AudioSendRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                            InterfaceRef<QelUnknown> inOwner, const ParamList& inParams,
                            InterfaceRef<IAudioPanProcessor> inPanProcessor)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    if (IsFailure(result))
    {
        return result;
    }
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context)
    {
        throw NullInterfaceException("AudioRenderContext",
                                     "CreateAudioSendRenderer (inContext is empty or not "
                                     "the library's render context)");
    }
    // Process reads the level at position 0; without it there is nothing to read.
    if (inParams.size() < 2)
    {
        return kResultNotSupported;
    }
    const int params = ParameterOwnerMixin::Init(inParams, inSampleRate, kMuteSwitch, context->GetSendFlag(),
                                                 inContext, true);
    // Smoothing is set before the parameter result is tested, but a failed result still ends Init
    // before any cache is made or registered.
    SetSmoothing(context->IsSmoothing());
    if (IsFailure(params))
    {
        return params;
    }
    if (!inPanProcessor)
    {
        throw NullInterfaceException("IAudioPanProcessor",
                                     "CreateAudioSendRenderer (inPanProcessor is empty)");
    }
    mPanProcessor = inPanProcessor;
    // This stays empty when the panner is not a parameter owner, which is why later uses test it
    // first.
    mPannerParameters = InterfaceRef<ParameterOwnerMixin>(mPanProcessor);
    MakeCache(context->GetMaxFrames());
    // Registration comes last, once panner and cache exist, because whoever finds the generator
    // may call MixCachedAudio, which uses both the cache and the window.
    context->RegisterCachedGenerator(
        inOwner, InterfaceRef<ICachedAudioGenerator>(static_cast<ICachedAudioGenerator*>(this)));
    return result;
}

// Needs mPanProcessor, whose output type sets the cache's channel count and whose input type sets
// that of mInputView. The view gets no storage here; it is pointed at a caller's buffer when a
// block has to be shortened.
void AudioSendRenderer::MakeCache(unsigned int inMaxFrames)
{
    const unsigned int channels = GetNumChannels(mPanProcessor->GetOutputChannelType());
    mCache = ObjectPtr<AudioBuffer>(new AudioBuffer(16, true));
    mCache->Init(channels, inMaxFrames);
    mCache->Zero();
    mWritePosition = ObjectPtr<AudioSubBuffer>(new AudioSubBuffer());
    mWritePosition->Init(channels);
    mWritePosition->Assign(*mCache, 0);
    mInputView.Init(GetNumChannels(mPanProcessor->GetInputChannelType()));
}

InterfaceRef<IAudioProcessor> AudioSendRenderer::Clone(const FrameRate& inSampleRate,
                                                       unsigned int inMaxFrames,
                                                       unsigned int inUpdateInterval)
{
    InterfaceRef<AudioSendRenderer> copy(new AudioSendRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->ParameterOwnerMixin::CopyFrom(*this, false, inSampleRate, inUpdateInterval);
    copy->mPanProcessor = mPanProcessor->Clone(inSampleRate, inUpdateInterval);
    // The test must precede MakeCache, which asks the copied panner for its channel types.
    if (!copy->mPanProcessor)
    {
        throw NullInterfaceException("IAudioPanProcessor", "a send's Clone (its panner made no copy)");
    }
    copy->mPannerParameters = InterfaceRef<ParameterOwnerMixin>(copy->mPanProcessor);
    copy->MakeCache(inMaxFrames);
    // The destination inlet's clone finds this clone here, so a send is cloned
    // (with its track) before the inlet that reads it.
    mContext->RegisterClone(AsUnknown(), copy->AsUnknown());
    return InterfaceRef<IAudioProcessor>(copy);
}

void AudioSendRenderer::Process(AudioBuffer& ioBuffer)
{
    const unsigned int blockFrames = ioBuffer.GetNumFrames();
    // The write is cut to what the window can hold. If a block has 512 frames and the window takes
    // 200, then 200 are written and the other 312 only advance the ramps.
    const unsigned int frames = std::min(blockFrames, mWritePosition->GetMaxFrames());
    mWritePosition->SetNumFrames(frames);
    // Frames the lines pass without the level (and the panner) applying them.
    unsigned int skipped = blockFrames;
    if (frames != 0)
    {
        // A track of fewer channels than the panner takes in has no samples for
        // the rest: the region gets silence, as when muted.
        const bool layout = ioBuffer.GetNumChannels() >= mInputView.GetNumChannels();
        VL_REQUIRE(layout, kReportedSource, __LINE__);
        // In this branch skipped keeps the full block length, since WriteScaled does not run and
        // has used none of the ramp.
        if (GetBoolValue() || !layout)
        {
            mWritePosition->Zero();
        }
        else
        {
            mWritePosition->ClearSilent();
            const AudioBuffer* input = &ioBuffer;
            // The panner and the copy are given no frame count and go by the input's length, so a
            // shortened write needs a view of just the first frames.
            if (frames < blockFrames)
            {
                mInputView.Assign(ioBuffer, 0);
                mInputView.SetNumFrames(frames);
                input = &mInputView;
            }
            WriteScaled(*input, frames);
            skipped = blockFrames - frames;
        }
    }
    if (IsSmoothing())
    {
        // Together with the frames WriteScaled used, this makes the level's ramp advance by
        // exactly blockFrames on each path.
        SkipRamp(skipped);
        // A pass-through panner is not run by WriteScaled either, so its ramps are left alone here
        // too.
        if (mPannerParameters && !mPanProcessor->IsPassThrough())
        {
            mPannerParameters->SkipRamp(skipped);
        }
    }
    if (frames != 0)
    {
        // The window moves by the whole block even when less was written, so its offset keeps
        // matching the track's position. Two blocks of 512 frames take it from 0 to 512 and then
        // to 1024.
        mWritePosition->ShiftOffset(blockFrames);
    }
}

bool AudioSendRenderer::GetPlainLevel(unsigned int inFrames, unsigned int inChannels, float& outLevel)
{
    // The caller writes its own channels straight into the window, so the counts must match
    // exactly and the piece must fit whole; Process, by contrast, can shorten a block. A panner
    // that does real work, a mute or a moving level also rules this out. On false outLevel is
    // untouched and nothing has advanced.
    if (inFrames == 0 || inFrames > mWritePosition->GetMaxFrames() ||
        mWritePosition->GetNumChannels() != inChannels || mInputView.GetNumChannels() > inChannels ||
        GetBoolValue() || !mPanProcessor->IsPassThrough() || (IsSmoothing() && !IsFlatFor(inFrames)))
    {
        return false;
    }
    outLevel = GetValue(kLevel);
    return true;
}

// Call only after GetPlainLevel returned true for the same inFrames, as nothing is checked again
// here. The returned window is for the caller to fill with already scaled samples, and it stays in
// place until EndPlainPiece moves it on.
AudioBuffer& AudioSendRenderer::TakePlainPiece(unsigned int inFrames)
{
    mWritePosition->SetNumFrames(inFrames);
    mWritePosition->ClearSilent();
    if (IsSmoothing())
    {
        SkipRamp(inFrames);
    }
    return *mWritePosition;
}

void AudioSendRenderer::EndPlainPiece(unsigned int inFrames)
{
    mWritePosition->ShiftOffset(inFrames);
}

// Fills the window with inFrames frames and uses up the same number of frames of the level's ramp.
// The window's length must already be set, and inInput must be exactly that long.
void AudioSendRenderer::WriteScaled(const AudioBuffer& inInput, unsigned int inFrames)
{
    const bool passThrough = mPanProcessor->IsPassThrough();
    if (!IsSmoothing() || IsFlatFor(inFrames))
    {
        if (IsSmoothing())
        {
            SkipRamp(inFrames);
        }
        const float level = GetValue(kLevel);
        if (!passThrough)
        {
            // The panner writes the window first and the level then scales its output in place;
            // without a panner, copy and scaling are done in one step.
            mPanProcessor->Process(inInput, *mWritePosition);
            *mWritePosition *= level;
        }
        else
        {
            mWritePosition->CopyFromScale(inInput, level);
        }
        return;
    }
    if (!passThrough)
    {
        // The panner runs once over the whole piece, before the segments, so that each segment
        // below only has to scale finished output.
        mPanProcessor->Process(inInput, *mWritePosition);
    }
    const unsigned int channels = mWritePosition->GetNumChannels();
    ForEachRampSegment(inFrames,
                       [&](unsigned int inOffset, const RampSegment& inSegment)
                       {
                           const Detail::GainRamp ramp = GetRamp(kLevel, inSegment);
                           for (unsigned int c = 0; c < channels; ++c)
                           {
                               // A segment of 192 frames at offset 64 touches samples 64 to 255 of
                               // the window, and the input is read at the same offset.
                               float* out = mWritePosition->GetChannel(c) + inOffset;
                               if (passThrough)
                               {
                                   Detail::RampCopyScale(out, inInput.GetChannel(c) + inOffset, ramp,
                                                         inSegment.mFrames);
                               }
                               else
                               {
                                   Detail::RampGain(out, ramp, inSegment.mFrames);
                               }
                           }
                       });
}

void AudioSendRenderer::MixCachedAudio(AudioBuffer& ioBuffer)
{
    // The mix runs over ioBuffer's channels and length, which the cache must
    // hold; otherwise nothing is added, and the rewind still happens.
    const bool layout = ioBuffer.GetNumChannels() <= mCache->GetNumChannels();
    const bool length = ioBuffer.GetNumFrames() <= mCache->GetMaxFrames();
    VL_REQUIRE(layout, kReportedSource, __LINE__);
    VL_REQUIRE(length, kReportedSource, __LINE__);
    // A silent cache adds nothing, so the mix is skipped and ioBuffer keeps its own silent mark.
    if (layout && length && !mCache->IsSilent())
    {
        ioBuffer.Mix(*mCache);
        ioBuffer.ClearSilent();
    }
    // Rewinding even when nothing was mixed lets the next round of Process calls start at frame 0
    // again. The samples are not cleared; later blocks overwrite them.
    mWritePosition->Assign(*mCache, 0);
}

// The panner's ramps get the same time, length and rate as the level's, because Process advances
// both by the same frames.
void AudioSendRenderer::UpdateParameterRamps(const TickTime& inTime, long long inFrames,
                                             const FrameRate& inRate)
{
    ParameterOwnerMixin::UpdateParameterRamps(inTime, inFrames, inRate);
    if (mPannerParameters)
    {
        mPannerParameters->UpdateParameterRamps(inTime, inFrames, inRate);
    }
}

// The panner is updated here since it is held by this send alone and its parameters follow the
// same update points.
void AudioSendRenderer::UpdateParameters(const TickTime& inTime)
{
    ParameterOwnerMixin::UpdateParameters(inTime);
    if (mPannerParameters)
    {
        mPannerParameters->UpdateParameters(inTime);
    }
}

} // namespace VL
