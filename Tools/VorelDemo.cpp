// A minimal host: builds a silent stereo renderer, renders one block and
// prints what came back.

#include <cstdio>

#include "Vorel.h"

int main()
{
    using namespace VL;

    InterfaceRef<IAudioGenerator> generator;
    const int result = VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &generator);
    if (IsFailure(result))
    {
        // The result is a signed int; the cast prints its bit pattern as eight hex digits.
        std::printf("CreateSilentRenderer failed: 0x%08X\n", static_cast<unsigned int>(result));
        return 1;
    }

    AudioBuffer block;
    // Render takes no frame count: the block's own size, 2 channels of 1024 frames, is the
    // request.
    block.Init(2, 1024);
    generator->Render(kTime_Zero, block, false);

    float peak = 0.0f;
    for (unsigned int channel = 0; channel < block.GetNumChannels(); ++channel)
    {
        for (unsigned int frame = 0; frame < block.GetNumFrames(); ++frame)
        {
            const float sample = block.GetChannel(channel)[frame];
            // Keeps the largest absolute value. With a peak of 0.2, a sample of -0.5 fails the
            // first test, passes the second as 0.5 and becomes the peak.
            peak = sample > peak ? sample : (-sample > peak ? -sample : peak);
        }
    }
    // IAudioGenerator is used for rendering; the sample rate comes from a second interface of the
    // same object.
    InterfaceRef<IAudioGeneratorPrivate> format(generator);
    std::printf("Rendered %u frames x %u channels at %.0f Hz: peak %.1f, silent flag %s\n",
                block.GetNumFrames(), block.GetNumChannels(), format->GetSampleRate().GetValue(), peak,
                block.IsSilent() ? "set" : "clear");
    return 0;
}
