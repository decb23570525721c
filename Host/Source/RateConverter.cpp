#include "Host/Source/RateConverter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/AudioResamplerFactory.h"
#include "Host/Source/SoxrStream.h"

namespace VL::Host
{

namespace
{

constexpr unsigned int kBlockFrames = 4096;
// Frames past each block that the exact raisers read and the next block
// reads again.
constexpr unsigned int kLookAhead = 4;

// Stream frames inFirst ... of every channel, silence outside the signal.
void FillInput(const Kit::PlanarAudio& inInput, int64_t inFirst, unsigned int inFrames, AudioBuffer& outBlock)
{
    const int64_t length = inInput.empty() ? 0 : static_cast<int64_t>(inInput[0].size());
    for (unsigned int c = 0; c < outBlock.GetNumChannels(); ++c)
    {
        float* out = outBlock.GetChannel(c);
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            const int64_t frame = inFirst + i;
            out[i] = frame >= 0 && frame < length ? inInput[c][static_cast<std::size_t>(frame)] : 0.0f;
        }
    }
    outBlock.ClearSilent();
}

// The ratios the library's windowed sinc converts (it renders silence
// beyond them).
constexpr double kSincLowestRatio = 0.04;
constexpr double kSincHighestRatio = 16.0;

bool SincReaches(double inSourceRate, double inDestinationRate)
{
    const double ratio = inSourceRate / inDestinationRate;
    return ratio >= kSincLowestRatio && ratio <= kSincHighestRatio;
}

std::size_t OutputFrames(std::size_t inFrames, double inSourceRate, double inDestinationRate)
{
    return static_cast<std::size_t>(std::ceil(static_cast<long double>(inFrames) * inDestinationRate /
                                              static_cast<long double>(inSourceRate)));
}

// libsoxr as sox's "rate -v -L -b 95" sets it up: 28-bit precision (very
// high quality), linear phase, the pass band to 95 % of the lower Nyquist
// frequency. It removes its own filter delay, so output frame 0 lies on input
// frame 0. The input goes in by blocks, so that libsoxr's own buffers stay
// small however long the file, and is flushed through at its end.
Kit::PlanarAudio ConvertWithSoxr(const Kit::PlanarAudio& inInput, double inSourceRate,
                                 double inDestinationRate, std::size_t inOutputFrames)
{
    const unsigned int channels = static_cast<unsigned int>(inInput.size());
    Kit::PlanarAudio output(channels, std::vector<float>(inOutputFrames));
    SoxrStream converter(inSourceRate, inDestinationRate, channels);
    constexpr std::size_t kSoxrBlock = 65536;
    const std::size_t inFrames = inInput[0].size();
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    std::size_t read = 0;
    std::size_t written = 0;
    while (written < inOutputFrames)
    {
        // The rest of the input, a block at a time, then nothing: the flush.
        const std::size_t offer = std::min(kSoxrBlock, inFrames - read);
        for (unsigned int c = 0; c < channels; ++c)
        {
            in[c] = inInput[c].data() + read;
            out[c] = output[c].data() + written;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        converter.Process(in.data(), offer, used, out.data(), inOutputFrames - written, made);
        read += used;
        written += made;
        if (offer == 0 && made == 0)
        {
            break; // flushed: what is left of the output stays silent
        }
        if (used == 0 && made == 0)
        {
            throw std::runtime_error("libsoxr took no input and gave no output");
        }
    }
    return output;
}

} // namespace

RateConverter::Method RateConverter::Choose(double inSourceRate, double inDestinationRate,
                                            Converter inConverter)
{
    if (inSourceRate == inDestinationRate)
    {
        return Method::kNone;
    }
    if (inConverter == Converter::kSoxr)
    {
        return Method::kSoxr;
    }
    const FrameRate source(inSourceRate);
    const FrameRate destination(inDestinationRate);
    if (AudioResamplerFactory::IsSpecializedResamplerAvailable(source, destination))
    {
        return inSourceRate * 2.0 == inDestinationRate ? Method::kExact1To2 : Method::kExact2To3;
    }
    return SincReaches(inSourceRate, inDestinationRate) ? Method::kSinc : Method::kSincTwoSteps;
}

const char* RateConverter::Describe(Method inMethod)
{
    switch (inMethod)
    {
    case Method::kNone:
        return "none";
    case Method::kSoxr:
        return "libsoxr, very high quality, linear phase, 95 % band";
    case Method::kExact1To2:
        return "engine, exact 1:2";
    case Method::kExact2To3:
        return "engine, exact 2:3";
    case Method::kSinc:
        return "engine, windowed sinc";
    case Method::kSincTwoSteps:
        break;
    }
    return "engine, windowed sinc in two steps";
}

const char* RateConverter::GetName(Converter inConverter)
{
    return inConverter == Converter::kSoxr ? "soxr" : "engine";
}

std::optional<RateConverter::Converter> RateConverter::FromName(std::string_view inName)
{
    for (const Converter converter : {Converter::kSoxr, Converter::kEngine})
    {
        if (inName == GetName(converter))
        {
            return converter;
        }
    }
    return std::nullopt;
}

Kit::PlanarAudio RateConverter::Convert(const Kit::PlanarAudio& inInput, double inSourceRate,
                                        double inDestinationRate, Converter inConverter)
{
    const Method method = Choose(inSourceRate, inDestinationRate, inConverter);
    if (method == Method::kNone || inInput.empty())
    {
        return inInput;
    }
    const std::size_t outFrames = OutputFrames(inInput[0].size(), inSourceRate, inDestinationRate);
    if (method == Method::kSoxr)
    {
        return ConvertWithSoxr(inInput, inSourceRate, inDestinationRate, outFrames);
    }
    if (method == Method::kSincTwoSteps)
    {
        // The geometric mean: both steps then have the same ratio, the
        // square root of the whole, well inside the sinc's reach.
        const double between = std::round(std::sqrt(inSourceRate * inDestinationRate));
        Kit::PlanarAudio output = Convert(Convert(inInput, inSourceRate, between, inConverter), between,
                                          inDestinationRate, inConverter);
        for (std::vector<float>& channel : output)
        {
            channel.resize(outFrames, 0.0f);
        }
        return output;
    }
    const unsigned int channels = static_cast<unsigned int>(inInput.size());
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
    // The exact raisers put their first output one input frame into the
    // stream: for them it starts with a frame of silence.
    int64_t position = exact ? -1 : 0;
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
