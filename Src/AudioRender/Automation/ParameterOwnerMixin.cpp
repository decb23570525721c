/*
 * Holds a processor's host parameters and steps their values at update points. Init and CopyFrom
 * both fill the list through ReplaceParameters and then size the values and caches to match it.
 * UpdateParameters and GetNextParameterChange walk the list and the caches by the same index, so
 * the two must stay the same length.
 */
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

// Clone answers through its out argument; an empty answer becomes an exception here, so callers
// can use the copy without a test.
InterfaceRef<IRenderableAudioComponentParam> CloneOf(IRenderableAudioComponentParam& inParam,
                                                     bool inForNewProcessor)
{
    InterfaceRef<IRenderableAudioComponentParam> clone;
    inParam.Clone(clone, inForNewProcessor);
    if (!clone)
    {
        throw NullInterfaceException();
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
        throw NullInterfaceException();
    }

    // A realtime context at iteration 0 takes the host's objects; at iteration 1 it takes copies,
    // unless cloning is not allowed.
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
                // Registered at once, so the same parameter met again, here or in another
                // processor of this context, finds this copy instead of making a second one.
                context->RegisterParameter(key, InterfaceRef<QelUnknown>(copy));
            }
            params.push_back(std::move(copy));
        }
    }
    // Swapped in only when the whole list is ready, so an exception while cloning leaves the old
    // parameters in place.
    ReplaceParameters(std::move(params));

    const unsigned int updateInterval = context->GetUpdateInterval();
    for (const InterfaceRef<IRenderableAudioComponentParam>& param : mParams)
    {
        param->Prepare(updateInterval, inSampleRate, inPrepareFlag);
    }

    // Must be set before MakeValuesAndCaches, which picks each cache's type by it.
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
            // These copies bypass the context's registry, so each cloning CopyFrom makes its own
            // set.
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
    MakeValuesAndCaches();
}

// Cache i has to match the keyframe type UpdateParameters passes for parameter i: bool at the
// switch position, float elsewhere. Until the next update the values read 0 and false.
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
            // The slot at the switch position is never written and stays 0, which keeps value
            // indexes equal to parameter indexes.
            mValues[i] = value.mValue;
        }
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
