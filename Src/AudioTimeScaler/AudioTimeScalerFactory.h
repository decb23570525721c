#pragma once

#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "ObjectModel.h"

namespace VL
{

// The library's time-scaler factory: every quality gets an AudioTimeScaler.
// It answers its interface and QelUnknown only; its interface's identifier
// stands in for a class identifier of its own.
class AudioTimeScalerFactory
    : public Detail::RefCountedObject<AudioTimeScalerFactory, IAudioTimeScalerFactory>
{
public:
    static constexpr InterfaceID kIID = IAudioTimeScalerFactory::kIID;

    InterfaceRef<IAudioTimeScaler> CreateAudioTimeScaler(RenderQuality inQuality) override;
};

} // namespace VL
