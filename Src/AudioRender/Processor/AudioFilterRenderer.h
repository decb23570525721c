#pragma once

// Runs a host effect in place, unless its automated bypass switch is on.
// Parameter 0 is the bypass switch; parameter i carries effect parameter
// i - 1. For an effect without state in an offline or nested context, the
// parameters are the context's frozen copies and their values are written
// into the effect after every update. A clone gets a clone of the effect, and
// its cloned parameters write into it through AudioFilterControl objects.

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL
{

class AudioFilterRenderer
    : public Detail::RefCountedObject<AudioFilterRenderer, IAudioProcessor, ParameterOwnerMixin>
{
public:
    static constexpr InterfaceID kIID{
        0x6D38EE67, 0x97A9, 0x4DB0, {0x8A, 0xC8, 0xB4, 0xFD, 0x8D, 0x87, 0xF6, 0xC7}};

    static constexpr int kBypassSwitch = 0;

    AudioFilterRenderer() = default;
    // Terminates the effect before releasing it.
    ~AudioFilterRenderer() override;

    // An empty inFilter raises NullInterfaceException.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioFilter> inFilter, const ParamList& inParams);

    // IAudioProcessor
    InterfaceRef<IAudioProcessor> Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                        unsigned int inUpdateInterval) override;
    bool IsStateful() override;
    void Process(AudioBuffer& ioBuffer) override;

    // ParameterOwnerMixin
    void UpdateParameters(const TickTime& inTime) override;

    bool GetPushParamsOnUpdate() const noexcept { return mPushParamsOnUpdate; }
    const InterfaceRef<IAudioFilter>& GetFilter() const noexcept { return mFilter; }

private:
    InterfaceRef<IAudioFilter> mFilter;
    bool mPushParamsOnUpdate = false;
};

} // namespace VL
