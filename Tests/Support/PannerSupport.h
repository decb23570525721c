#pragma once

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL::Test
{

using ParamList = ParameterOwnerMixin::ParamList;
using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

// A panner of inType made through the factory for inContext at 48 kHz. A
// failure fails the running test and gives null.
InterfaceRef<IAudioPanProcessor> MakePanner(const TestRenderContext& inContext, PanProcessorType inType,
                                            const ParamList& inParams = {});

// Every channel of ioBuffer holds inValue over its current length; the buffer
// is then flagged not silent.
void FillConstant(AudioBuffer& ioBuffer, float inValue);

} // namespace VL::Test
