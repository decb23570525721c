#pragma once

#include <cstdint>

#include "AudioRender/IAudioGenerator.h"
#include "Host/Support/HostError.h"
#include "Kit/MemoryAudioSource.h"

namespace VL::Host
{

// Renders inGenerator into memory: inFrames frames of inChannels at
// inSampleRate from frame inFirstFrame, after a preroll, in blocks of at most
// inBlockFrames. For a graph that plays from memory what the engine renders
// offline only. Allocates; not on a render thread. Errors: what the render
// threw, as its text (no place).
Outcome<Kit::PlanarAudio> RenderAhead(const InterfaceRef<IAudioGenerator>& inGenerator,
                                      unsigned int inChannels, int64_t inFirstFrame, int64_t inFrames,
                                      unsigned int inBlockFrames, const FrameRate& inSampleRate);

} // namespace VL::Host
