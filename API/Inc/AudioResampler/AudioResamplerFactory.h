#pragma once

#include "AudioResampler/IAudioResampler.h"
#include "AudioResampler/IAudioResamplerSpecialized.h"
#include "VorelTypes.h"

namespace VL::AudioResamplerFactory
{

/// Quality 1: linear; 2 or 3: cubic; 4 or 5: windowed sinc; otherwise empty.
/// The resampler still needs Init.
VOREL_API InterfaceRef<IAudioResampler> CreateAudioResampler(RenderQuality inQuality);

/// True when source / destination (in double) is exactly 2/3 or 1/2.
VOREL_API bool IsSpecializedResamplerAvailable(const FrameRate& inSourceRate,
                                               const FrameRate& inDestinationRate);

/// The exact converter for a 2:3 or 1:2 rate pair, ready for use (Reset(0)
/// done); empty for any other pair.
VOREL_API InterfaceRef<IAudioResamplerSpecialized>
CreateSpecializedResampler(const FrameRate& inSourceRate, const FrameRate& inDestinationRate,
                           unsigned int inNumChannels);

} // namespace VL::AudioResamplerFactory
