/*
 * Makes panners through the factory, reporting a failed creation to the running test, and fills
 * buffers with one value.
 */
#include "Support/PannerSupport.h"

#include <gtest/gtest.h>

namespace VL::Test
{

InterfaceRef<IAudioPanProcessor> MakePanner(const TestRenderContext& inContext, PanProcessorType inType,
                                            const ParamList& inParams)
{
    InterfaceRef<IAudioPanProcessor> panner;
    const FrameRate rate(48000.0);
    EXPECT_EQ(VorelFactory::CreateAudioPanProcessorRenderer(inContext.Get(), rate, inType, inParams, &panner),
              kResultSuccess);
    return panner;
}

void FillConstant(AudioBuffer& ioBuffer, float inValue)
{
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
        {
            ioBuffer.GetChannel(c)[i] = inValue;
        }
    }
    // The samples were written straight through GetChannel, so the silent flag is cleared here,
    // once they are all in place.
    ioBuffer.ClearSilent();
}

} // namespace VL::Test
