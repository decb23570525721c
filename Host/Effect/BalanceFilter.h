#pragma once

#include <atomic>

#include "AudioRender/IAudioFilter.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// A clip's pan, as an effect on its item: parameter 0 is the position, -1
// left, 0 centre, 1 right. On two channels the far side is lowered linearly
// (centre leaves both at unity); other layouts pass unchanged. Without state,
// so the engine may share and copy it freely.
class BalanceFilter : public Kit::RefCounted<BalanceFilter, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0x0F4D7A62, 0xB318, 0x4E5C, {0x91, 0xA7, 0x6C, 0x22, 0xE8, 0x4B, 0x35, 0xD0}};

    explicit BalanceFilter(float inPosition = 0.0f) : mPosition(inPosition) {}

    // IAudioFilter
    void SetParameter(unsigned int inIndex, float inValue) override;
    float GetParameter(unsigned int inIndex) override;
    Ferro::ParamQueryResult QueryParameter(unsigned int) override { return {}; }
    InterfaceRef<IAudioFilter> Clone() override;
    bool IsStateful() override { return false; }
    void Initialize(unsigned int, FrameRate) override {}
    void Process(AudioBuffer& ioBuffer) override;
    void Terminate() override {}

private:
    // Set from any thread, read once per block.
    std::atomic<float> mPosition;
};

} // namespace VL::Host
