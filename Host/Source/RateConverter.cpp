#include "Host/Source/RateConverter.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/AudioResamplerFactory.h"

namespace VL::Host
{

namespace
{

constexpr unsigned int kBlockFrames = 4096;
// Frames past each block that the exact raisers read and the next block
// reads again.
constexpr unsigned int kLookAhead = 4;

// Input frame inFrame of every channel, silence outside the signal; the
// stream starts one frame early (see the class comment).
void FillInput(const Kit::PlanarAudio& inInput, int64_t inFirst, unsigned int inFrames, AudioBuffer& outBlock)
{
    const int64_t length = inInput.empty() ? 0 : static_cast<int64_t>(inInput[0].size());
    for (unsigned int c = 0; c < outBlock.GetNumChannels(); ++c)
    {
        float* out = outBlock.GetChannel(c);
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            const int64_t frame = inFirst + i - 1;
            out[i] = frame >= 0 && frame < length ? inInput[c][static_cast<std::size_t>(frame)] : 0.0f;
        }
    }
    outBlock.ClearSilent();
}

} // namespace

RateConverter::Method RateConverter::Choose(double inSourceRate, double inDestinationRate)
{
    if (inSourceRate == inDestinationRate)
    {
        return Method::kNone;
    }
    const FrameRate source(inSourceRate);
    const FrameRate destination(inDestinationRate);
    if (AudioResamplerFactory::IsSpecializedResamplerAvailable(source, destination))
    {
        return inSourceRate * 2.0 == inDestinationRate ? Method::kExact1To2 : Method::kExact2To3;
    }
    return Method::kSinc;
}

const char* RateConverter::Describe(Method inMethod)
{
    switch (inMethod)
    {
    case Method::kNone:
        return "none";
    case Method::kExact1To2:
        return "exact 1:2";
    case Method::kExact2To3:
        return "exact 2:3";
    case Method::kSinc:
        break;
    }
    return "windowed sinc";
}

Kit::PlanarAudio RateConverter::Convert(const Kit::PlanarAudio& inInput, double inSourceRate,
                                        double inDestinationRate)
{
    const Method method = Choose(inSourceRate, inDestinationRate);
    if (method == Method::kNone || inInput.empty())
    {
        return inInput;
    }
    const unsigned int channels = static_cast<unsigned int>(inInput.size());
    const auto inFrames = static_cast<long double>(inInput[0].size());
    const auto outFrames = static_cast<std::size_t>(
        std::ceil(inFrames * inDestinationRate / static_cast<long double>(inSourceRate)));
    Kit::PlanarAudio output(channels, std::vector<float>(outFrames));

    const FrameRate source(inSourceRate);
    const FrameRate destination(inDestinationRate);
    InterfaceRef<IAudioResamplerSpecialized> exact;
    InterfaceRef<IAudioResampler> sinc;
    if (method == Method::kSinc)
    {
        sinc = AudioResamplerFactory::CreateAudioResampler(Tessel::kRenderQuality_Max);
        sinc->Init(source, destination, channels, true);
    }
    else
    {
        exact = AudioResamplerFactory::CreateSpecializedResampler(source, destination, channels);
    }
    AudioBuffer in;
    AudioBuffer out;
    out.Init(channels, kBlockFrames);
    int64_t position = 0; // next input frame of the (one frame early) stream
    for (std::size_t done = 0; done < outFrames; done += kBlockFrames)
    {
        const unsigned int n =
            static_cast<unsigned int>(std::min<std::size_t>(kBlockFrames, outFrames - done));
        const unsigned int m = exact ? exact->GetInputFrameCount(n) : sinc->GetInputFrameCount(n);
        const unsigned int readable = exact ? m + kLookAhead : m;
        if (in.GetMaxFrames() < readable)
        {
            in.Init(channels, readable);
        }
        in.SetNumFrames(readable);
        FillInput(inInput, position, readable, in);
        out.SetNumFrames(n);
        if (exact)
        {
            exact->Process(in, out, static_cast<int>(m), n);
        }
        else
        {
            sinc->Process(in, out, m, n);
        }
        for (unsigned int c = 0; c < channels; ++c)
        {
            std::copy_n(out.GetChannel(c), n, output[c].begin() + static_cast<std::ptrdiff_t>(done));
        }
        position += m;
    }
    return output;
}

} // namespace VL::Host
