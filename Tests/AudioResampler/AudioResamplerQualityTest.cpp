// Measured quality of each resampler: a 1 kHz sine through 44.1 -> 48 kHz and
// 48 -> 44.1 kHz (the exact converters at their own ratios), and the gain at
// 0 Hz. The figures are printed; the bounds sit a little below what each
// class achieves so that a regression shows.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/ResamplerStream.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// One row of expectations: which resampler to create, the lowest accepted signal-to-noise ratio,
// and the level at which a constant input of 1.0 must settle.
struct Quality
{
    const char* mName;
    int mQuality;
    bool mHighQuality;
    double mMinSnrDb;
    double mGain;
    double mGainTolerance;
};

TEST(AudioResamplerQualityTest, SineSnrAndDcGain)
{
    // Linear and cubic weights sum to 1, so their gain is 1 within rounding. The sinc filters
    // settle slightly lower, and their two rows differ only in the flag handed to Init.
    const Quality classes[] = {
        {"linear", 1, false, 58.0, 1.0, 1e-6},
        {"cubic", 3, false, 76.0, 1.0, 1e-5},
        {"sinc", 4, false, 57.0, 0.989, 5e-4},
        {"sinc high quality", 4, true, 84.0, 0.9994, 2e-4},
    };
    for (const Quality& q : classes)
    {
        SCOPED_TRACE(q.mName);
        for (const auto& rates : {std::pair{44100.0, 48000.0}, std::pair{48000.0, 44100.0}})
        {
            // Each pair of rates gets its own resampler, so no history from the previous
            // conversion reaches the measurement.
            InterfaceRef<IAudioResampler> resampler =
                AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(q.mQuality));
            resampler->Init(FrameRate(rates.first), FrameRate(rates.second), 1, q.mHighQuality);
            const double source = rates.first;
            const auto out = VL::Test::ConvertStream(
                *resampler, 1,
                [source](unsigned int, long long inFrame) {
                    return static_cast<float>(
                        0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * inFrame / source));
                },
                {1024}, 20000);
            // The tone is expressed in cycles per output frame. At 48000 Hz that is 1000 / 48000,
            // or about 0.0208, whatever the source rate was.
            const double snr = VL::Test::SineSnrDb(out[0], 4000, 20000, 1000.0 / rates.second);
            std::cout << "[quality] " << q.mName << " " << rates.first << " -> " << rates.second << ": SNR "
                      << snr << " dB\n";
            EXPECT_GT(snr, q.mMinSnrDb);
        }
        InterfaceRef<IAudioResampler> resampler =
            AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(q.mQuality));
        resampler->Init(FrameRate(44100.0), FrameRate(48000.0), 1, q.mHighQuality);
        const auto dc = VL::Test::ConvertStream(
            *resampler, 1, [](unsigned int, long long) { return 1.0f; }, {1024}, 8192);
        // The starting values lie on the far sides of the expected gain near 1, so ordinary
        // samples replace both at once. A signal stuck above 2 would leave the minimum at 2 and
        // still fail.
        double minimum = 2.0;
        double maximum = 0.0;
        // The first 4000 outputs are left out so that the start of the stream does not count
        // towards the settled level.
        for (std::size_t i = 4000; i < 8192; ++i)
        {
            minimum = std::min(minimum, static_cast<double>(dc[0][i]));
            maximum = std::max(maximum, static_cast<double>(dc[0][i]));
        }
        std::cout << "[quality] " << q.mName << " DC gain " << minimum << " ... " << maximum << "\n";
        // Checking both extremes bounds every sample in the range, so ripple between filter phases
        // is caught as well as a wrong average.
        EXPECT_NEAR(minimum, q.mGain, q.mGainTolerance);
        EXPECT_NEAR(maximum, q.mGain, q.mGainTolerance);
    }
}

TEST(AudioResamplerQualityTest, ExactConvertersSineSnrAndDcGain)
{
    // The look-ahead differs between the two converters and is handed to ConvertStream with each
    // run, so it has to match the converter that the rates select.
    struct Converter
    {
        const char* mName;
        double mSource;
        unsigned int mLookAhead;
        double mMinSnrDb;
        double mLowestPhaseGain; // the half or third phase's tap sum
    };
    for (const Converter& c :
         {Converter{"1:2", 24000.0, 4, 85.0, 0.98887259}, Converter{"2:3", 32000.0, 3, 74.0, 0.98894191}})
    {
        SCOPED_TRACE(c.mName);
        const double source = c.mSource;
        InterfaceRef<IAudioResamplerSpecialized> resampler =
            AudioResamplerFactory::CreateSpecializedResampler(FrameRate(source), FrameRate(48000.0), 1);
        const auto out = VL::Test::ConvertStream(
            *resampler, 1, c.mLookAhead,
            [source](unsigned int, long long inFrame) {
                return static_cast<float>(0.5 *
                                          std::sin(2.0 * 3.14159265358979323846 * 1000.0 * inFrame / source));
            },
            {1024}, 20000);
        const double snr = VL::Test::SineSnrDb(out[0], 4000, 20000, 1000.0 / 48000.0);
        std::cout << "[quality] " << c.mName << " " << source << " -> 48000: SNR " << snr << " dB\n";
        EXPECT_GT(snr, c.mMinSnrDb);

        // The same converter is used again for the constant signal. Without the reset, the tail of
        // the sine would still be in its history.
        resampler->Reset(0);
        const auto dc = VL::Test::ConvertStream(
            *resampler, 1, c.mLookAhead, [](unsigned int, long long) { return 1.0f; }, {1024}, 4096);
        // The first 100 outputs are skipped because the filter still reaches back before the
        // stream there. The results are iterators into dc, which must stay alive while they are
        // read.
        const auto [low, high] = std::minmax_element(dc[0].begin() + 100, dc[0].end());
        std::cout << "[quality] " << c.mName << " DC gain " << *low << " ... " << *high << "\n";
        // The tolerance of 1e-6 is far below the distance between the phase gains, about 1.2e-4
        // for 1:2 and 5e-5 for 2:3, so a wrong tap set cannot pass for the right one.
        EXPECT_NEAR(*low, c.mLowestPhaseGain, 1e-6);
        EXPECT_NEAR(*high, 0.98899406, 1e-6);
    }
}

} // namespace
} // namespace VL
