#pragma once

#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "VorelTypes.h"

namespace VL
{

/// Makes time scalers. The library installs its own at Initialize; a host may
/// install another with SetAudioTimeScalerFactory.
class IAudioTimeScalerFactory : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x1D00E235, 0x8788, 0x4282, {0x89, 0xE3, 0x79, 0xAB, 0x9C, 0x2A, 0xE9, 0x0E}};

    /// A new time scaler that still needs Init; empty on failure.
    virtual InterfaceRef<IAudioTimeScaler> CreateAudioTimeScaler(RenderQuality inQuality) = 0;
};

/// The installed factory (empty if none). Takes no lock: the factory is
/// installed before rendering starts.
VOREL_API InterfaceRef<IAudioTimeScalerFactory> GetAudioTimeScalerFactory();

/// Installs inFactory and releases the previous one; an empty reference
/// uninstalls. Takes no lock; call it while nothing renders.
VOREL_API void SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory> inFactory);

} // namespace VL
