#include "VorelFactory.h"

#include "AudioRender/Context/SilentRenderer.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Context/VorelFactorySilent";
} // namespace

namespace VL::VorelFactory
{

int CreateSilentRenderer(AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    InterfaceRef<IAudioGenerator> instance = SilentRenderer::Acquire(inChannelType);
    if (!instance)
    {
        return kResultNotSupported;
    }
    *outGenerator = std::move(instance);
    return kResultSuccess;
}

} // namespace VL::VorelFactory
