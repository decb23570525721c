// Where each resampler puts an impulse: nothing before its response (the
// stream before its first frame is silence) and the response centred where
// the linear resampler centres it, so that a change of quality does not move
// the audio.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResamplerSinc.h"
#include "AudioResampler/ResamplerStream.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Kernel = AudioResamplerSinc::Kernel;

struct RatePair
{
    double mSource;
    double mDestination;
};

const RatePair kRatePairs[] = {
    {8000.0, 48000.0},  {22050.0, 48000.0}, {44100.0, 48000.0},
    {88200.0, 48000.0}, {48000.0, 44100.0}, {48000.0, 96000.0},
};

// Input frames either side of an impulse that any filter here reaches (the
// high-quality sinc at 88.2 kHz reaches 91).
constexpr long long kReach = 100;
// Impulses whose responses are centred: their output positions' fractions
// spread evenly over a frame, so that where the output frames fall does not
// bias the centre of a filter that is not symmetric (the cubic's).
constexpr int kCentredImpulses = 16;
// Input frames from one centred impulse to the next, at least: room for two
// reaches and the search for the wanted fraction.
constexpr long long kSpacing = 2 * kReach + 200;

struct Response
{
    std::vector<float> mOutput;
    std::vector<long long> mImpulses; // the first one is the early impulse
};

// The impulses: one on the last frame of the ring the sinc primes (the
// frames its first outputs must not read back), then the centred ones.
std::vector<long long> Impulses(long long inEarly, double inRatio)
{
    std::vector<long long> impulses = {inEarly};
    for (int j = 0; j < kCentredImpulses; ++j)
    {
        const double wanted = (j + 0.5) / kCentredImpulses;
        const long long start = inEarly + 2 * kReach + j * kSpacing;
        long long best = start;
        double bestDistance = 1.0;
        for (long long k = start; k < start + kSpacing - 2 * kReach; ++k)
        {
            const double position = static_cast<double>(k) / inRatio;
            const double fraction = position - std::floor(position);
            const double distance =
                std::min(std::fabs(fraction - wanted), 1.0 - std::fabs(fraction - wanted));
            if (distance < bestDistance)
            {
                best = k;
                bestDistance = distance;
            }
        }
        impulses.push_back(best);
    }
    return impulses;
}

Response Convert(IAudioResampler& ioResampler, const RatePair& inRates, long long inEarly)
{
    const double ratio = inRates.mSource / inRates.mDestination;
    std::vector<long long> impulses = Impulses(inEarly, ratio);
    const auto frames = static_cast<std::size_t>(static_cast<double>(impulses.back() + 2 * kReach) / ratio);
    auto signal = [&](unsigned int, long long inFrame)
    { return std::find(impulses.begin(), impulses.end(), inFrame) != impulses.end() ? 1.0f : 0.0f; };
    return {Test::ConvertStream(ioResampler, 1, signal, {512, 77, 1024}, frames)[0], std::move(impulses)};
}

bool Reaches(std::size_t inOutput, long long inImpulse, double inRatio)
{
    return std::fabs(static_cast<double>(inOutput) * inRatio - static_cast<double>(inImpulse)) < kReach;
}

// Where the centred impulses come out, in output frames after their input
// positions: the centre of mass of their responses, taken together.
double Offset(const Response& inResponse, double inRatio)
{
    double moment = 0.0;
    double sum = 0.0;
    for (std::size_t j = 1; j < inResponse.mImpulses.size(); ++j)
    {
        const long long impulse = inResponse.mImpulses[j];
        for (std::size_t i = 0; i < inResponse.mOutput.size(); ++i)
        {
            if (Reaches(i, impulse, inRatio))
            {
                moment +=
                    (static_cast<double>(i) - static_cast<double>(impulse) / inRatio) * inResponse.mOutput[i];
                sum += inResponse.mOutput[i];
            }
        }
    }
    return moment / sum;
}

struct Subject
{
    std::string mName;
    InterfaceRef<IAudioResampler> mResampler;
    unsigned int mRingFrames; // the sinc's, else 0
};

std::vector<Subject> Subjects(const RatePair& inRates)
{
    std::vector<Subject> subjects;
    const FrameRate source(inRates.mSource);
    const FrameRate destination(inRates.mDestination);
    for (int quality : {1, 3})
    {
        InterfaceRef<IAudioResampler> resampler =
            AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(quality));
        resampler->Init(source, destination, 1, false);
        subjects.push_back({quality == 1 ? "linear" : "cubic", resampler, 0});
    }
    for (bool highQuality : {false, true})
    {
        for (Kernel kernel : {Kernel::kScalar, Kernel::kSSE2, Kernel::kAVX2})
        {
            if (!AudioResamplerSinc::IsKernelAvailable(kernel))
            {
                continue;
            }
            InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
            sinc->Init(source, destination, 1, highQuality);
            sinc->SetKernel(kernel);
            const char* kernelName = kernel == Kernel::kScalar ? "scalar"
                                     : kernel == Kernel::kSSE2 ? "SSE2"
                                                               : "AVX2";
            subjects.push_back({std::string(highQuality ? "sinc high " : "sinc normal ") + kernelName,
                                InterfaceRef<IAudioResampler>(sinc.Get()), sinc->GetRingFrames()});
        }
    }
    return subjects;
}

TEST(AudioResamplerAlignmentTest, ImpulseComesOutWhereLinearPutsItAndNowhereElse)
{
    for (const RatePair& rates : kRatePairs)
    {
        SCOPED_TRACE(testing::Message() << rates.mSource << " -> " << rates.mDestination);
        const double ratio = rates.mSource / rates.mDestination;
        for (Subject& subject : Subjects(rates))
        {
            SCOPED_TRACE(subject.mName);
            const long long early = subject.mRingFrames != 0 ? subject.mRingFrames - 1 : 2047;
            const Response response = Convert(*subject.mResampler, rates, early);

            InterfaceRef<IAudioResampler> linear =
                AudioResamplerFactory::CreateAudioResampler(kRenderQuality_Draft);
            linear->Init(FrameRate(rates.mSource), FrameRate(rates.mDestination), 1, false);
            EXPECT_NEAR(Offset(response, ratio), Offset(Convert(*linear, rates, early), ratio), 0.02);

            // Silence before, between and after the responses.
            long long stray = -1;
            for (std::size_t i = 0; i < response.mOutput.size() && stray < 0; ++i)
            {
                const bool inResponse =
                    std::any_of(response.mImpulses.begin(), response.mImpulses.end(),
                                [&](long long inImpulse) { return Reaches(i, inImpulse, ratio); });
                stray = !inResponse && response.mOutput[i] != 0.0f ? static_cast<long long>(i) : -1;
            }
            EXPECT_EQ(stray, -1) << "holds "
                                 << response.mOutput[static_cast<std::size_t>(std::max(stray, 0LL))];
        }
    }
}

} // namespace
} // namespace VL
