// Every resampler (linear, cubic, windowed sinc in both qualities, the exact
// 1:2 and 2:3 raisers) fed random rates, rate changes, resets and block sizes
// through their calling protocol: ask how much input a block of n output
// frames needs, supply exactly that, process. Properties: the input asked for
// stays near n times the rate ratio (plus the filter's reach), and finite input within full scale
// gives finite output.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/AudioResamplerFactory.h"
#include "AudioResampler/IAudioResampler.h"
#include "AudioResampler/IAudioResamplerSpecialized.h"
#include "Basalt/ContractViolation.h"
#include "FuzzInput.h"

namespace
{

using namespace VL;
using Test::FuzzInput;

constexpr unsigned int kMaxBlock = 4096;

// Aborts instead of throwing, so a broken property cannot end up in the entry point's catch, and
// it still works in builds that drop assert.
void Check(bool inHolds)
{
    if (!inHolds)
    {
        std::abort();
    }
}

// Makes samples from single bytes: 0 gives -1, 128 gives 0 and 255 gives 127/128, so the input
// stays within full scale. Exhausted input fills the rest with -1. The buffer must already have
// room for inFrames.
void Fill(AudioBuffer& ioBuffer, unsigned int inFrames, FuzzInput& ioInput)
{
    ioBuffer.SetNumFrames(inFrames);
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            ioBuffer.GetChannel(c)[i] = static_cast<float>(static_cast<int>(ioInput.Bits(1)) - 128) / 128.0f;
        }
    }
    ioBuffer.ClearSilent();
}

void ExpectFinite(const AudioBuffer& inBuffer, unsigned int inFrames)
{
    for (unsigned int c = 0; c < inBuffer.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            Check(std::isfinite(inBuffer.GetChannel(c)[i]));
        }
    }
}

// Gives a common rate, or one from 1000 to 400000.99 Hz in steps of 0.01, so that ratios without a
// small whole-number form occur too.
double Rate(FuzzInput& ioInput)
{
    static const double kCommon[] = {8000,  11025, 16000, 22050, 24000, 32000,
                                     44100, 48000, 88200, 96000, 192000};
    if (ioInput.Flag())
    {
        return kCommon[ioInput.Range(0, 10)];
    }
    return static_cast<double>(ioInput.Range(1000, 400000)) + ioInput.Range(0, 99) / 100.0;
}

void Interpolating(FuzzInput& ioInput)
{
    const auto quality = static_cast<RenderQuality>(ioInput.Range(1, 5));
    InterfaceRef<IAudioResampler> resampler = AudioResamplerFactory::CreateAudioResampler(quality);
    if (!resampler)
    {
        return;
    }
    // Both rates are kept up to date through the loop because the bound on the input size is
    // worked out from their current ratio.
    double source = Rate(ioInput);
    double destination = Rate(ioInput);
    const unsigned int channels = ioInput.Range(1, 4);
    resampler->Init(FrameRate(source), FrameRate(destination), channels, ioInput.Flag());
    AudioBuffer out;
    out.Init(channels, kMaxBlock);
    AudioBuffer in;
    in.Init(channels, 1);
    // Each pass draws at least one byte, even when it only resets, so the loop ends with the
    // input.
    while (!ioInput.IsEmpty())
    {
        switch (ioInput.Range(0, 15))
        {
        case 0:
            resampler->Reset();
            continue;
        case 1:
            // Rates are redrawn only if the resampler will take them; otherwise the ratio checked
            // below would no longer be the one in use.
            if (resampler->SupportsRateChange())
            {
                source = Rate(ioInput);
                destination = Rate(ioInput);
                resampler->SetRates(FrameRate(source), FrameRate(destination));
            }
            continue;
        default:
            break;
        }
        const unsigned int n = ioInput.Range(0, kMaxBlock);
        const unsigned int m = resampler->GetInputFrameCount(n);
        // Priming fills a ring first, and a downsampling filter widens with the
        // ratio.
        const double ratio = source / destination;
        // For 480 frames from 96000 to 48000 Hz the ratio is 2 and the limit 960 + 16384 = 17344.
        // When raising the rate, the allowance stays at 8192.
        if (m > static_cast<double>(n) * ratio + 8192.0 * std::max(1.0, ratio))
        {
            // Aborts here and not through Check, so that the rates and counts are printed first.
            std::fprintf(stderr, "quality %d, %g -> %g Hz: %u frames out ask for %u in\n",
                         static_cast<int>(quality), source, destination, n, m);
            std::abort();
        }
        (void)resampler->GetOutputFrameCount(m);
        // Grows only when needed. Init may drop the old samples, since Fill writes all m frames
        // anew.
        if (in.GetMaxFrames() < m)
        {
            in.Init(channels, m);
        }
        Fill(in, m, ioInput);
        out.SetNumFrames(n);
        resampler->Process(in, out, m, n);
        ExpectFinite(out, n);
    }
}

void Specialized(FuzzInput& ioInput)
{
    // The destination is 48000 Hz or one to four times 44100 Hz, and the source two thirds or half
    // of it, such as 32000 to 48000.
    const double destination = ioInput.Flag() ? 48000.0 : 44100.0 * ioInput.Range(1, 4);
    const double source = destination * (ioInput.Flag() ? 2.0 / 3.0 : 0.5);
    const unsigned int channels = ioInput.Range(1, 4);
    InterfaceRef<IAudioResamplerSpecialized> resampler = AudioResamplerFactory::CreateSpecializedResampler(
        FrameRate(source), FrameRate(destination), channels);
    // These ratios must be supported, so a null resampler is a failure here, while Interpolating
    // just returns.
    Check(static_cast<bool>(resampler));
    (void)resampler->GetInputFilterLength();
    (void)resampler->GetOutputFilterLength();
    AudioBuffer out;
    out.Init(channels, kMaxBlock);
    AudioBuffer in;
    in.Init(channels, 1);
    while (!ioInput.IsEmpty())
    {
        if (ioInput.Range(0, 15) == 0)
        {
            // Covers the whole signed 32-bit range, negative positions included: four zero bytes
            // give -2147483648.
            resampler->Reset(static_cast<long long>(ioInput.Bits(4)) - (1LL << 31));
            continue;
        }
        const unsigned int n = ioInput.Range(0, kMaxBlock);
        const unsigned int m = resampler->GetInputFrameCount(n);
        // Raising the rate takes fewer frames in than out, so n plus a fixed reach is enough: 300
        // frames may ask for 1324 at most.
        Check(m <= n + 1024u);
        if (in.GetMaxFrames() < m)
        {
            in.Init(channels, m);
        }
        Fill(in, m, ioInput);
        out.SetNumFrames(n);
        resampler->Process(in, out, static_cast<int>(m), n);
        ExpectFinite(out, n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, std::size_t inSize)
{
    FuzzInput input(inData, inSize);
    try
    {
        // The lowest bit of the first byte picks the family, so one corpus serves both.
        if (input.Flag())
        {
            Specialized(input);
        }
        else
        {
            Interpolating(input);
        }
    }
    catch (const Basalt::ContractViolation&)
    {
        // A request the resampler refuses and says so.
    }
    return 0;
}
