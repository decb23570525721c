/*
 * Turns a project's automation into an engine parameter, constant or keyframed, and passes that
 * parameter on as the interface the engine's components take.
 */
#pragma once

#include "AudioRender/IRenderableAudioComponentParam.h"
#include "Host/Project/Project.h"
#include "Kit/AutomationParameter.h"

namespace VL::Host
{

// A project's value over time as the engine's parameter.
inline InterfaceRef<Kit::AutomationParameter> MakeParameter(const Automation& inAutomation)
{
    // Only one of mConstant and mKeyframes is read, whichever IsConstant() selects.
    return inAutomation.IsConstant() ? Kit::AutomationParameter::MakeConstant(inAutomation.mConstant)
                                     : Kit::AutomationParameter::MakeKeyframed(inAutomation.mKeyframes);
}

inline InterfaceRef<IRenderableAudioComponentParam>
AsParam(const InterfaceRef<Kit::AutomationParameter>& inParameter)
{
    return InterfaceRef<IRenderableAudioComponentParam>(inParameter.Get());
}

} // namespace VL::Host
