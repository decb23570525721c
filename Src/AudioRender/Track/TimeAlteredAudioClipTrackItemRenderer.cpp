#include "AudioRender/Track/TimeAlteredAudioClipTrackItemRenderer.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioResampler/AudioResamplerFactory.h"
#include "AudioResampler/AudioResamplerSinc.h"
#include "AudioResampler/ResamplerRatio.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/TimeAlteredAudioClipTrackItemRenderer";
} // namespace

namespace VL
{

namespace
{
constexpr unsigned int kScalerFFTSize = 2048;
constexpr unsigned int kScalerWindowMode = 1;
// Room beyond the block's input for the sinc's priming and rounding.
constexpr double kResamplerMargin = 3072.0;
// The high-quality sinc primes a ring this large on its first request.
constexpr unsigned int kHighQualityScratchFrames = 65536;

// More than the sinc ever asks for to make inFrames output frames: its first
// request is its ring plus the block rounded up to half a ring, which for
// large blocks at high ratios outgrows the margin above. 0 for another
// resampler.
unsigned int LargestSincRequest(IAudioResampler& inResampler, unsigned int inFrames, double inRatio)
{
    const auto* sinc = dynamic_cast<const AudioResamplerSinc*>(&inResampler);
    if (sinc == nullptr)
    {
        return 0;
    }
    const double ring = sinc->GetRingFrames();
    // With a ring of 512 frames, 1000 output frames at ratio 2 give 2000 + 512 + 256 = 2768.
    return Detail::ToFrameCount(std::floor(inFrames * inRatio) + ring + ring / 2.0);
}

// Parameter-clock frames for inFrames input frames at the speed ratio.
long long ParameterFrames(unsigned int inFrames, double inSpeedRatio)
{
    // Rounded down to whole frames: 1000 input frames at ratio 1.5 give 666. The result is signed
    // so that reversed play can negate it; a negated unsigned count would wrap to a huge step
    // forwards.
    return static_cast<long long>(Detail::ToFrameCount(std::floor(inFrames / inSpeedRatio)));
}
} // namespace

int TimeAlteredAudioClipTrackItemRenderer::Init(
    InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
    InterfaceRef<IAudioGenerator> inInput, const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
    double inSpeed, bool inReversed, bool inUseTimeScaler,
    InterfaceRef<Ferro::ITimeTransform> inTimeTransform, const TickTime& inRenderOffset,
    double inTimeScalerSpeed, const TickTime& inParameterBase, const TickTime& inEndTime)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    if (IsFailure(result))
    {
        return result;
    }
    VL_ENSURE(GetIsRealtime() == false, kReportedSource, 128);

    mInput = std::move(inInput);
    mProcessors = Detail::ClipProcessorChain(inProcessors, SmoothsAutomation());
    mSpeed = inSpeed;
    mSpeedRatio = inSpeed / inTimeScalerSpeed;
    mParameterRate = FrameRate(mSampleRate.GetValue() * mSpeedRatio);
    mReversed = inReversed;
    mUseTimeScaler = inUseTimeScaler;
    mTimeTransform = std::move(inTimeTransform);
    mRenderOffset = inRenderOffset;
    mParameterBase = inParameterBase;
    mScaleAndResample = mUseTimeScaler && inSpeed != inTimeScalerSpeed;
    mNumChannels = GetNumChannels(GetChannelType());

    unsigned int frames = GetMaxFrames();
    if (mUseTimeScaler)
    {
        InterfaceRef<IAudioTimeScalerFactory> factory = GetAudioTimeScalerFactory();
        if (!factory)
        {
            throw NullInterfaceException(
                "IAudioTimeScalerFactory",
                "CreateTimeAlteredAudioClipTrackItemRenderer with inUseTimeScaler: no "
                "time-scaler factory is installed; call VL::Initialize first");
        }
        mTimeScaler = factory->CreateAudioTimeScaler(Tessel::kRenderQuality_High);
        if (!mTimeScaler)
        {
            throw NullInterfaceException("IAudioTimeScaler",
                                         "CreateTimeAlteredAudioClipTrackItemRenderer (the "
                                         "installed factory made no time scaler)");
        }
        mTimeScaler->Init(1.0 / inTimeScalerSpeed, mSampleRate, mNumChannels, 1.0, kScalerFFTSize,
                          kScalerWindowMode);
        frames = mTimeScaler->GetMaxInputFrameCount(GetMaxFrames());
        mScalerInput.Init(mNumChannels, mTimeScaler->GetMaxInputFrameCount(frames));
    }
    // At speed 1 without the scaler the read block is the output: a sinc at a
    // ratio of 1 is no identity (it low-passes, a gain of about 0.9994 at
    // DC), so a clip reversed at speed 1 would not be its source reversed.
    if (GetMode() != Mode::kScale && !PlaysAtUnitSpeed())
    {
        mResampler = AudioResamplerFactory::CreateAudioResampler(Tessel::kRenderQuality_High);
        const double ratio = mScaleAndResample ? mSpeedRatio : mSpeed;
        const bool highQuality = mSpeed >= 0.1 && mSpeed <= kMaxSpeed && !mUseTimeScaler;
        mResampler->Init(FrameRate(ratio), FrameRate(1.0), mNumChannels, highQuality);
        const unsigned int blockFrames = frames;
        frames = Detail::ToFrameCount(static_cast<double>(frames) * ratio + kResamplerMargin);
        if (highQuality)
        {
            frames = std::max(frames, kHighQualityScratchFrames);
        }
        frames = std::max(frames, LargestSincRequest(*mResampler, blockFrames, ratio));
    }
    DeclareStackBuffer(mNumChannels, frames);
    mDeclaredScratchFrames = frames;

    if (mReversed)
    {
        mReadPosition = (inEndTime - mParameterBase) * mSpeedRatio;
        mParameterPosition = mReadPosition;
    }
    else
    {
        mReadPosition = kTime_Zero;
        mParameterPosition = kTime_Zero;
    }
    mStartShift = kTime_Zero;
    DeclareStackSubBuffer(mNumChannels);
    return result;
}

bool TimeAlteredAudioClipTrackItemRenderer::PlaysAtUnitSpeed() const noexcept
{
    return !mUseTimeScaler && mSpeed == 1.0;
}

TimeAlteredAudioClipTrackItemRenderer::Mode TimeAlteredAudioClipTrackItemRenderer::GetMode() const noexcept
{
    if (!mUseTimeScaler)
    {
        return Mode::kResample;
    }
    return mScaleAndResample ? Mode::kScaleAndResample : Mode::kScale;
}

void TimeAlteredAudioClipTrackItemRenderer::ReadInput(AudioBuffer& ioReadBuffer, unsigned int inOffset,
                                                      TickTime inStart, AudioSubBuffer& ioView)
{
    const unsigned int maxFrames = GetMaxFrames();
    if (maxFrames == 0)
    {
        // Only empty blocks are rendered, yet the sinc primes its ring on its
        // first request: chunks of no frames would never finish that read.
        return;
    }
    const unsigned int total = ioReadBuffer.GetNumFrames();
    unsigned int done = inOffset;
    while (done < total)
    {
        // The view is set anew for each chunk, and inStart moves by the same count, so the chunks
        // join without a gap. A total of 1200 frames with a maximum of 512 is read as 512, 512 and
        // 176.
        ioView.Assign(ioReadBuffer, done);
        const unsigned int frames = std::min(total - done, maxFrames);
        ioView.SetNumFrames(frames);
        // The input is asked for forward audio even in reversed play; Render flips the filled
        // buffer afterwards.
        mInput->Render(inStart, ioView, false);
        inStart.AddFrames(frames, mSampleRate);
        done += frames;
    }
}

void TimeAlteredAudioClipTrackItemRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer,
                                                   bool inReverse)
{
    const TickTime time = inTime + mRenderOffset;
    StackBufferLocker<StackAudioSubBuffer> viewLock(GetStackSubBuffer(mNumChannels));
    AudioSubBuffer& view = viewLock.GetBuffer();

    // Fixed once: the stream then starts this far before the input's zero.
    if (time < kTime_Zero && mStartShift == kTime_Zero)
    {
        mStartShift = time * mSpeed;
        if (mReversed)
        {
            mStartShift = -mStartShift;
        }
    }

    StackBufferLocker<StackAudioBuffer> scratchLock(GetStackBuffer(mNumChannels));
    AudioBuffer& scratch = scratchLock.GetBuffer();
    const Mode mode = GetMode();

    const unsigned int outputFrames = ioBuffer.GetNumFrames();
    unsigned int scalerFrames = outputFrames;
    unsigned int inputFrames = outputFrames;
    if (mUseTimeScaler)
    {
        scalerFrames = mTimeScaler->GetInputFrameCount(outputFrames);
        mScalerInput.SetNumFrames(scalerFrames);
        inputFrames = scalerFrames;
    }
    if (mResampler)
    {
        inputFrames = mResampler->GetInputFrameCount(scalerFrames);
        scratch.SetNumFrames(inputFrames);
    }
    else if (mode == Mode::kResample)
    {
        scratch.SetNumFrames(inputFrames);
    }
    AudioBuffer& readBuffer = mode == Mode::kScale ? mScalerInput : scratch;

    if (mReversed)
    {
        mReadPosition.AddFrames(-static_cast<long long>(inputFrames), mSampleRate);
        mParameterPosition.AddFrames(-ParameterFrames(inputFrames, mSpeedRatio), mSampleRate);
    }

    if (mReadPosition >= kTime_Zero)
    {
        if (readBuffer.GetNumFrames() != 0)
        {
            ReadInput(readBuffer, 0, mReadPosition + mStartShift, view);
        }
    }
    else
    {
        // The part of the block before the input's zero is silence; the rest
        // reads the input from its zero. Negated after the conversion: a read
        // position between frames starts in the frame below it, as the reads
        // at and above zero do, so no frame plays twice.
        const int64_t silent = -mReadPosition.ToFrame64(mSampleRate);
        scratch.Zero();
        mScalerInput.Zero();
        if (silent < static_cast<int64_t>(inputFrames))
        {
            ReadInput(readBuffer, static_cast<unsigned int>(silent), kTime_Zero, view);
        }
    }

    if (mReversed)
    {
        readBuffer.Reverse();
    }

    TickTime parameterTime = mParameterBase + mParameterPosition + mStartShift;
    view.Assign(readBuffer, 0);
    if (inReverse)
    {
        readBuffer.Reverse();
        parameterTime.AddFrames(static_cast<long long>(inputFrames) - mProcessors.GetUpdatePhase(),
                                mParameterRate);
    }

    if (inputFrames != 0)
    {
        mProcessors.ProcessInUpdateBlocks(
            view, inputFrames, parameterTime, mParameterRate, GetUpdateInterval(),
            inReverse ? Detail::ParameterDirection::kBackward : Detail::ParameterDirection::kForward);
    }

    switch (mode)
    {
    case Mode::kResample:
        if (mResampler)
        {
            mResampler->Process(scratch, ioBuffer, inputFrames, outputFrames);
        }
        else
        {
            ioBuffer.CopyFrom(scratch, outputFrames);
        }
        break;
    case Mode::kScaleAndResample:
        mResampler->Process(scratch, mScalerInput, inputFrames, mScalerInput.GetNumFrames());
        mTimeScaler->Process(mScalerInput, ioBuffer, scalerFrames, outputFrames);
        break;
    case Mode::kScale:
        mTimeScaler->Process(mScalerInput, ioBuffer, scalerFrames, outputFrames);
        break;
    }
    ioBuffer.ClearSilent();

    if (!mReversed)
    {
        const unsigned int consumed = mode == Mode::kScale ? scalerFrames : inputFrames;
        mReadPosition.AddFrames(consumed, mSampleRate);
        mParameterPosition.AddFrames(ParameterFrames(consumed, mSpeedRatio), mSampleRate);
    }
}

AudioChannelType TimeAlteredAudioClipTrackItemRenderer::GetChannelType()
{
    // The speed change keeps the channel layout, so the input's answer holds for the output too.
    // Init uses it, hence mInput has to be set first.
    return InterfaceRef<IAudioGeneratorPrivate>(mInput)->GetChannelType();
}

} // namespace VL
