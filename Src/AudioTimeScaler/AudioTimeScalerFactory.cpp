#include "AudioTimeScaler/AudioTimeScalerFactory.h"

#include "AudioTimeScaler/AudioTimeScaler.h"

namespace VL
{

namespace
{
// The installed factory, empty at load and released at unload. Plain: the
// host installs it while nothing renders.
InterfaceRef<IAudioTimeScalerFactory>& InstalledFactory()
{
    static InterfaceRef<IAudioTimeScalerFactory> installed;
    return installed;
}
} // namespace

InterfaceRef<IAudioTimeScaler> AudioTimeScalerFactory::CreateAudioTimeScaler(RenderQuality)
{
    InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
    return InterfaceRef<IAudioTimeScaler>(scaler);
}

InterfaceRef<IAudioTimeScalerFactory> GetAudioTimeScalerFactory()
{
    return InstalledFactory();
}

void SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory> inFactory)
{
    // The previous factory is released when the moved-from value goes.
    InterfaceRef<IAudioTimeScalerFactory> previous = std::move(InstalledFactory());
    InstalledFactory() = std::move(inFactory);
}

} // namespace VL
