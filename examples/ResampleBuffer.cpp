// Resamples one second of a 1 kHz sine from 44.1 kHz to 48 kHz in one call,
// then stretches the result to one and a half seconds keeping its pitch, and
// checks what came out: the lengths, the frequency (from the zero crossings)
// and the level. Exit status 0 when every check holds.
//
//   cmake --build build --target vorel_example_resamplebuffer &&
//   ./build/examples/vorel_example_resamplebuffer

#include <cmath>
#include <cstdio>
#include <vector>

#include "Vorel.h"

using namespace VL;

namespace
{

// Frequency from the upward zero crossings between inFrom and inTo, and the
// RMS level over the same frames.
void Measure(const std::vector<float>& inSignal, double inRate, std::size_t inFrom, std::size_t inTo,
             double& outFrequency, double& outLevel)
{
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    double energy = 0.0;
    for (std::size_t i = inFrom + 1; i < inTo; ++i)
    {
        energy += static_cast<double>(inSignal[i]) * inSignal[i];
        if (inSignal[i - 1] < 0.0f && inSignal[i] >= 0.0f)
        {
            first = crossings == 0 ? i : first;
            last = i;
            ++crossings;
        }
    }
    outFrequency = crossings > 1 ? (crossings - 1) * inRate / static_cast<double>(last - first) : 0.0;
    outLevel = std::sqrt(energy / static_cast<double>(inTo - inFrom - 1));
}

bool Report(const char* inWhat, double inValue, double inWant, double inTolerance)
{
    const bool ok = std::fabs(inValue - inWant) <= inTolerance;
    std::printf("%-34s %12.4f (want %.4f)%s\n", inWhat, inValue, inWant, ok ? "" : "  <- wrong");
    return ok;
}

} // namespace

int main()
{
    Initialize(); // installs the time scaler TimeStretch uses
    int failures = 0;
    {
        const double from = 44100.0;
        const double to = 48000.0;
        std::vector<float> sine(44100);
        for (std::size_t i = 0; i < sine.size(); ++i)
        {
            sine[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / from));
        }

        // One call; the result carries its length, and a reason when refused.
        const Kit::ProcessedAudio resampled = Kit::Resample({sine}, from, to, kRenderQuality_Max);
        if (resampled.mResult != kResultSuccess)
        {
            std::fprintf(stderr, "%s\n", resampled.mError.c_str());
            return 1;
        }
        double frequency = 0.0;
        double level = 0.0;
        Measure(resampled.mChannels[0], to, 1000, resampled.mNumFrames - 1000, frequency, level);
        failures +=
            Report("resampled frames", static_cast<double>(resampled.mNumFrames), 48000.0, 0.0) ? 0 : 1;
        failures += Report("resampled frequency (Hz)", frequency, 1000.0, 0.5) ? 0 : 1;
        failures += Report("resampled RMS", level, 0.5 / std::sqrt(2.0), 0.002) ? 0 : 1;

        Kit::TimeStretchSettings settings;
        settings.mSampleRate = to;
        const Kit::ProcessedAudio stretched = Kit::TimeStretch(resampled.mChannels, 1.5, settings);
        if (stretched.mResult != kResultSuccess)
        {
            std::fprintf(stderr, "%s\n", stretched.mError.c_str());
            return 1;
        }
        // The scaler settles on a ratio of whole hops, close to the one asked.
        Measure(stretched.mChannels[0], to, 4000, stretched.mNumFrames - 4000, frequency, level);
        failures +=
            Report("stretched frames", static_cast<double>(stretched.mNumFrames), 72000.0, 72.0) ? 0 : 1;
        failures += Report("stretched frequency (Hz)", frequency, 1000.0, 2.0) ? 0 : 1;
        failures += Report("stretched RMS", level, 0.5 / std::sqrt(2.0), 0.05) ? 0 : 1;

        // Where input frame 0 lands when a host drives the converters itself.
        std::printf("latency of the windowed sinc, 44.1 to 48 kHz: %.4f output frames\n",
                    Kit::GetResamplerLatency(kRenderQuality_Max, from, to));
        std::printf("latency of the exact 1:2 raiser: %.4f output frames (it runs one input frame ahead)\n",
                    Kit::GetResamplerLatency(kRenderQuality_Max, 24000.0, 48000.0));
        std::printf("latency of the time scaler: %.1f output frames\n", Kit::GetTimeScalerLatency(1.5));

        // A refused call says why instead of aborting.
        const Kit::ProcessedAudio refused = Kit::Resample({sine}, from, 0.0);
        std::printf("a rate of 0: %s (%s)\n", GetResultText(refused.mResult), refused.mError.c_str());
        failures += refused.mResult == kResultNotSupported ? 0 : 1;
    }
    Shutdown();
    std::printf("%s\n", failures == 0 ? "every check holds" : "some checks failed");
    return failures == 0 ? 0 : 2;
}
