#include "VorelFactory.h"

#include "AudioRender/Context/SilentRenderer.h"

namespace VL::VorelFactory
{

int CreateSilentRenderer(AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator)
{
    InterfaceRef<IAudioGenerator> instance = SilentRenderer::Acquire(inChannelType);
    if (!instance)
    {
        return kResultNotSupported;
    }
    if (outGenerator != nullptr)
    {
        *outGenerator = std::move(instance);
    }
    return kResultSuccess;
}

} // namespace VL::VorelFactory
