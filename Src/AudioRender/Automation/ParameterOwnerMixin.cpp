#include "AudioRender/Automation/ParameterOwnerMixin.h"

#include <algorithm>

#include "AudioRender/AudioFilterControl.h"
#include "AudioRender/Context/AudioRenderContext.h"
#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"

namespace VL
{

namespace
{

// Every cache starts empty of times, so the first evaluation consults the
// parameter's full keyframe list.
constexpr unsigned int kCacheResetCount = 3;
// Lines are indexed by frame in single precision, exact below 2^24.
constexpr unsigned long long kMaxIntervalFrames = 1ull << 24;
// Bends closer together than a frame are passed over in a bounded walk.
constexpr int kMaxBendsPerFrame = 64;
// How many intervals past the current one a parameter is asked for its next
// bend: an answer serves until then (or until the bend), and an edit of a
// host's own parameter is seen within that many intervals.
constexpr unsigned int kBendLookAhead = 8;

// A handful of values: a loop, not a library call.
void CopyValues(const std::vector<float>& inFrom, std::vector<float>& outTo) noexcept
{
    for (std::size_t i = 0; i < inFrom.size(); ++i)
    {
        outTo[i] = inFrom[i];
    }
}

InterfaceRef<IRenderableAudioComponentParam> CloneOf(IRenderableAudioComponentParam& inParam,
                                                     bool inForNewProcessor)
{
    InterfaceRef<IRenderableAudioComponentParam> clone;
    inParam.Clone(clone, inForNewProcessor);
    if (!clone)
    {
        throw NullInterfaceException("IRenderableAudioComponentParam",
                                     "a parameter's Clone (it made no copy)");
    }
    return clone;
}

} // namespace

ParameterOwnerMixin::~ParameterOwnerMixin()
{
    // An empty list keeps nothing, so every parameter still held is detached.
    ReplaceParameters(ParamList());
}

void ParameterOwnerMixin::ReplaceParameters(ParamList inParams)
{
    // A parameter is told once, before this owner lets go of it; one the new
    // list keeps stays attached.
    mCaches.clear();
    for (const InterfaceRef<IRenderableAudioComponentParam>& param : mParams)
    {
        // With A and B held and a new list of B and C, only A is detached.
        if (param && std::find(inParams.begin(), inParams.end(), param) == inParams.end())
        {
            param->Detach();
        }
    }
    // Assigned last, because the old list's references are still needed in the loop above.
    mParams = std::move(inParams);
}

int ParameterOwnerMixin::Init(const ParamList& inParams, const FrameRate& inSampleRate, int inBoolParamIndex,
                              bool inPrepareFlag, InterfaceRef<IAudioRenderContext> inContext,
                              bool inAllowParamCloning)
{
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context)
    {
        throw NullInterfaceException("AudioRenderContext",
                                     "a processor's parameters (the context is empty or "
                                     "not the library's render context)");
    }

    const bool followHost =
        (context->GetIsRealtime() && context->GetIteration() == 0) || !inAllowParamCloning;
    ParamList params;
    if (followHost)
    {
        params = inParams;
    }
    else
    {
        params.reserve(inParams.size());
        for (const InterfaceRef<IRenderableAudioComponentParam>& param : inParams)
        {
            const InterfaceRef<QelUnknown> key(param);
            InterfaceRef<IRenderableAudioComponentParam> copy(context->FindParameter(key));
            if (!copy)
            {
                copy = CloneOf(*param, true);
                context->RegisterParameter(key, InterfaceRef<QelUnknown>(copy));
            }
            params.push_back(std::move(copy));
        }
    }
    ReplaceParameters(std::move(params));

    const unsigned int updateInterval = context->GetUpdateInterval();
    for (const InterfaceRef<IRenderableAudioComponentParam>& param : mParams)
    {
        param->Prepare(updateInterval, inSampleRate, inPrepareFlag);
    }

    mBoolParamIndex = inBoolParamIndex;
    MakeValuesAndCaches();
    return kResultSuccess;
}

void ParameterOwnerMixin::CopyFrom(const ParameterOwnerMixin& inOther, bool inCloneParams,
                                   const FrameRate& inSampleRate, unsigned int inUpdateInterval)
{
    if (inCloneParams)
    {
        ParamList params;
        params.reserve(inOther.mParams.size());
        for (const InterfaceRef<IRenderableAudioComponentParam>& param : inOther.mParams)
        {
            InterfaceRef<IRenderableAudioComponentParam> copy = CloneOf(*param, false);
            copy->Prepare(inUpdateInterval, inSampleRate, false);
            params.push_back(std::move(copy));
        }
        ReplaceParameters(std::move(params));
    }
    else
    {
        ReplaceParameters(inOther.mParams);
    }
    mBoolParamIndex = inOther.mBoolParamIndex;
    mSmoothing = inOther.mSmoothing;
    MakeValuesAndCaches();
}

void ParameterOwnerMixin::MakeValuesAndCaches()
{
    mBoolValue = false;
    mValues.assign(mParams.size(), 0.0f);
    mCaches.clear();
    mCaches.reserve(mParams.size());
    for (std::size_t i = 0; i < mParams.size(); ++i)
    {
        std::unique_ptr<Ferro::KeyframeCacheBase> cache;
        if (IsSwitch(i))
        {
            cache = std::make_unique<Ferro::KeyframeCache<Ferro::Keyframe<bool>>>();
        }
        else
        {
            cache = std::make_unique<Ferro::KeyframeCache<Ferro::Keyframe<float>>>();
        }
        cache->Reset(kCacheResetCount);
        mCaches.push_back(std::move(cache));
    }
    // The curves are found now, so that rendering queries nothing.
    mCurves.clear();
    for (std::size_t i = 0; i < mParams.size(); ++i)
    {
        mCurves.push_back(IsSwitch(i) ? InterfaceRef<IParameterCurve>()
                                      : InterfaceRef<IParameterCurve>(mParams[i]));
    }
    mEndValues.assign(mParams.size(), 0.0f);
    mBends.assign(mParams.size(), BendCache());
    mHasInterval = false;
    mEndValid = false;
    mSegmentPosition = 0;
}

void ParameterOwnerMixin::GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    for (const InterfaceRef<IRenderableAudioComponentParam>& param : mParams)
    {
        if (param->IsLive())
        {
            ioParams.insert(param);
        }
    }
}

void ParameterOwnerMixin::UpdateParameters(const TickTime& inTime)
{
    for (std::size_t i = 0; i < mParams.size(); ++i)
    {
        if (IsSwitch(i))
        {
            Ferro::Keyframe<bool> value;
            mParams[i]->Evaluate(inTime, mCaches[i].get(), &value);
            mBoolValue = value.mValue;
        }
        else
        {
            Ferro::Keyframe<float> value;
            mParams[i]->Evaluate(inTime, mCaches[i].get(), &value);
            mValues[i] = value.mValue;
        }
    }
    if (mSmoothing)
    {
        CopyValues(mValues, mEndValues);
        mEndTime = inTime;
        mEndValid = true;
        mHasInterval = false;
    }
}

void ParameterOwnerMixin::EvaluateFloats(const TickTime& inTime, std::vector<float>& outValues)
{
    for (std::size_t i = 0; i < mParams.size(); ++i)
    {
        if (!IsSwitch(i))
        {
            Ferro::Keyframe<float> value;
            mParams[i]->Evaluate(inTime, mCaches[i].get(), &value);
            outValues[i] = value.mValue;
        }
    }
}

void ParameterOwnerMixin::UpdateParameterRamps(const TickTime& inTime, long long inFrames,
                                               const FrameRate& inRate)
{
    const unsigned long long frames = inFrames < 0 ? 0ull - static_cast<unsigned long long>(inFrames)
                                                   : static_cast<unsigned long long>(inFrames);
    if (!mSmoothing || frames == 0 || frames > kMaxIntervalFrames)
    {
        UpdateParameters(inTime);
        return;
    }
    if (mBoolParamIndex >= 0 && static_cast<uint64_t>(mBoolParamIndex) < mParams.size())
    {
        const auto index = static_cast<std::size_t>(mBoolParamIndex);
        Ferro::Keyframe<bool> value;
        mParams[index]->Evaluate(inTime, mCaches[index].get(), &value);
        mBoolValue = value.mValue;
    }
    // Frames of a whole number of ticks each are placed by one product.
    if (!mRateKnown || !(inRate == mIntervalRate))
    {
        mIntervalRate = inRate;
        mRateKnown = true;
        const int64_t frameTicks = TickTime(1, inRate).GetTicks();
        mFrameTicks = TickTime(1 << 20, inRate).GetTicks() == frameTicks * (1 << 20) ? frameTicks : 0;
    }
    mIntervalStart = inTime;
    mIntervalEnd = inTime;
    if (mFrameTicks != 0)
    {
        mIntervalEnd += TickTime::FromTicks(inFrames * mFrameTicks);
    }
    else
    {
        mIntervalEnd.AddFrames(inFrames, inRate);
    }
    mBackwards = inFrames < 0;
    mIntervalFrames = static_cast<unsigned int>(frames);
    mHasInterval = true;
    StartSegment(0);
}

TickTime ParameterOwnerMixin::IntervalTime(unsigned int inFrame) const
{
    if (inFrame >= mIntervalFrames)
    {
        return mIntervalEnd;
    }
    const auto frames = mBackwards ? -static_cast<long long>(inFrame) : static_cast<long long>(inFrame);
    if (mFrameTicks != 0)
    {
        return mIntervalStart + TickTime::FromTicks(frames * mFrameTicks);
    }
    TickTime time = mIntervalStart;
    time.AddFrames(frames, mIntervalRate);
    return time;
}

bool ParameterOwnerMixin::NextBend(std::size_t inIndex, const TickTime& inFrom, TickTime& outBend)
{
    const auto before = [this](const TickTime& inFirst, const TickTime& inSecond)
    { return mBackwards ? inSecond < inFirst : inFirst < inSecond; };
    BendCache& cache = mBends[inIndex];
    // An answer holds from where it was asked up to the bend it found, or,
    // when it found none, up to as far as it looked. A bend on the interval's
    // end counts (FindSegmentEnd), and the curve looks only strictly before
    // where it was told to stop: an empty answer that reached just to the end
    // says nothing about a bend there, which a render started elsewhere, asking
    // at other points, would find.
    if (cache.mValid && cache.mBackwards == mBackwards && !before(inFrom, cache.mFrom))
    {
        if (cache.mFound && before(inFrom, cache.mBend))
        {
            outBend = cache.mBend;
            return true;
        }
        if (!cache.mFound && before(mIntervalEnd, cache.mReach))
        {
            return false;
        }
    }
    TickTime reach = mIntervalEnd;
    const auto ahead = static_cast<long long>(kBendLookAhead) * mIntervalFrames;
    reach.AddFrames(mBackwards ? -ahead : ahead, mIntervalRate);
    cache.mValid = true;
    cache.mBackwards = mBackwards;
    cache.mFrom = inFrom;
    cache.mReach = reach;
    cache.mFound = mCurves[inIndex]->GetNextBend(cache.mBend, inFrom, reach, mCaches[inIndex].get());
    outBend = cache.mBend;
    return cache.mFound;
}

unsigned int ParameterOwnerMixin::FindSegmentEnd(unsigned int inFrom, bool& outStraight)
{
    // A bend is reached at the first frame at or past it. A held value takes
    // its keyframe's value at the keyframe's time, so walking backwards the
    // frame at a bend still belongs to the segment before it, and a bend at
    // the segment's first frame splits it after that frame; a bend at the
    // interval's end belongs to the next interval. Bends that fall before the
    // segment's next frame are passed over.
    unsigned int end = mIntervalFrames;
    outStraight = true;
    TickTime from = IntervalTime(inFrom);
    if (mBackwards)
    {
        from += TickTime::FromTicks(1);
    }
    for (std::size_t i = 0; i < mCurves.size(); ++i)
    {
        if (!mCurves[i])
        {
            continue;
        }
        TickTime search = from;
        for (int tries = 0; tries < kMaxBendsPerFrame; ++tries)
        {
            TickTime bend;
            if (!NextBend(i, search, bend) || (mBackwards ? bend <= mIntervalEnd : bend > mIntervalEnd))
            {
                break;
            }
            const TickTime distance = mBackwards ? mIntervalStart - bend : bend - mIntervalStart;
            int64_t frame = std::max<int64_t>(distance.ToFrame64(mIntervalRate), 0);
            const TickTime at =
                IntervalTime(static_cast<unsigned int>(std::min<int64_t>(frame, mIntervalFrames)));
            if (mBackwards ? at >= bend : at < bend)
            {
                ++frame;
            }
            if (frame > static_cast<int64_t>(inFrom))
            {
                // The curve bends at or before the frame after the segment:
                // its line is drawn to the segment's last frame.
                outStraight = false;
                end = std::min(end, static_cast<unsigned int>(std::min<int64_t>(frame, mIntervalFrames)));
                break;
            }
            if (bend == search)
            {
                break;
            }
            search = bend;
        }
    }
    return end;
}

void ParameterOwnerMixin::StartSegment(unsigned int inFrom)
{
    // The line runs through the values at the segment's first frame and at
    // the frame after its last, which also starts the next segment, where the
    // curves run straight up to that frame; where one bends there or just
    // before (a value that jumps at a bend jumps between two segments), it
    // runs through the values at the segment's first and last frames.
    mSegmentStart = inFrom;
    bool straight = true;
    mSegmentEnd = FindSegmentEnd(inFrom, straight);
    const TickTime start = IntervalTime(inFrom);
    if (mEndValid && mEndTime == start)
    {
        CopyValues(mEndValues, mValues);
    }
    else
    {
        EvaluateFloats(start, mValues);
    }
    const TickTime end = IntervalTime(mSegmentEnd);
    if (straight)
    {
        EvaluateFloats(end, mEndValues);
        mEndTime = end;
        mEndValid = true;
        mSegmentSpan = mSegmentEnd - mSegmentStart;
    }
    else
    {
        EvaluateFloats(IntervalTime(mSegmentEnd - 1), mEndValues);
        mEndValid = false;
        mSegmentSpan = mSegmentEnd - mSegmentStart - 1;
    }
    mSegmentFlat = true;
    for (std::size_t i = 0; i < mValues.size(); ++i)
    {
        mSegmentFlat = mSegmentFlat && mValues[i] == mEndValues[i];
    }
    mSegmentPosition = 0;
}

void ParameterOwnerMixin::MoveOn()
{
    while (mHasInterval && mSegmentPosition >= mSegmentEnd - mSegmentStart)
    {
        if (mSegmentEnd >= mIntervalFrames)
        {
            // Past the interval's end the values hold.
            CopyValues(mEndValues, mValues);
            mHasInterval = false;
            mSegmentPosition = 0;
            return;
        }
        StartSegment(mSegmentEnd);
    }
}

TickTime ParameterOwnerMixin::GetNextParameterChange(const TickTime& inTime)
{
    TickTime next = kTime_Max;
    for (std::size_t i = 0; i < mParams.size(); ++i)
    {
        // Preset for each parameter, so one that leaves it untouched cannot lower the minimum.
        TickTime change = kTime_Max;
        mParams[i]->GetNextChange(change, inTime, mCaches[i].get());
        if (change < next)
        {
            next = change;
        }
    }
    return next;
}

void ParameterOwnerMixin::AttachFilterControls(InterfaceRef<IAudioFilter> inFilter)
{
    for (std::size_t i = 0; i < mParams.size(); ++i)
    {
        if (IsSwitch(i))
        {
            continue;
        }
        const bool afterSwitch = mBoolParamIndex >= 0 && static_cast<int64_t>(i) > mBoolParamIndex;
        // With the switch at 2, positions 0, 1 and 3 become effect parameters 0, 1 and 2. With no
        // switch, or one beyond the list, positions are used unchanged.
        const auto effectIndex = static_cast<unsigned int>(afterSwitch ? i - 1 : i);
        ObjectPtr<Ferro::ParamValueBase> control(new AudioFilterControl(inFilter, effectIndex));
        mParams[i]->AttachControl(control, true);
    }
}

} // namespace VL
