/*
 * Hands out a silent generator for a channel layout, writing the caller's reference only on
 * success.
 */
#include "VorelFactory.h"

#include "AudioRender/Context/SilentRenderer.h"
#include "Contract.h"

namespace VL::VorelFactory
{

int CreateSilentRenderer(AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, "Src/AudioRender/Context/VorelFactorySilent", __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    InterfaceRef<IAudioGenerator> instance = SilentRenderer::Acquire(inChannelType);
    // An empty result leaves *outGenerator as it was and shares its code with the null-argument
    // case.
    if (!instance)
    {
        return kResultNotSupported;
    }
    *outGenerator = std::move(instance);
    return kResultSuccess;
}

} // namespace VL::VorelFactory
