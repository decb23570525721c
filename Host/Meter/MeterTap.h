#pragma once

#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IAudioMeterSetter.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// Hands every block to a meter setter from a track's effect chain. The
// engine's own meter runs only in realtime playback of the top-level
// sequence; an offline render meters its tracks through this tap instead,
// at the same place in the chain. The signal passes unchanged.
class MeterTap : public Kit::RefCounted<MeterTap, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0xD25E7F06, 0x93B1, 0x4A48, {0x87, 0xC2, 0x6B, 0x1F, 0xE0, 0x35, 0x5D, 0x71}};

    explicit MeterTap(InterfaceRef<IAudioMeterSetter> inMeter);

    // IAudioFilter
    void SetParameter(unsigned int, float) override {}
    float GetParameter(unsigned int) override { return 0.0f; }
    Ferro::ParamQueryResult QueryParameter(unsigned int) override { return {}; }
    // A clone meters nothing: it stands for another use of the sequence.
    InterfaceRef<IAudioFilter> Clone() override;
    // Stateful, so that the engine keeps this object and never replaces it.
    bool IsStateful() override { return true; }
    void Initialize(unsigned int inMaxFrames, FrameRate inSampleRate) override;
    void Process(AudioBuffer& ioBuffer) override;
    void Terminate() override;

private:
    InterfaceRef<IAudioMeterSetter> mMeter;
    bool mBegun = false;
};

} // namespace VL::Host
