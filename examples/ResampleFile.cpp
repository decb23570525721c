// Converts an audio file to another sample rate with the library's own
// converters: the exact 1:2 or 2:3 raiser where the two rates allow it, the
// high-quality windowed sinc otherwise. Files are read and written with the
// reference host's SoundFile and SoundFileWriter.
//
//   vorel_example_resamplefile IN.wav OUT.wav 48000
//
// Without arguments it makes a 24 kHz test tone and raises it to 48 kHz.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Host/Output/SoundFileWriter.h"
#include "Host/Source/SoundFile.h"
#include "Vorel.h"

using namespace VL;
using namespace VL::Host;

namespace
{

constexpr unsigned int kBlock = 4096;

// A second of a 1 kHz tone at 24 kHz, to have something to convert.
std::string MakeTestTone()
{
    const std::string path = "tone-24k.wav";
    Outcome<SoundFileWriter> writer =
        SoundFileWriter::Create(path, 24000.0, 1, {FileType::kWav, SampleFormat::kFloat});
    std::vector<float> tone(24000);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 24000.0));
    }
    const float* channels[] = {tone.data()};
    writer->Write(channels, static_cast<unsigned int>(tone.size()));
    writer->Commit();
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const double outRate = argc > 3 ? std::strtod(argv[3], nullptr) : 48000.0;
    if (!(outRate >= 1000.0 && outRate <= 768000.0)) // also not a number
    {
        std::fprintf(stderr, "not a sample rate: '%s'\n", argv[3]);
        return 1;
    }
    const std::string input = argc > 1 ? argv[1] : MakeTestTone();
    const std::string output = argc > 2 ? argv[2] : "tone-48k.wav";

    Outcome<SoundFile> file = SoundFile::Open(input);
    if (!file)
    {
        std::fprintf(stderr, "%s\n", file.GetError().ToString().c_str());
        return 1;
    }
    const unsigned int channels = file->GetNumChannels();
    const FrameRate from(file->GetSampleRate());
    const FrameRate to(outRate);

    // The exact converter when there is one; it reads a few frames past each
    // block (which the next block reads again).
    InterfaceRef<IAudioResamplerSpecialized> exact;
    InterfaceRef<IAudioResampler> sinc;
    unsigned int lookAhead = 0;
    if (AudioResamplerFactory::IsSpecializedResamplerAvailable(from, to))
    {
        exact = AudioResamplerFactory::CreateSpecializedResampler(from, to, channels);
        lookAhead = 4;
    }
    else
    {
        sinc = AudioResamplerFactory::CreateAudioResampler(Tessel::kRenderQuality_Max);
        sinc->Init(from, to, channels, true);
    }

    Outcome<SoundFileWriter> writer =
        SoundFileWriter::Create(output, outRate, channels, {FileType::kWav, SampleFormat::kFloat});
    if (!writer)
    {
        std::fprintf(stderr, "%s\n", writer.GetError().ToString().c_str());
        return 1;
    }
    const long long outFrames =
        static_cast<long long>(std::ceil(file->GetNumFrames() * outRate / file->GetSampleRate()));
    AudioBuffer in;
    AudioBuffer out;
    out.Init(channels, kBlock);
    std::vector<float> interleaved;
    // The exact converter puts its first output one input frame in; the sinc
    // puts it on input frame 0.
    long long position = exact ? -1 : 0;
    for (long long done = 0; done < outFrames; done += kBlock)
    {
        const unsigned int n = static_cast<unsigned int>(std::min<long long>(kBlock, outFrames - done));
        // Ask how much input this block needs, read it, convert.
        const unsigned int m = exact ? exact->GetInputFrameCount(n) : sinc->GetInputFrameCount(n);
        in.Init(channels, m + lookAhead);
        file->Read(position, in.GetChannels(), m + lookAhead, interleaved);
        in.ClearSilent();
        out.SetNumFrames(n);
        if (exact)
        {
            exact->Process(in, out, static_cast<int>(m), n);
        }
        else
        {
            sinc->Process(in, out, m, n);
        }
        writer->Write(out.GetChannels(), n);
        position += m;
    }
    if (std::optional<HostError> error = writer->Commit())
    {
        std::fprintf(stderr, "%s\n", error->ToString().c_str());
        return 1;
    }
    std::printf("%s (%.0f Hz) -> %s (%.0f Hz) with the %s converter\n", input.c_str(), from.GetValue(),
                output.c_str(), outRate, exact ? "exact" : "windowed-sinc");
    return 0;
}
