/*
 * Runs a track's processors and panner over a block of audio, cutting it into pieces so that
 * automated values can change inside the block. Setup sorts the processors once, finding parameter
 * owners, send numbers and whether the chain fits the one-pass shape; rendering then only reads
 * those results. Process decides where parameters are evaluated and hands each stretch to
 * ProcessPiece, which tries ProcessPlainPiece first and otherwise runs the processors one by one.
 * The update phase, and with smoothing the expected next origin, carry over between renders, so
 * blocks have to go through one chain object in playing order.
 */
#include "AudioRender/Track/TrackProcessorChain.h"

#include <algorithm>
#include <cstring>

#include "AudioBuffer/AudioBufferKernels.h"
#include "AudioRender/Automation/LiveParameters.h"
#include "AudioRender/Panner/AudioPannerStereoToStereo.h"
#include "AudioRender/Processor/AudioFaderRenderer.h"
#include "AudioRender/Processor/AudioSendRenderer.h"

namespace VL::Detail
{

namespace
{

// The buffers' kernels on raw channels: any alignment with AVX2, else the
// SSE2 form where both pointers allow it; the same bits on every path.
void Scale(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    if (HasAVX2())
    {
        ScaleAVX2(ioSamples, inGain, inCount);
    }
    else if (AreAligned(ioSamples, ioSamples))
    {
        ScaleAligned(ioSamples, inGain, inCount);
    }
    else
    {
        ScaleScalar(ioSamples, inGain, inCount);
    }
}

void CopyScale(float* outDestination, const float* inSource, float inScale, unsigned int inCount) noexcept
{
    if (HasAVX2())
    {
        CopyScaleAVX2(outDestination, inSource, inScale, inCount);
    }
    else if (AreAligned(outDestination, inSource))
    {
        CopyScaleAligned(outDestination, inSource, inScale, inCount);
    }
    else
    {
        CopyScaleScalar(outDestination, inSource, inScale, inCount);
    }
}

// One stereo channel of a one-pass piece, in runs that stay in the first
// level of cache: the fader's product (or none) written back, each send's
// product into its region, the panner's product (or the copy of a side passed
// unchanged) into the pan output.
void PlainPieceChannel(float* ioSignal, const float* inGain, float* const* inSends, const float* inLevels,
                       std::size_t inSendCount, float* outPan, const float* inPanGain,
                       unsigned int inNumFrames) noexcept
{
    // A run is 1024 bytes of each channel. All products of a run are made before the next run
    // starts, so the signal samples just scaled are still at hand for the sends and the panner.
    constexpr unsigned int kRun = 256;
    for (unsigned int start = 0; start < inNumFrames; start += kRun)
    {
        // The last run may be short: 600 frames go as 256, 256 and 88.
        const unsigned int frames = std::min(kRun, inNumFrames - start);
        float* signal = ioSignal + start;
        if (inGain != nullptr)
        {
            Scale(signal, *inGain, frames);
        }
        // The sends come after the fader's write-back, because they and the panner read the scaled
        // signal, just as they would when run one after the other.
        for (std::size_t k = 0; k < inSendCount; ++k)
        {
            CopyScale(inSends[k] + start, signal, inLevels[k], frames);
        }
        float* pan = outPan + start;
        if (inPanGain != nullptr)
        {
            CopyScale(pan, signal, *inPanGain, frames);
        }
        else if (pan != signal)
        {
            // A signal panned in place needs no copy when the side passes unchanged. memmove,
            // unlike memcpy, also allows the two ranges to overlap.
            std::memmove(pan, signal, sizeof(float) * frames);
        }
    }
}

} // namespace

void TrackProcessorChain::Init(const ProcessorList& inProcessors,
                               InterfaceRef<IAudioPanProcessor> inPanProcessor, const Settings& inSettings)
{
    // Tested before any member is assigned, so a refused call leaves the chain as it was.
    if (!inPanProcessor)
    {
        throw NullInterfaceException("IAudioPanProcessor", "a track (inPanProcessor is empty)");
    }
    mProcessors = inProcessors;
    mPanProcessor = std::move(inPanProcessor);
    mUpdatePhase = 0;
    // No block has been rendered yet, so there is no position to follow on from.
    mHasNextOrigin = false;
    Setup(inSettings);
}

void TrackProcessorChain::CloneFrom(const TrackProcessorChain& inOther, unsigned int inMaxFrames,
                                    const Settings& inSettings)
{
    ProcessorList processors;
    processors.reserve(inOther.mProcessors.size());
    for (const InterfaceRef<IAudioProcessor>& processor : inOther.mProcessors)
    {
        processors.push_back(
            processor->Clone(inSettings.mSampleRate, inMaxFrames, inSettings.mUpdateInterval));
    }
    InterfaceRef<IAudioPanProcessor> panner =
        inOther.mPanProcessor->Clone(inSettings.mSampleRate, inSettings.mUpdateInterval);
    Init(processors, panner, inSettings);
    // Has to come after Init, which sets the phase to 0. The next origin is deliberately not taken
    // over: a smoothed clone that starts inside an interval then draws its own lines for the rest
    // of it.
    mUpdatePhase = inOther.mUpdatePhase;
}

TickTime TrackProcessorChain::FramesOn(const TickTime& inTime, long long inFrames) const
{
    // The product is exact only when a frame is a whole number of ticks; at other rates AddFrames
    // does the conversion from the full frame count, so errors do not add up. inFrames may be
    // negative.
    if (mFrameTicks != 0)
    {
        return inTime + TickTime::FromTicks(inFrames * mFrameTicks);
    }
    TickTime time = inTime;
    time.AddFrames(inFrames, mSettings.mSampleRate);
    return time;
}

void TrackProcessorChain::Setup(const Settings& inSettings)
{
    mSettings = inSettings;
    mProcessorParameters.clear();
    mSendIndices.clear();
    mSendCount = 0;
    // A rate of a whole number of ticks a frame places frames by one product.
    const int64_t frameTicks = TickTime(1, inSettings.mSampleRate).GetTicks();
    // Multiplying by 2^20 makes a lost fraction visible. At 2.5 ticks a frame, one frame would
    // give 2 or 3 ticks, hence 2097152 or 3145728 for 2^20 frames against a true 2621440, and the
    // result is 0.
    mFrameTicks =
        TickTime(1 << 20, inSettings.mSampleRate).GetTicks() == frameTicks * (1 << 20) ? frameTicks : 0;
    // Kept at 1 or more: with a span of 0, Process would take even a gap of 0 for a jump and
    // redraw its lines in the middle of an interval.
    mFrameSpan = std::max<int64_t>(frameTicks, 1);
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        // An entry is pushed for each processor, empty or not, so the index into this list and
        // into mSendIndices stays the index into mProcessors. A fader followed by two sends gets
        // the send numbers none, 0, 1.
        mProcessorParameters.push_back(InterfaceRef<ParameterOwnerMixin>(processor));
        const bool isSend = static_cast<bool>(InterfaceRef<AudioSendRenderer>(processor));
        mSendIndices.push_back(isSend ? mSendCount++ : kNotASend);
    }
    mPannerParameters = InterfaceRef<ParameterOwnerMixin>(mPanProcessor);

    // These are plain pointers without ownership. The references in mProcessors and mPanProcessor
    // keep the objects alive, so changing either list means running Setup again.
    mFader = nullptr;
    mSends.clear();
    mBalance = nullptr;
    bool plain = mProcessors.size() <= kMaxPlainSends + 1;
    for (std::size_t i = 0; plain && i < mProcessors.size(); ++i)
    {
        // A fader qualifies only in first place. Behind a send it would have to scale the signal
        // after that send had read it, while the one pass applies the gain before all sends.
        if (mSendIndices[i] != kNotASend)
        {
            mSends.push_back(InterfaceRef<AudioSendRenderer>(mProcessors[i]).Get());
        }
        else if (i == 0 && InterfaceRef<AudioFaderRenderer>(mProcessors[i]))
        {
            mFader = InterfaceRef<AudioFaderRenderer>(mProcessors[i]).Get();
        }
        else
        {
            plain = false;
        }
    }
    // mBalance alone says whether the shape fits. When the loop stopped early, mFader and mSends
    // may be partly filled, but they are read only after mBalance has been found non-null.
    if (plain)
    {
        mBalance = InterfaceRef<AudioPannerStereoToStereo>(mPanProcessor).Get();
    }
}

bool TrackProcessorChain::IsStateful() const
{
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        if (processor->IsStateful())
        {
            return true;
        }
    }
    return mPanProcessor->IsStateful();
}

void TrackProcessorChain::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) const
{
    AskForLiveParameters(mPanProcessor, ioParams);
    for (const InterfaceRef<IAudioProcessor>& processor : mProcessors)
    {
        AskForLiveParameters(processor, ioParams);
    }
}

void TrackProcessorChain::ShapeOutputDelay(CompensatingDelayOwnerMixin& ioDelays,
                                           unsigned int inMaxFrames) const
{
    const unsigned int output = GetNumChannels(mPanProcessor->GetOutputChannelType());
    // A delay whose channel count already matches is left alone, since Init would set it up anew.
    // A stereo track with a six-channel panner output gets its output delay made again with 6
    // channels.
    if (ioDelays.GetProcessDelayCount() > 0 && output != 0 &&
        output != ioDelays.GetOutputDelay().GetNumChannels())
    {
        ioDelays.GetOutputDelay().Init(inMaxFrames, output);
    }
}

void TrackProcessorChain::Process(AudioSubBuffer& ioSignal, AudioSubBuffer* ioPanOutput,
                                  unsigned int inNumFrames, TickTime inTime, bool inReverse,
                                  CompensatingDelayOwnerMixin& ioDelays)
{
    const bool withPanner = ioPanOutput != nullptr;
    const FrameRate& rate = mSettings.mSampleRate;
    // An interval of 0 would never finish a block; it evaluates every frame.
    const unsigned int interval = std::max(mSettings.mUpdateInterval, 1u);
    TickTime time = inTime;

    // 1.
    TickTime next = kTime_Max;
    if (inReverse || mSettings.mSmoothing)
    {
        // With next equal to the block's start, the comparison with the block's end below cannot
        // succeed, which forces the update blocks.
        next = time;
    }
    else
    {
        for (const InterfaceRef<ParameterOwnerMixin>& owner : mProcessorParameters)
        {
            if (owner)
            {
                next = std::min(next, owner->GetNextParameterChange(time));
            }
        }
        // Without a pan output the panner does not run, so its changes must not cut the block.
        if (withPanner && mPannerParameters)
        {
            next = std::min(next, mPannerParameters->GetNextParameterChange(time));
        }
    }

    // 2.
    TickTime blockEnd = time;
    blockEnd.AddFrames(inNumFrames, rate);
    // The comparison is strict. For 512 frames from p, a next change at p + 600 gives a single
    // piece, while one at exactly p + 512 already goes through the update blocks.
    if (next > blockEnd && !mSettings.mSmoothing)
    {
        UpdateParameters(time, withPanner);
        ProcessPiece(ioSignal, ioPanOutput, inNumFrames, ioDelays);
        // The values now date from this block's start, not from an update point, so the next
        // stepped block must evaluate at its first frame.
        mUpdatePhase = 0;
        return;
    }

    // 3.
    const long long step = mSettings.mUpdateStep == UpdateStep::kBackwardsInReverse && inReverse
                               ? -static_cast<long long>(interval)
                               : static_cast<long long>(interval);
    // A clone can bring a phase from a chain with a longer interval. Phase 300 with an interval of
    // 256 would make the unsigned interval - mUpdatePhase below wrap to a huge piece.
    if (mUpdatePhase >= interval)
    {
        mUpdatePhase = 0;
    }
    // Lines follow the frames' own times: a reverse render's run backwards,
    // also on a track whose stepped updates move forwards (the mix track's).
    // They take the block's first frame, the last of its time, at its own
    // time: one frame before the block's end (a reverse processing time that
    // counts back from the block's end less the phase lies phase frames on).
    const bool linesBack = mSettings.mSmoothing && inReverse;
    TickTime origin = inTime;
    if (linesBack)
    {
        // The cast comes before the subtraction so that phase 0 gives -1 instead of wrapping. With
        // a backwards step and phase 100, inTime lies 100 frames before the block's end and the
        // first frame 99 after inTime; otherwise 512 frames put it at inTime + 511.
        origin = step < 0 ? FramesOn(inTime, static_cast<long long>(mUpdatePhase) - 1)
                          : FramesOn(inTime, static_cast<long long>(inNumFrames) - 1);
    }
    const long long lineStep =
        linesBack ? -static_cast<long long>(interval) : static_cast<long long>(interval);
    // At phase 0 the loop below starts new lines anyway; only an unfinished interval can hold
    // lines that belong to another place.
    if (mSettings.mSmoothing && mUpdatePhase != 0)
    {
        // A difference of less than one frame counts as following on, which leaves room for tick
        // rounding in the caller's times.
        const int64_t gap = (origin - mNextOrigin).GetTicks();
        if (!mHasNextOrigin || gap >= mFrameSpan || gap <= -mFrameSpan)
        {
            // Only the unfinished part is drawn: with an interval of 256 and phase 100 the new
            // lines span 156 frames, or -156 backwards.
            const auto rest = static_cast<long long>(interval - mUpdatePhase);
            UpdateParameterRamps(origin, linesBack ? -rest : rest, withPanner);
        }
    }
    if (mSettings.mSmoothing)
    {
        const auto frames = static_cast<long long>(inNumFrames);
        mNextOrigin = FramesOn(origin, linesBack ? -frames : frames);
        mHasNextOrigin = true;
    }
    unsigned int left = inNumFrames;
    // With an interval of 256, phase 100 and 512 frames, the pieces are 156, 256 and 100 frames;
    // only the last two start with an evaluation, and phase 100 is left for the next render.
    while (left > 0)
    {
        if (mUpdatePhase == 0)
        {
            if (mSettings.mSmoothing)
            {
                // The update point's own time: the block's first frame lies
                // at origin, each further frame one step on.
                const long long done = static_cast<long long>(inNumFrames - left);
                UpdateParameterRamps(FramesOn(origin, linesBack ? -done : done), lineStep, withPanner);
            }
            else
            {
                UpdateParameters(time, withPanner);
                // From phase 0, 600 frames with an interval of 256 take values at p, p + 256 and p
                // + 512, or at p, p - 256 and p - 512 with a backwards step.
                time.AddFrames(step, rate);
            }
        }
        const unsigned int frames = std::min(interval - mUpdatePhase, left);
        ProcessPiece(ioSignal, ioPanOutput, frames, ioDelays);
        mUpdatePhase += frames;
        // Testing for equality is enough, as a piece is at most interval - mUpdatePhase frames
        // long.
        if (mUpdatePhase == interval)
        {
            mUpdatePhase = 0;
        }
        left -= frames;
        if (left > 0)
        {
            ioSignal.ShiftOffset(frames);
            if (withPanner)
            {
                ioPanOutput->ShiftOffset(frames);
            }
        }
    }
}

void TrackProcessorChain::UpdateParameters(const TickTime& inTime, bool inWithPanner) const
{
    for (const InterfaceRef<ParameterOwnerMixin>& owner : mProcessorParameters)
    {
        if (owner)
        {
            owner->UpdateParameters(inTime);
        }
    }
    if (inWithPanner && mPannerParameters)
    {
        mPannerParameters->UpdateParameters(inTime);
    }
}

void TrackProcessorChain::UpdateParameterRamps(const TickTime& inTime, long long inFrames,
                                               bool inWithPanner) const
{
    for (const InterfaceRef<ParameterOwnerMixin>& owner : mProcessorParameters)
    {
        if (owner)
        {
            owner->UpdateParameterRamps(inTime, inFrames, mSettings.mSampleRate);
        }
    }
    if (inWithPanner && mPannerParameters)
    {
        mPannerParameters->UpdateParameterRamps(inTime, inFrames, mSettings.mSampleRate);
    }
}

void TrackProcessorChain::ProcessPiece(AudioSubBuffer& ioSignal, AudioSubBuffer* ioPanOutput,
                                       unsigned int inNumFrames, CompensatingDelayOwnerMixin& ioDelays) const
{
    ioSignal.SetNumFrames(inNumFrames);
    if (ioPanOutput != nullptr)
    {
        ioPanOutput->SetNumFrames(inNumFrames);
        // A false return has changed nothing, so the same piece can still go through the
        // processors below.
        if (mBalance != nullptr && ProcessPlainPiece(ioSignal, *ioPanOutput, inNumFrames, ioDelays))
        {
            if (mSettings.mSilentFlag == SilentFlag::kClear)
            {
                ioSignal.ClearSilent();
            }
            return;
        }
    }
    // The last delay is the output's, never a send's.
    const std::size_t sendDelays =
        ioDelays.GetProcessDelayCount() > 0 ? ioDelays.GetProcessDelayCount() - 1 : 0;
    for (std::size_t i = 0; i < mProcessors.size(); ++i)
    {
        const unsigned int send = mSendIndices[i];
        // Delays are looked up by send number, not by place in the list: in fader, send, send the
        // last has index 2 but delay 1. A send without a delay of its own reads the signal
        // directly.
        if (send != kNotASend && send < sendDelays && ioDelays.GetProcessDelay(send).HasDelay())
        {
            // Only this send sees the delayed copy; the processors after it go on with ioSignal.
            mProcessors[i]->Process(*ioDelays.GetProcessDelay(send).Process(ioSignal));
        }
        else
        {
            mProcessors[i]->Process(ioSignal);
        }
    }
    if (ioPanOutput != nullptr)
    {
        mPanProcessor->Process(ioSignal, *ioPanOutput);
    }
    // Done after the processors, so the first of them still meets the flag the signal arrived
    // with.
    if (mSettings.mSilentFlag == SilentFlag::kClear)
    {
        ioSignal.ClearSilent();
    }
}

bool TrackProcessorChain::ProcessPlainPiece(AudioSubBuffer& ioSignal, AudioSubBuffer& ioPanOutput,
                                            unsigned int inNumFrames,
                                            CompensatingDelayOwnerMixin& ioDelays) const
{
    // What the balance panner's own checks ask, and a signal to work on.
    if (ioSignal.IsSilent() || ioSignal.GetNumChannels() != 2 || ioPanOutput.GetNumChannels() < 2 ||
        inNumFrames == 0 || inNumFrames > ioPanOutput.GetMaxFrames() || !mBalance->IsPlainFor(inNumFrames))
    {
        return false;
    }
    // Stays 1 for a chain without a fader.
    float gain = 1.0f;
    if (mFader != nullptr && !mFader->GetPlainGain(inNumFrames, gain))
    {
        return false;
    }
    const std::size_t sendDelays =
        ioDelays.GetProcessDelayCount() > 0 ? ioDelays.GetProcessDelayCount() - 1 : 0;
    float levels[kMaxPlainSends];
    for (std::size_t k = 0; k < mSends.size(); ++k)
    {
        // An active delay rules the one pass out, because all sends in it read the same undelayed
        // samples.
        if ((k < sendDelays && ioDelays.GetProcessDelay(k).HasDelay()) ||
            !mSends[k]->GetPlainLevel(inNumFrames, 2, levels[k]))
        {
            return false;
        }
    }

    // Every one applies a plain factor: the bookkeeping each would do, then
    // the one pass.
    if (mFader != nullptr)
    {
        // From here on there is no way back: returning false after this would have the processors
        // handle the same piece a second time.
        mFader->TakePlainPiece(inNumFrames);
    }
    AudioBuffer* regions[kMaxPlainSends];
    for (std::size_t k = 0; k < mSends.size(); ++k)
    {
        regions[k] = &mSends[k]->TakePlainPiece(inNumFrames);
    }
    float panGains[2];
    bool passed[2];
    mBalance->TakePlainGains(inNumFrames, panGains, passed);
    // A gain of exactly 1 leaves the signal as it is, as the fader does.
    const bool scaled = mFader != nullptr && gain != 1.0f;
    for (unsigned int c = 0; c < 2; ++c)
    {
        float* sends[kMaxPlainSends];
        for (std::size_t k = 0; k < mSends.size(); ++k)
        {
            sends[k] = regions[k]->GetChannel(c);
        }
        // A null gain stands for no multiplication: the signal is left as it is, or the side is
        // copied to the pan output.
        PlainPieceChannel(ioSignal.GetChannel(c), scaled ? &gain : nullptr, sends, levels, mSends.size(),
                          ioPanOutput.GetChannel(c), passed[c] ? nullptr : &panGains[c], inNumFrames);
    }
    for (AudioSendRenderer* send : mSends)
    {
        // Ended only once both channels have been written into the regions.
        send->EndPlainPiece(inNumFrames);
    }
    ioPanOutput.ClearSilent();
    return true;
}

} // namespace VL::Detail
