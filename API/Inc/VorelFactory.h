#pragma once

// The renderer factory. Each function returns a result code and delivers the
// new object through its last parameter: only on success is the object
// stored there (releasing what it held); on failure it is left as it was.

#include "AudioRender/IAudioGenerator.h"
#include "VorelTypes.h"

namespace VL::VorelFactory
{

// The process-wide silent renderer of a layout: mono, stereo or 5.1.
// Other layouts give kResultNotSupported. Needs no render context.
VOREL_API int CreateSilentRenderer(AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator);

} // namespace VL::VorelFactory
