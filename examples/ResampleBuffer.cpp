// Resamples one second of a 1 kHz sine from 44.1 kHz to 48 kHz, block by
// block, and prints the level of what came out.
//
//   cmake --build build --target vorel_example_resample && ./build/examples/vorel_example_resample

#include <cmath>
#include <cstdio>

#include "Vorel.h"

using namespace VL;

int main()
{
    Initialize();
    {
        const FrameRate sourceRate = kFrameRate_Audio44100;
        const FrameRate destinationRate = kFrameRate_Audio48000;
        const unsigned int kBlock = 512; // output frames per call

        // Render quality picks the class: draft linear, low and medium cubic,
        // high and max windowed sinc.
        InterfaceRef<IAudioResampler> resampler =
            AudioResamplerFactory::CreateAudioResampler(kRenderQuality_High);
        resampler->Init(sourceRate, destinationRate, 1, true);

        AudioBuffer input;
        AudioBuffer output;
        output.Init(1, kBlock);
        double phase = 0.0;
        const double step = 2.0 * 3.14159265358979323846 * 1000.0 / sourceRate.GetValue();
        double sumOfSquares = 0.0;
        unsigned int produced = 0;
        while (produced < 48000)
        {
            // Ask how much input the next block needs, render it, convert it.
            const unsigned int needed = resampler->GetInputFrameCount(kBlock);
            input.Init(1, needed);
            for (unsigned int frame = 0; frame < needed; ++frame)
            {
                input.GetChannel(0)[frame] = static_cast<float>(0.5 * std::sin(phase));
                phase += step;
            }
            input.ClearSilent();
            resampler->Process(input, output, needed, kBlock);
            for (unsigned int frame = 0; frame < kBlock; ++frame)
            {
                const double sample = output.GetChannel(0)[frame];
                sumOfSquares += sample * sample;
            }
            produced += kBlock;
        }
        // A sine of amplitude 0.5 has an RMS level of 0.354 (the filter's
        // start-up shaves a little off the first block).
        std::printf("%u frames at %.0f Hz, RMS %.3f\n", produced, destinationRate.GetValue(),
                    std::sqrt(sumOfSquares / produced));
    }
    Shutdown();
    return 0;
}
