/*
 * Plays one clip by pulling audio from an input generator, passing it through a chain of
 * processors and, when the speed is not exactly 1, resampling the result to the block's length.
 * Init has to run first: it stores the input, decides once whether to resample and declares the
 * stack buffers that Render later locks. Preroll drives the same Render as normal playback, so it
 * moves the same state: the read position, the processors' update phase and the resampler. Clone
 * copies settings and position but gives the copy its own input, processors and resampler.
 */
#include "AudioRender/Track/RealtimeAudioClipTrackItemRenderer.h"

#include <algorithm>
#include <optional>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioRender/Prefetcher.h"
#include "AudioResampler/AudioResamplerFactory.h"
#include "AudioResampler/ResamplerRatio.h"

namespace VL
{

namespace
{
// Room beyond M x speed frames for the resampler's reach and position.
constexpr double kVarispeedMargin = 2048.0;
} // namespace

int RealtimeAudioClipTrackItemRenderer::Init(InterfaceRef<IAudioRenderContext> inContext,
                                             const FrameRate& inSampleRate,
                                             InterfaceRef<IAudioGenerator> inInput,
                                             const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                             double inSpeed, const FrameRate& inSecondRate,
                                             InterfaceRef<Ferro::ITimeTransform> inTimeTransform,
                                             const TickTime& inTimeOffset)
{
    // A failure here returns before any of the clip's own members change. Further down, mInput has
    // to be stored before the channel count is taken, because GetChannelType asks the input.
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    if (IsFailure(result))
    {
        return result;
    }
    mInput = std::move(inInput);
    mProcessors = Detail::ClipProcessorChain(inProcessors, SmoothsAutomation());
    mSpeed = inSpeed;
    mSecondRate = inSecondRate;
    mTimeTransform = std::move(inTimeTransform);
    mTimeOffset = inTimeOffset;
    mPrerolled = false;
    // Far from any real time, so the first varispeed block exceeds the jump tolerance and seats
    // the position itself.
    mReadPosition = kTime_Min;
    // A NaN speed counts as a speed change too.
    mResampling = !(mSpeed == 1.0);
    mNumChannels = GetNumChannels(GetChannelType());
    if (mResampling)
    {
        MakeResampler();
        // Sized for the input of the largest block: 512 frames at speed 2 give 1024 + 2048 = 3072
        // frames.
        const double frames = static_cast<double>(GetMaxFrames()) * mSpeed + kVarispeedMargin;
        DeclareStackBuffer(mNumChannels, Detail::ToFrameCount(frames));
    }
    DeclareStackSubBuffer(mNumChannels);
    return result;
}

// Reads mSpeed and mNumChannels, so both must be set before the call, in Init as well as on a
// clone.
void RealtimeAudioClipTrackItemRenderer::MakeResampler()
{
    mResampler = AudioResamplerFactory::CreateAudioResampler(Tessel::kRenderQuality_Medium);
    // Only the quotient matters: speed input frames per output frame.
    mResampler->Init(FrameRate(mSpeed), FrameRate(1.0), mNumChannels, false);
}

InterfaceRef<IAudioGenerator> RealtimeAudioClipTrackItemRenderer::Clone()
{
    const InterfaceRef<QelUnknown> self = AsUnknown();
    const InterfaceRef<AudioRenderContext>& context = GetRenderContext();
    InterfaceRef<RealtimeAudioClipTrackItemRenderer> registered(context->FindClone(self));
    // An item reached twice in one cloning yields the same copy both times, so whatever shared it
    // still shares it afterwards.
    if (registered)
    {
        return InterfaceRef<IAudioGenerator>(registered);
    }
    InterfaceRef<RealtimeAudioClipTrackItemRenderer> copy(new RealtimeAudioClipTrackItemRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->CopyPlacementFrom(*this);
    copy->mInput = mInput->Clone();
    copy->mSpeed = mSpeed;
    copy->mSecondRate = mSecondRate;
    copy->mTimeTransform = mTimeTransform;
    copy->mTimeOffset = mTimeOffset;
    copy->mPrerolled = mPrerolled;
    copy->mReadPosition = mReadPosition;
    copy->mResampling = mResampling;
    copy->mNumChannels = mNumChannels;
    copy->mProcessors = mProcessors.Clone(mSampleRate, GetMaxFrames(), GetUpdateInterval());
    if (mResampling)
    {
        copy->MakeResampler();
    }
    context->RegisterClone(self, copy->AsUnknown());
    return InterfaceRef<IAudioGenerator>(copy);
}

bool RealtimeAudioClipTrackItemRenderer::IsStateful()
{
    // Varispeed alone makes the item stateful, since its read position carries over from one block
    // to the next.
    return mResampling || mInput->IsStateful() || mProcessors.IsStateful();
}

void RealtimeAudioClipTrackItemRenderer::Preroll()
{
    if (mPrerolled)
    {
        return;
    }
    // Set before the early returns below, so a clip with no offset to play also counts as
    // prerolled.
    mPrerolled = true;
    mInput->Preroll();
    // Before time zero of the input there is nothing to play ahead of the
    // first render; a negative offset's frame count is not a count.
    if (mTimeOffset <= kTime_Zero)
    {
        return;
    }
    const unsigned int maxFrames = GetMaxFrames();
    if (maxFrames == 0)
    {
        return;
    }
    AudioBuffer discard;
    discard.Init(GetNumChannels(GetChannelType()), maxFrames);
    // Render and Prefetch add the offset back, so the input is read from its zero up to the
    // offset. With an offset of 1000 frames and blocks of 512, the loop renders 512 frames at
    // -1000 and 488 at -488, ending at item time zero.
    TickTime time = -mTimeOffset;
    auto left = static_cast<unsigned int>(mTimeOffset.ToFrame32(mSampleRate));
    while (left != 0)
    {
        const unsigned int frames = std::min(left, maxFrames);
        TickTime end = time;
        end.AddFrames(frames, mSampleRate);
        Prefetch(TimeRange(time, end), true);
        discard.SetNumFrames(frames);
        Render(time, discard, false);
        time = end;
        left -= frames;
    }
}

void RealtimeAudioClipTrackItemRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    TickTime start = inRange.mStart + mTimeOffset;
    TickTime end = inRange.mEnd + mTimeOffset;
    if (mResampling)
    {
        // Scaled after the offset is added, in the same order as Render: with an offset of 1 s at
        // speed 2, a start of 3 s becomes 8 s.
        start *= mSpeed;
        end *= mSpeed;
        const double ratio =
            mResampler->GetSourceRate().GetValue() / mResampler->GetDestinationRate().GetValue();
        if (ratio > 1.0)
        {
            end = start + (end - start) * ratio;
        }
    }
    mInput->Prefetch(TimeRange(start, end), inSynchronous);
}

// In a loop from 4 s to 8 s with an offset of 0.5 s, forward time 7.75 becomes 8.25 and wraps to
// 4.25. The far end itself wraps too. Only one loop length is applied, so an overshoot longer than
// the loop is not brought fully inside.
TickTime RealtimeAudioClipTrackItemRenderer::RenderTime(const TickTime& inTime) const
{
    TickTime time = inTime + mTimeOffset;
    const Prefetcher* prefetcher = GetPrefetcher();
    if (prefetcher != nullptr && prefetcher->mIsLooping && mTimeOffset != kTime_Zero)
    {
        if (prefetcher->mIsForward && time >= prefetcher->mLoopEnd)
        {
            time += prefetcher->mLoopStart - prefetcher->mLoopEnd;
        }
        else if (!prefetcher->mIsForward && time <= prefetcher->mLoopStart)
        {
            time += prefetcher->mLoopEnd - prefetcher->mLoopStart;
        }
    }
    return time;
}

// The varispeed signal can be longer than the largest block, so the input is asked in pieces: 1100
// frames with a maximum of 512 are read as 512, 512 and 76. Afterwards mReadPosition stands just
// past the last frame read, and the view is left on the last piece.
void RealtimeAudioClipTrackItemRenderer::ReadVarispeed(AudioBuffer& inSignal, AudioSubBuffer& ioView)
{
    const unsigned int maxFrames = GetMaxFrames();
    const unsigned int total = inSignal.GetNumFrames();
    unsigned int done = 0;
    while (done < total)
    {
        ioView.Assign(inSignal, done);
        const unsigned int frames = std::min(total - done, maxFrames);
        ioView.SetNumFrames(frames);
        mInput->Render(mReadPosition, ioView, false);
        mReadPosition.AddFrames(frames, mSampleRate);
        done += frames;
    }
}

void RealtimeAudioClipTrackItemRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    const TickTime time = RenderTime(inTime);
    StackBufferLocker<StackAudioSubBuffer> viewLock(GetStackSubBuffer(mNumChannels));
    AudioSubBuffer& view = viewLock.GetBuffer();
    // Without a transform the automation runs on the render time itself.
    TickTime parameterTime = mTimeTransform ? mTimeTransform->TransformTime(time, 0) : time;

    const unsigned int outputFrames = ioBuffer.GetNumFrames();
    AudioBuffer* signal = &ioBuffer;
    unsigned int signalFrames = outputFrames;
    // Lives until Render returns, because signal points into the locked buffer up to the
    // resampler's pass. It stays empty at speed 1, for which Init declares no such buffer.
    std::optional<StackBufferLocker<StackAudioBuffer>> scratchLock;
    if (!mResampling)
    {
        mInput->Render(time, ioBuffer, false);
        view.Assign(ioBuffer, 0);
    }
    else
    {
        const TickTime wanted = time * mSpeed;
        // With wanted at frame 96000, a read position of 96010 is kept, while one of 96020 is
        // moved back to 96000.
        const long long jump = wanted.ToFrame64(mSampleRate) - mReadPosition.ToFrame64(mSampleRate);
        if (jump < -kReadPositionTolerance || jump > kReadPositionTolerance)
        {
            mReadPosition = wanted;
        }
        // No output frames need no input: the resampler's count for 0 frames
        // would wrap to the whole scratch buffer.
        signalFrames = outputFrames == 0 ? 0 : mResampler->GetInputFrameCount(outputFrames);
        scratchLock.emplace(GetStackBuffer(mNumChannels));
        signal = &scratchLock->GetBuffer();
        signal->SetNumFrames(signalFrames);
        if (signal->GetNumFrames() != 0)
        {
            ReadVarispeed(*signal, view);
        }
    }

    if (inReverse)
    {
        signal->Reverse();
        // The cast keeps the difference signed: 64 frames at phase 100 give -36, where unsigned
        // arithmetic would wrap to a huge count.
        parameterTime.AddFrames(static_cast<long long>(signalFrames) - mProcessors.GetUpdatePhase(),
                                mSampleRate);
    }

    if (!mProcessors.IsEmpty() && mProcessors.IsSmoothing())
    {
        // A block that does not follow on from the last, in its direction,
        // by less than a frame is a seek.
        TickTime end = time;
        end.AddFrames(outputFrames, mSampleRate);
        // At least one tick, as a frame length of 0 would make even a gap of 0 count as a seek.
        const int64_t frame = std::max<int64_t>(TickTime(1, mSampleRate).GetTicks(), 1);
        // Backward play continues when this block ends where the last one started, forward play
        // when it starts where the last one ended.
        const int64_t gap = (inReverse ? end - mLastStart : time - mLastEnd).GetTicks();
        if (mHasLast && (inReverse != mLastReverse || gap >= frame || gap <= -frame))
        {
            mProcessors.RestartLines();
        }
        mLastStart = time;
        mLastEnd = end;
        mLastReverse = inReverse;
        mHasLast = true;
    }

    if (!mProcessors.IsEmpty())
    {
        view.Assign(*signal, 0);
        // Reversed or smoothed blocks take parameterTime itself, which cannot lie after blockEnd,
        // so they always go through the update blocks. Otherwise a change exactly at blockEnd also
        // selects them, since the single pass needs the next change strictly later.
        const TickTime next = inReverse || mProcessors.IsSmoothing()
                                  ? parameterTime
                                  : mProcessors.GetNextParameterChange(parameterTime);
        TickTime blockEnd = parameterTime;
        blockEnd.AddFrames(signalFrames, mSampleRate);
        if (next > blockEnd)
        {
            mProcessors.ProcessWhole(view, signalFrames, parameterTime);
        }
        else
        {
            mProcessors.ProcessInUpdateBlocks(
                view, signalFrames, parameterTime, mSampleRate, GetUpdateInterval(),
                inReverse ? Detail::ParameterDirection::kBackward : Detail::ParameterDirection::kForward);
        }
    }

    if (mResampling)
    {
        // The processors have already run on the input-rate signal, so their update interval
        // counts input frames, not output frames.
        mResampler->Process(*signal, ioBuffer, signalFrames, outputFrames);
        ioBuffer.ClearSilent();
    }
}

void RealtimeAudioClipTrackItemRenderer::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    mProcessors.GetLiveParameters(ioParams);
}

AudioChannelType RealtimeAudioClipTrackItemRenderer::GetChannelType()
{
    return InterfaceRef<IAudioGeneratorPrivate>(mInput)->GetChannelType();
}

} // namespace VL
