#pragma once

#include <vector>

#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "Kit/AutomationParameter.h"

namespace VL::Host
{

// The parameters a filter renderer hands an effect, in the effect's own
// order (after the bypass switch the renderer takes first).
using EffectParameters = std::vector<InterfaceRef<IRenderableAudioComponentParam>>;

// Parameters 0 .. inCount - 1 of inEffect, each a constant at the value the
// effect has now: an effect whose settings no automation moves.
inline EffectParameters ConstantParameters(IAudioFilter& inEffect, unsigned int inCount)
{
    EffectParameters parameters;
    for (unsigned int p = 0; p < inCount; ++p)
    {
        parameters.emplace_back(Kit::AutomationParameter::MakeConstant(inEffect.GetParameter(p)).Get());
    }
    return parameters;
}

} // namespace VL::Host
