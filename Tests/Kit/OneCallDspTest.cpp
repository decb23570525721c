/*
 * Exercises resampling and time stretching as single calls on whole buffers: the length of the
 * result, its alignment with the input, and refusals that arrive as a result code with a text. The
 * resampling tests follow an impulse to see where an input frame lands, once through the one-call
 * function and once through converters driven by hand. The stretching tests depend on a globally
 * installed factory, so their fixture installs one and afterwards puts back what was there.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/AudioResamplerFactory.h"
#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Kit/Resample.h"
#include "Kit/TimeStretch.h"

namespace VL::Kit
{
namespace
{

// The frame of the largest magnitude.
std::size_t Peak(const std::vector<float>& inSignal)
{
    // The comparison is strict, so the first of several equal peaks wins. An empty signal also
    // yields 0, so callers that index with the result need at least one frame.
    std::size_t best = 0;
    for (std::size_t i = 1; i < inSignal.size(); ++i)
    {
        best = std::fabs(inSignal[i]) > std::fabs(inSignal[best]) ? i : best;
    }
    return best;
}

// The position is not checked, so inAt must be below inFrames.
std::vector<float> Impulse(std::size_t inFrames, std::size_t inAt)
{
    std::vector<float> signal(inFrames, 0.0f);
    signal[inAt] = 1.0f;
    return signal;
}

struct RateCase
{
    RenderQuality mQuality;
    double mFrom;
    double mTo;
};

const RateCase kRateCases[] = {{kRenderQuality_Draft, 44100, 48000},  {kRenderQuality_Low, 48000, 44100},
                               {kRenderQuality_Medium, 32000, 48000}, {kRenderQuality_High, 44100, 48000},
                               {kRenderQuality_Max, 48000, 44100},    {kRenderQuality_Max, 24000, 48000},
                               {kRenderQuality_Max, 32000, 48000},    {kRenderQuality_High, 48000, 96000}};

TEST(ResampleTest, InputFrameZeroLandsOnOutputFrameZeroAtEveryQualityAndLengthsFollowTheRates)
{
    for (const RateCase& c : kRateCases)
    {
        SCOPED_TRACE(::testing::Message() << "quality " << c.mQuality << ", " << c.mFrom << " -> " << c.mTo);
        // An impulse at 300 of 10,001 frames, in two channels of opposite sign.
        std::vector<float> negative = Impulse(10001, 300);
        negative[300] = -1.0f;
        const ProcessedAudio out = Resample({Impulse(10001, 300), negative}, c.mFrom, c.mTo, c.mQuality);
        ASSERT_EQ(out.mResult, kResultSuccess) << out.mError;
        // A partial last frame is rounded up: 10001 frames from 44100 to 48000 make 10885.44,
        // hence 10886.
        EXPECT_EQ(out.mNumFrames, static_cast<std::size_t>(std::ceil(10001.0 * c.mTo / c.mFrom)));
        ASSERT_EQ(out.mChannels.size(), 2u);
        ASSERT_EQ(out.mChannels[1].size(), out.mNumFrames);
        // For 44100 to 48000 the impulse belongs at 326.53, so the peak must be at 327. Half a
        // frame allows only for rounding to a whole frame; a converter delay left in the output
        // would show.
        EXPECT_NEAR(static_cast<double>(Peak(out.mChannels[0])), 300.0 * c.mTo / c.mFrom, 0.5);
        // The second channel carries the negated impulse, so an exact negative at the same frame
        // shows that both channels get the same treatment without mixing.
        EXPECT_EQ(out.mChannels[1][Peak(out.mChannels[0])], -out.mChannels[0][Peak(out.mChannels[0])]);
    }
}

TEST(ResampleTest, LatencyIsWhereAConverterDrivenByTheHostPutsInputFrameZero)
{
    const unsigned int n = 4096;
    for (const RateCase& c : kRateCases)
    {
        SCOPED_TRACE(::testing::Message() << "quality " << c.mQuality << ", " << c.mFrom << " -> " << c.mTo);
        const FrameRate from(c.mFrom);
        const FrameRate to(c.mTo);
        // The latency under test depends on which converter is used, so the same one has to be
        // driven here: a specialized one from High quality up if the rate pair has one, the
        // general one otherwise.
        const bool exact = c.mQuality >= kRenderQuality_High &&
                           AudioResamplerFactory::IsSpecializedResamplerAvailable(from, to);
        InterfaceRef<IAudioResampler> general;
        InterfaceRef<IAudioResamplerSpecialized> special;
        unsigned int m = 0;
        if (exact)
        {
            special = AudioResamplerFactory::CreateSpecializedResampler(from, to, 1);
            // The converter itself says how much input it needs for n output frames, so the single
            // Process call can fill the whole output.
            m = special->GetInputFrameCount(n);
        }
        else
        {
            general = AudioResamplerFactory::CreateAudioResampler(c.mQuality);
            general->Init(from, to, 1, c.mQuality == kRenderQuality_Max);
            m = general->GetInputFrameCount(n);
        }
        AudioBuffer in;
        AudioBuffer out;
        in.Init(1, m + 4); // the exact raisers read a few frames past m
        out.Init(1, n);
        const std::vector<float> impulse = Impulse(m + 4, 300);
        std::copy(impulse.begin(), impulse.end(), in.GetChannel(0));
        in.ClearSilent();
        if (exact)
        {
            special->Process(in, out, static_cast<int>(m), n);
        }
        else
        {
            // The general converter is given exactly m frames, so the four extra ones are taken
            // off the buffer's count before the call.
            in.SetNumFrames(m);
            general->Process(in, out, m, n);
        }
        const std::vector<float> output(out.GetChannel(0), out.GetChannel(0) + n);
        // The latency counts output frames, as it is added after the rate conversion. From 32000
        // to 48000, input frame 300 belongs at 450, and the peak appears that many frames later.
        const double landing = 300.0 * c.mTo / c.mFrom + GetResamplerLatency(c.mQuality, c.mFrom, c.mTo);
        EXPECT_NEAR(static_cast<double>(Peak(output)), landing, 0.5);
    }
}

TEST(ResampleTest, EqualRatesCopyAndInterleavedInputGivesThePlanarResult)
{
    // Equal rates must return the samples bit for bit, without any filtering.
    const ProcessedAudio copy = Resample({{0.25f, -0.5f, 1.0f}}, 48000, 48000);
    EXPECT_EQ(copy.mChannels, (PlanarAudio{{0.25f, -0.5f, 1.0f}}));
    EXPECT_EQ(copy.mNumFrames, 3u);

    std::vector<float> left(2000);
    std::vector<float> right(2000);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = std::sin(0.01f * i);
        right[i] = std::cos(0.03f * i);
        interleaved.insert(interleaved.end(), {left[i], right[i]});
    }
    const ProcessedAudio planar = Resample({left, right}, 44100, 48000);
    const ProcessedAudio fromInterleaved = Resample(interleaved.data(), 2000, 2, 44100, 48000);
    EXPECT_EQ(fromInterleaved.mChannels, planar.mChannels);
    const std::vector<float> back = planar.Interleaved();
    ASSERT_EQ(back.size(), 2 * planar.mNumFrames);
    // Interleaved order is frame times channels plus channel, so index 201 is frame 100 of the
    // right channel.
    EXPECT_EQ(back[2 * 100 + 1], planar.mChannels[1][100]);
}

TEST(ResampleTest, RefusesWithAReasonInsteadOfABrokenContract)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        PlanarAudio mInput;
        double mFrom;
        double mTo;
        RenderQuality mQuality;
        const char* mReason;
    };
    // Each row breaks one precondition and names a fragment the error text must contain. The last
    // two rates differ by a factor of 48, so their ratios, 48 and about 0.021, fall outside 0.04
    // to 16.
    const Case cases[] = {
        {{{1.0f}}, 0.0, 48000, kRenderQuality_Max, "positive and finite"},
        {{{1.0f}}, 48000, -1.0, kRenderQuality_Max, "positive and finite"},
        {{{1.0f}}, 48000, nan, kRenderQuality_Max, "positive and finite"},
        {{{1.0f}}, 44100, 48000, kRenderQuality_Invalid, "quality"},
        {{{1.0f, 2.0f}, {1.0f}}, 44100, 48000, kRenderQuality_Max, "as many frames"},
        // Beyond the windowed sinc's ratios it would give silence.
        {{{1.0f}}, 8000, 384000, kRenderQuality_Max, "from 0.04 to 16"},
        {{{1.0f}}, 384000, 8000, kRenderQuality_High, "from 0.04 to 16"},
    };
    for (const Case& c : cases)
    {
        const ProcessedAudio out = Resample(c.mInput, c.mFrom, c.mTo, c.mQuality);
        EXPECT_EQ(out.mResult, kResultNotSupported);
        EXPECT_NE(out.mError.find(c.mReason), std::string::npos) << out.mError;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(out.mError.rfind("Vorel: Resample: ", 0), 0u) << out.mError;
        EXPECT_TRUE(out.mChannels.empty());
    }
    // This function returns a bare number and has no room for an error text, so NaN marks rates it
    // can't answer for.
    EXPECT_TRUE(std::isnan(GetResamplerLatency(kRenderQuality_Max, 0.0, 48000)));
    // A null pointer is accepted as long as there are no frames to read; with 10 frames it is
    // refused.
    EXPECT_EQ(Resample(nullptr, 0, 2, 44100, 48000).mResult, kResultSuccess);
    EXPECT_EQ(Resample(nullptr, 10, 2, 44100, 48000).mResult, kResultNotSupported);
}

// The library's time scaler installed, as Initialize does.
class TimeStretchTest : public ::testing::Test
{
protected:
    // The factory is global state shared with other tests, which is why TearDown has to undo this.
    void SetUp() override
    {
        SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>(new AudioTimeScalerFactory()));
    }
    void TearDown() override { SetAudioTimeScalerFactory(mInstalled); }

    // Initialized when the fixture is constructed, before SetUp replaces the factory, so it holds
    // the one that was installed earlier. TearDown restores it even if the test body has removed
    // the factory.
    const InterfaceRef<IAudioTimeScalerFactory> mInstalled = GetAudioTimeScalerFactory();
};

TEST_F(TimeStretchTest, ChangesTheLengthKeepsThePitchAndAlignsWithTheInput)
{
    const double rate = 48000.0;
    // The ratio is output length over input length: 36000 frames become 18000 at 0.5 and 72000 at
    // 2.0.
    for (double ratio : {0.5, 1.0, 1.5, 2.0})
    {
        SCOPED_TRACE(ratio);
        // A 600 Hz tone that starts at frame 12,000 of 36,000.
        std::vector<float> tone(36000, 0.0f);
        for (std::size_t i = 12000; i < tone.size(); ++i)
        {
            // At 600 Hz a period is 80 frames. The phase is counted from frame 12000, so the tone
            // begins at zero without a jump.
            tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 600.0 * (i - 12000) / rate));
        }
        const ProcessedAudio out = TimeStretch({tone}, ratio);
        ASSERT_EQ(out.mResult, kResultSuccess) << out.mError;
        EXPECT_NEAR(static_cast<double>(out.mNumFrames), 36000.0 * ratio, 36000.0 * ratio * 0.005);
        const std::vector<float>& signal = out.mChannels[0];
        // The onset: the first frame of an envelope above half the level lies
        // within a window's length of 12,000 x ratio.
        std::size_t onset = 0;
        // The size check ends the search if the tone never appears; the onset is then the signal's
        // length, which fails the comparison below.
        while (onset < signal.size() && std::fabs(signal[onset]) < 0.25f)
        {
            ++onset;
        }
        EXPECT_NEAR(static_cast<double>(onset), 12000.0 * ratio + GetTimeScalerLatency(ratio), 2048.0);
        // The pitch, from the zero crossings of the settled part.
        int crossings = 0;
        // Counting begins at the stretched position of input frame 16000, well after the onset,
        // and leaves out the last 4096 frames, so neither edge distorts the pitch.
        const std::size_t from = static_cast<std::size_t>(16000 * ratio);
        const std::size_t to = out.mNumFrames - 4096;
        for (std::size_t i = from + 1; i < to; ++i)
        {
            // Only rising crossings count, one per period, so crossings per second are the
            // frequency. Plain resampling to double length would give 300 Hz here.
            crossings += signal[i - 1] < 0.0f && signal[i] >= 0.0f ? 1 : 0;
        }
        EXPECT_NEAR(crossings * rate / static_cast<double>(to - from), 600.0, 6.0);
    }
}

TEST_F(TimeStretchTest, RefusesWithAReason)
{
    struct Case
    {
        PlanarAudio mInput;
        double mRatio;
        TimeStretchSettings mSettings;
        const char* mReason;
    };
    TimeStretchSettings badFFT;
    badFFT.mFFTSize = 1000;
    // The first two ratios lie just beyond either end of the range, and 11 channels are one too
    // many. In the fourth row the second channel is empty while the first has one frame.
    const Case cases[] = {
        {{{1.0f}}, 0.05, {}, "[0.1, 10]"},
        {{{1.0f}}, 11.0, {}, "[0.1, 10]"},
        {PlanarAudio(11, std::vector<float>(4)), 2.0, {}, "at most 10 channels"},
        {{{1.0f}, {}}, 2.0, {}, "as many frames"},
        {{{1.0f}}, 2.0, badFFT, "power of two"},
    };
    for (const Case& c : cases)
    {
        const ProcessedAudio out = TimeStretch(c.mInput, c.mRatio, c.mSettings);
        EXPECT_EQ(out.mResult, kResultNotSupported);
        EXPECT_NE(out.mError.find(c.mReason), std::string::npos) << out.mError;
    }
    // A ratio of 20 is out of range, and as with the resampler's latency the answer is NaN.
    EXPECT_TRUE(std::isnan(GetTimeScalerLatency(20.0)));

    // Before Initialize (or after Shutdown) no factory is installed.
    SetAudioTimeScalerFactory({});
    // Input and ratio are valid here, so the absent factory is the only reason left to refuse.
    const ProcessedAudio early = TimeStretch({{1.0f, 2.0f}}, 2.0);
    EXPECT_EQ(early.mResult, kResultNotSupported);
    EXPECT_NE(early.mError.find("call VL::Initialize first"), std::string::npos) << early.mError;
}

} // namespace
} // namespace VL::Kit
