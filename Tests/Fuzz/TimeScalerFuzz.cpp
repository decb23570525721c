// The time scaler fed random ratios, qualities, channel counts and block
// sizes through its calling protocol: ask how much input n output frames
// need (never more than the most it may ask for), supply it, process.
// Property: finite input within full scale gives finite output.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Basalt/ContractViolation.h"
#include "FuzzInput.h"
#include "VorelLibrary.h"

namespace
{

using namespace VL;
using Test::FuzzInput;

constexpr unsigned int kMaxBlock = 2048;

void Check(bool inHolds)
{
    if (!inHolds)
    {
        std::abort();
    }
}

void Run(FuzzInput& ioInput)
{
    InterfaceRef<IAudioTimeScaler> scaler =
        GetAudioTimeScalerFactory()->CreateAudioTimeScaler(static_cast<RenderQuality>(ioInput.Range(1, 5)));
    if (!scaler)
    {
        return;
    }
    // Ratios from 1/16 to 16, most of them near 1.
    const double ratio = std::exp2((static_cast<double>(ioInput.Range(0, 8000)) - 4000.0) / 1000.0);
    const unsigned int channels = ioInput.Range(1, 3);
    static const unsigned int kSizes[] = {256, 512, 1024, 2048, 4096};
    const unsigned int fftSize = kSizes[ioInput.Range(0, 4)];
    const double rate = ioInput.Flag() ? 48000.0 : 44100.0;
    if (scaler->Init(ratio, FrameRate(rate), channels, 1.0, fftSize, ioInput.Range(0, 1)) != kResultSuccess)
    {
        return;
    }
    AudioBuffer out;
    out.Init(channels, kMaxBlock);
    AudioBuffer in;
    in.Init(channels, scaler->GetMaxInputFrameCount(kMaxBlock));
    while (!ioInput.IsEmpty())
    {
        if (ioInput.Range(0, 31) == 0)
        {
            scaler->Reset();
            continue;
        }
        const unsigned int n = ioInput.Range(0, kMaxBlock);
        const unsigned int m = scaler->GetInputFrameCount(n);
        Check(m <= scaler->GetMaxInputFrameCount(n));
        Check(m <= in.GetMaxFrames());
        in.SetNumFrames(m);
        for (unsigned int c = 0; c < channels; ++c)
        {
            for (unsigned int i = 0; i < m; ++i)
            {
                in.GetChannel(c)[i] = static_cast<float>(static_cast<int>(ioInput.Bits(1)) - 128) / 128.0f;
            }
        }
        in.ClearSilent();
        out.SetNumFrames(n);
        const unsigned int made = scaler->Process(in, out, m, n);
        Check(made <= n);
        for (unsigned int c = 0; c < channels; ++c)
        {
            for (unsigned int i = 0; i < n; ++i)
            {
                Check(std::isfinite(out.GetChannel(c)[i]));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, std::size_t inSize)
{
    static const bool initialized = []
    {
        VL::Initialize();
        return true;
    }();
    (void)initialized;
    FuzzInput input(inData, inSize);
    try
    {
        Run(input);
    }
    catch (const Basalt::ContractViolation&)
    {
        // A request the scaler refuses and says so.
    }
    return 0;
}
