/*
 * Chooses a resampler either by render quality or, for two exact rate ratios, by the rates
 * themselves. The general resamplers are returned as constructed, and the sinc one needs its Init
 * before use; the specialized ones are already set up for their channel count.
 */
#include "AudioResampler/AudioResamplerFactory.h"

#include "AudioResampler/AudioResampler1to2Specialized.h"
#include "AudioResampler/AudioResampler2to3Specialized.h"
#include "AudioResampler/AudioResamplerCubic.h"
#include "AudioResampler/AudioResamplerLinear.h"
#include "AudioResampler/AudioResamplerSinc.h"

namespace VL::AudioResamplerFactory
{

namespace
{
// The doubles nearest 2/3 and 1/2: only these quotients are exact.
constexpr double kTwoThirds = 0.6666666666666666;
constexpr double kOneHalf = 0.5;

template <class Class>
InterfaceRef<IAudioResampler> Make()
{
    InterfaceRef<Class> object(new Class());
    return InterfaceRef<IAudioResampler>(object);
}

template <class Class>
InterfaceRef<IAudioResamplerSpecialized> MakeSpecialized(unsigned int inNumChannels)
{
    InterfaceRef<Class> object(new Class());
    object->Setup(inNumChannels);
    return InterfaceRef<IAudioResamplerSpecialized>(object);
}
} // namespace

// Qualities outside 1 to 5 give an empty reference, which the caller has to check for.
InterfaceRef<IAudioResampler> CreateAudioResampler(RenderQuality inQuality)
{
    switch (static_cast<int>(inQuality))
    {
    case 1:
        return Make<AudioResamplerLinear>();
    case 2:
    case 3:
        return Make<AudioResamplerCubic>();
    case 4:
    case 5:
        return Make<AudioResamplerSinc>();
    default:
        return InterfaceRef<IAudioResampler>();
    }
}

bool IsSpecializedResamplerAvailable(const FrameRate& inSourceRate, const FrameRate& inDestinationRate)
{
    // Source over destination, so only rate raising matches: 32000 to 48000 gives 2/3, while 48000
    // to 24000 gives 2 and is refused. A NaN quotient compares unequal to both.
    const double quotient = inSourceRate.GetValue() / inDestinationRate.GetValue();
    return quotient == kTwoThirds || quotient == kOneHalf;
}

InterfaceRef<IAudioResamplerSpecialized> CreateSpecializedResampler(const FrameRate& inSourceRate,
                                                                    const FrameRate& inDestinationRate,
                                                                    unsigned int inNumChannels)
{
    // Must stay the same test as in IsSpecializedResamplerAvailable, so that a true answer there
    // means a non-empty reference here.
    const double quotient = inSourceRate.GetValue() / inDestinationRate.GetValue();
    if (quotient == kTwoThirds)
    {
        return MakeSpecialized<AudioResampler2to3Specialized>(inNumChannels);
    }
    if (quotient == kOneHalf)
    {
        return MakeSpecialized<AudioResampler1to2Specialized>(inNumChannels);
    }
    return InterfaceRef<IAudioResamplerSpecialized>();
}

} // namespace VL::AudioResamplerFactory
