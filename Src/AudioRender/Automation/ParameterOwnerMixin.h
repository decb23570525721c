#pragma once

// Base of every automated processor (fader, filter, send, panners).
//
// Holds the processor's host parameters, one keyframe cache per parameter and
// the current value of each. Values are stepped: the owning track calls
// UpdateParameters at update points, and the processor applies the values it
// holds for the whole update block; interpolation between keyframes is the
// host parameter's business.
//
// Parameters in a realtime top-level context are the host's own objects, so
// edits are heard at once. Everywhere else (offline, nested, or when the owner
// allows it) the context's registry hands out one frozen copy per host
// parameter, shared by every processor of that context.
//
// Use from a concrete class (one line answers ILiveAudioParameterOwner and
// this class's identifier at this sub-object):
//
//   class AudioFaderRenderer
//       : public Detail::RefCountedObject<AudioFaderRenderer, IAudioProcessor, ParameterOwnerMixin>
//
// Threads: UpdateParameters and the getters run on the graph's render thread
// and allocate nothing; GetLiveParameters is called by the host outside
// rendering.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "Ferro/KeyframeCacheBase.h"
#include "ObjectModel.h"

namespace VL
{

class ParameterOwnerMixin : public ILiveAudioParameterOwner
{
public:
    static constexpr InterfaceID kIID{
        0x7667D6D4, 0x9C50, 0x47E2, {0x83, 0x3F, 0x25, 0xAA, 0xEC, 0x15, 0x45, 0x77}};
    using AnsweredIDs = Detail::AnswerIDs<ILiveAudioParameterOwner, ParameterOwnerMixin>;
    using ParamList = std::vector<InterfaceRef<IRenderableAudioComponentParam>>;

    ParameterOwnerMixin(const ParameterOwnerMixin&) = delete;
    ParameterOwnerMixin& operator=(const ParameterOwnerMixin&) = delete;

    // Takes the parameters (or the context's shared copies of them), prepares
    // each and makes the caches. Called again, it detaches and releases the
    // parameters it held that the new list does not keep. inBoolParamIndex is the position of the one
    // switch parameter (none when outside the list). A context that is not
    // the library's, or an empty parameter, raises NullInterfaceException.
    int Init(const ParamList& inParams, const FrameRate& inSampleRate, int inBoolParamIndex,
             bool inPrepareFlag, InterfaceRef<IAudioRenderContext> inContext, bool inAllowParamCloning);

    // For the owners' Clone: with inCloneParams every parameter is cloned and
    // prepared, otherwise the parameter objects are shared. Values start at 0
    // and the caches anew.
    void CopyFrom(const ParameterOwnerMixin& inOther, bool inCloneParams, const FrameRate& inSampleRate,
                  unsigned int inUpdateInterval);

    // ILiveAudioParameterOwner: inserts the parameters that report themselves
    // live.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // Evaluates every parameter at inTime. Overrides call the base first.
    virtual void UpdateParameters(const TickTime& inTime);

    // The earliest next change of any parameter after inTime; kTime_Max when
    // none changes again.
    TickTime GetNextParameterChange(const TickTime& inTime);

    bool GetBoolValue() const noexcept { return mBoolValue; }
    float GetValue(std::size_t inIndex) const { return mValues[inIndex]; }
    std::size_t GetValueCount() const noexcept { return mValues.size(); }
    const ParamList& GetParameters() const noexcept { return mParams; }

    // Gives every effect parameter an AudioFilterControl on inFilter, so that
    // the parameter writes into that effect. Effect parameter numbers skip the
    // switch position.
    void AttachFilterControls(InterfaceRef<IAudioFilter> inFilter);

protected:
    ParameterOwnerMixin() = default;
    // Deletes the caches, detaches every parameter, then releases them.
    ~ParameterOwnerMixin() override;

private:
    bool IsSwitch(std::size_t inIndex) const noexcept
    {
        return mBoolParamIndex >= 0 && static_cast<uint64_t>(mBoolParamIndex) == inIndex;
    }
    void MakeValuesAndCaches();
    // Drops the caches, detaches each held parameter inParams lacks, then
    // holds inParams.
    void ReplaceParameters(ParamList inParams);

    ParamList mParams;
    int64_t mBoolParamIndex = -1;
    bool mBoolValue = false;
    std::vector<float> mValues;
    std::vector<std::unique_ptr<Ferro::KeyframeCacheBase>> mCaches;
};

} // namespace VL
