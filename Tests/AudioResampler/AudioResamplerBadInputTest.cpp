/*
 * Feeds the resamplers unusable rates, huge or zero frame counts, short buffers and too much
 * input, and checks that they report it and stay usable where that is expected. Each test follows
 * the normal order of calls: Init or the factory, then GetInputFrameCount, then Process with that
 * many frames. Reports collect in the fixture's mContracts and are matched by condition text,
 * while marked output samples show whether a refused call wrote anything. The sinc has tests of
 * its own; linear and cubic share one typed suite, and the 1:2 and 2:3 converters another.
 */
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResampler1to2Specialized.h"
#include "AudioResampler/AudioResampler2to3Specialized.h"
#include "AudioResampler/AudioResamplerCubic.h"
#include "AudioResampler/AudioResamplerLinear.h"
#include "AudioResampler/AudioResamplerSinc.h"
#include "AudioResampler/ResamplerStream.h"
#include "Support/ContractCapture.h"
#include "Support/MarkedBuffers.h"
#include "Vorel.h"

namespace VL
{
namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One report of rates Init cannot work with, from the given file.
::testing::AssertionResult ReportedUnusableRates(const VL::Test::ContractCapture& inContracts,
                                                 const std::string& inFile)
{
    const auto reports = inContracts.GetReports();
    // The size is tested first, so reports[0] is not touched when there are no reports.
    if (reports.size() != 1 || reports[0].mCondition != "ratesUsable" || reports[0].mFile != inFile)
    {
        return ::testing::AssertionFailure()
               << reports.size() << " reports"
               << (reports.empty() ? "" : ", first " + reports[0].mCondition + " in " + reports[0].mFile);
    }
    return ::testing::AssertionSuccess();
}

using AudioResamplerBadInputTest = VL::Test::ContractCaptureTest;

// Two zero rates give a NaN ratio: reported, then silence, not a filter built
// from NaN.
TEST_F(AudioResamplerBadInputTest, SincWithNaNRatioIsSilent)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    sinc->Init(FrameRate(0.0), FrameRate(0.0), 1, false);
    EXPECT_TRUE(sinc->IsUnsupportedRatio());
    EXPECT_EQ(sinc->GetInputFrameCount(64), 1u);
    AudioBuffer input;
    input.Init(1, 64);
    AudioBuffer output;
    output.Init(1, 64);
    // A sample left over from before: a Process that returned without writing would leave 0.5 here
    // and fail the check below.
    output.GetChannel(0)[3] = 0.5f;
    sinc->Process(input, output, 1, 64);
    EXPECT_EQ(output.GetChannel(0)[3], 0.0f);
    EXPECT_TRUE(ReportedUnusableRates(mContracts, "Src/AudioResampler/AudioResamplerSinc"));
}

// Every quality treats a rate that is not positive and finite alike: one
// report from Init, the same small requests, and silence over the whole
// output. Linear and cubic work again after an Init with usable rates.
TEST_F(AudioResamplerBadInputTest, InitWithRatesNotPositiveAndFiniteReportsThenIsSilent)
{
    struct Case
    {
        const char* mName;
        double mSource;
        double mDestination;
        unsigned int mRequest; // input frames asked for 64 output frames
    };
    // The requests follow from source / destination. -48000 / -24000 is +2, so 64 output frames
    // ask for 128, although both rates are refused. A zero destination gives infinity, and the
    // request is 2048, or 32 input frames per output frame. The other ratios are zero, negative or
    // NaN and ask for a single frame.
    const Case cases[] = {
        {"zero source", 0.0, 48000.0, 1},
        {"zero destination", 48000.0, 0.0, 2048},
        {"two zero rates", 0.0, 0.0, 1},
        {"negative source", -48000.0, 44100.0, 1},
        {"both negative", -48000.0, -24000.0, 128},
        {"NaN source", kNaN, 44100.0, 1},
        {"infinite destination", 48000.0, kInfinity, 1},
    };
    // Draft and medium expect their report from the same source file, so the two share one name
    // here. mRecovers is false for the sinc, which skips the second half of the loop body.
    const struct
    {
        RenderQuality mQuality;
        const char* mFile;
        bool mRecovers;
    } qualities[] = {
        {kRenderQuality_Draft, "Src/AudioResampler/InterpolatingResampler", true},
        {kRenderQuality_Medium, "Src/AudioResampler/InterpolatingResampler", true},
        {kRenderQuality_High, "Src/AudioResampler/AudioResamplerSinc", false},
    };
    for (const auto& quality : qualities)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.mName) + ", quality " + std::to_string(quality.mQuality));
            mContracts.Clear();
            InterfaceRef<IAudioResampler> resampler =
                AudioResamplerFactory::CreateAudioResampler(quality.mQuality);
            resampler->Init(FrameRate(c.mSource), FrameRate(c.mDestination), 2, false);
            EXPECT_TRUE(ReportedUnusableRates(mContracts, quality.mFile));
            // Drops the report from Init, so the zero count after Process covers just the requests
            // and the block.
            mContracts.Clear();
            const unsigned int request = resampler->GetInputFrameCount(64);
            EXPECT_EQ(request, c.mRequest);
            EXPECT_EQ(resampler->GetOutputFrameCount(64), 1u);
            VL::Test::MarkedBuffers buffers(2, request, 2, 64);
            // A non-zero input sample and a marker in the very last output sample. The silence
            // must therefore be written by the resampler over the full 64 frames; it cannot come
            // from silent input or an untouched buffer.
            buffers.mInput.GetChannel(1)[0] = 1.0f;
            buffers.mOutput.GetChannel(1)[63] = VL::Test::MarkedBuffers::kMarker;
            resampler->Process(buffers.mInput, buffers.mOutput, request, 64);
            for (unsigned int channel = 0; channel < 2; ++channel)
            {
                for (unsigned int frame = 0; frame < 64; ++frame)
                {
                    ASSERT_EQ(buffers.mOutput.GetChannel(channel)[frame], 0.0f) << channel << ":" << frame;
                }
            }
            // The bad rates are reported once by Init and not again for each block, which would
            // flood the reports during playback.
            EXPECT_EQ(mContracts.GetCount(), 0u);
            if (!quality.mRecovers)
            {
                continue;
            }
            // Equal rates give ratio 1, so a constant input of 0.5 must come out as exactly 0.5.
            resampler->Init(FrameRate(48000.0), FrameRate(48000.0), 2, false);
            const unsigned int next = resampler->GetInputFrameCount(64);
            VL::Test::MarkedBuffers again(2, next, 2, 64);
            for (unsigned int frame = 0; frame < next; ++frame)
            {
                again.mInput.GetChannel(0)[frame] = 0.5f;
            }
            resampler->Process(again.mInput, again.mOutput, next, 64);
            // Frame 32 lies in the middle of the block, well past the first frames, whose taps can
            // still reach the history from before this block.
            EXPECT_EQ(again.mOutput.GetChannel(0)[32], 0.5f);
            EXPECT_EQ(mContracts.GetCount(), 0u);
        }
    }
}

// Counts past 2^32 saturate instead of wrapping to small requests.
TEST_F(AudioResamplerBadInputTest, SincHugeCountsSaturate)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    // Sixteen input frames for each output frame take the request to about 6.9e10, far past what
    // 32 bits hold, so the largest unsigned value is expected.
    sinc->Init(FrameRate(16.0), FrameRate(1.0), 1, false);
    constexpr unsigned int kHuge = 4294967295u;
    EXPECT_EQ(sinc->GetOutputFrameCount(kHuge), kHuge);
    EXPECT_EQ(sinc->GetInputFrameCount(kHuge), kHuge) << "the first request, with the priming";
    EXPECT_EQ(sinc->GetInputFrameCount(kHuge), kHuge);
}

// Depends on nothing but channel and absolute frame number, so streams cut into different blocks
// can be fed identical samples. The channel number shifts the phase by one radian, which makes
// swapped channels show up.
float Tone(unsigned int inChannel, long long inFrame)
{
    return static_cast<float>(std::sin(0.031 * static_cast<double>(inFrame) + inChannel)) * 0.6f;
}

// An empty block asks for no input, and the empty call leaves the stream as
// it was, the sinc's priming included; otherwise an empty block would ask for
// about 2^32 frames (n - 1 wrapping) or throw away half of the priming.
TEST_F(AudioResamplerBadInputTest, ZeroFramesOutNeedZeroFramesIn)
{
    // Both lists add up to 1402 frames. The second puts empty blocks at the start, where the
    // priming is still due, twice in a row, and between ordinary blocks.
    const std::vector<unsigned int> plain = {300, 1, 1024, 77};
    const std::vector<unsigned int> withEmpty = {0, 300, 0, 0, 1, 1024, 0, 77};
    // Compares bit for bit, as an empty block must not change even rounding. A failed ASSERT
    // leaves just this lambda, so the loop over the cases carries on.
    auto expectSameStream =
        [](const std::vector<std::vector<float>>& inWithEmpty, const std::vector<std::vector<float>>& inPlain)
    {
        for (std::size_t ch = 0; ch < inPlain.size(); ++ch)
        {
            for (std::size_t i = 0; i < inPlain[ch].size(); ++i)
            {
                ASSERT_EQ(inWithEmpty[ch][i], inPlain[ch][i]) << "channel " << ch << " frame " << i;
            }
        }
    };
    struct GeneralCase
    {
        const char* mName;
        RenderQuality mQuality;
        bool mHighQuality;
    };
    for (const GeneralCase& c :
         {GeneralCase{"linear", kRenderQuality_Low, false},
          GeneralCase{"cubic", kRenderQuality_Medium, false}, GeneralCase{"sinc", kRenderQuality_High, false},
          GeneralCase{"sinc, high quality", kRenderQuality_High, true}})
    {
        SCOPED_TRACE(c.mName);
        // Builds a fresh resampler for each use, so the probing request for zero frames cannot
        // disturb the state of the two streams compared below.
        auto make = [&]
        {
            InterfaceRef<IAudioResampler> resampler = AudioResamplerFactory::CreateAudioResampler(c.mQuality);
            resampler->Init(FrameRate(44100.0), FrameRate(48000.0), 2, c.mHighQuality);
            return resampler;
        };
        const unsigned int zero = make()->GetInputFrameCount(0);
        EXPECT_EQ(zero, 0u);
        if (zero != 0)
        {
            continue; // no stream of four-billion-frame blocks
        }
        // Two instances, because a resampler carries its history and position from block to block.
        InterfaceRef<IAudioResampler> withGaps = make();
        InterfaceRef<IAudioResampler> without = make();
        expectSameStream(VL::Test::ConvertStream(*withGaps, 2, Tone, withEmpty, 3000),
                         VL::Test::ConvertStream(*without, 2, Tone, plain, 3000));
    }
    // 24000 to 48000 selects the 1:2 converter, 32000 to 48000 the 2:3 one.
    for (double source : {24000.0, 32000.0})
    {
        SCOPED_TRACE(source);
        auto make = [&] {
            return AudioResamplerFactory::CreateSpecializedResampler(FrameRate(source), FrameRate(48000.0),
                                                                     2);
        };
        // These converters need input buffers longer than the count they ask for; one holding just
        // that count is refused in a later test. This is the margin handed to ConvertStream, 4
        // frames for 1:2 and 3 for 2:3.
        const unsigned int lookAhead = source == 24000.0 ? 4u : 3u;
        const unsigned int zero = make()->GetInputFrameCount(0);
        EXPECT_EQ(zero, 0u);
        if (zero != 0)
        {
            continue;
        }
        InterfaceRef<IAudioResamplerSpecialized> withGaps = make();
        InterfaceRef<IAudioResamplerSpecialized> without = make();
        expectSameStream(VL::Test::ConvertStream(*withGaps, 2, lookAhead, Tone, withEmpty, 3000),
                         VL::Test::ConvertStream(*without, 2, lookAhead, Tone, plain, 3000));
    }
    // Empty blocks are valid calls, so none of the streams above may leave a report.
    EXPECT_EQ(mContracts.GetCount(), 0u);
}

// Buffers with fewer channels or frames than the call needs: one report,
// nothing read or written, and the stream goes on once the buffers fit.
TEST_F(AudioResamplerBadInputTest, SincRefusesBuffersShortOfTheCall)
{
    using Case = VL::Test::ShortBufferCase;
    // Each row is short in one dimension and ample in the others, so the report can come from that
    // one shortage. The numbers are input channels, input frames, output channels and output
    // frames.
    const Case cases[] = {
        {"input short of channels", 1, 4096, 2, 1024},
        {"output short of channels", 2, 4096, 1, 1024},
        {"input short of frames", 2, 100, 2, 1024},
        {"output short of frames", 2, 4096, 2, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        mContracts.Clear();
        InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
        // Half an input frame per output frame: 1024 output frames need somewhat over 512 input
        // frames, so 4096 is plenty and 100 too few.
        sinc->Init(FrameRate(0.5), FrameRate(1.0), 2, false);
        const unsigned int request = sinc->GetInputFrameCount(1024);
        VL::Test::MarkedBuffers buffers(c);
        auto& [input, output] = buffers;
        sinc->Process(input, output, request, 1024);
        ASSERT_EQ(mContracts.GetCount(), 1u);
        EXPECT_EQ(mContracts.GetReports()[0].mCondition, "buffersFit");
        // Channel 0, frame 0 exists even in the shortest buffers, so every row can read it.
        EXPECT_EQ(output.GetChannel(0)[0], VL::Test::MarkedBuffers::kMarker);

        AudioBuffer fullInput;
        fullInput.Init(2, request);
        fullInput.Zero();
        AudioBuffer fullOutput;
        fullOutput.Init(2, 1024);
        // Uses the request from before the refused call. That still fits because the refusal left
        // the stream where it was.
        sinc->Process(fullInput, fullOutput, request, 1024);
        EXPECT_EQ(mContracts.GetCount(), 1u);
    }
}

// Runs each typed test below once for linear and once for cubic. The base class members are
// reached through this-> because the fixture depends on a template parameter.
template <class Resampler>
class InterpolatingBadInputTest : public VL::Test::ContractCaptureTest
{
};
using InterpolatingClasses = ::testing::Types<AudioResamplerLinear, AudioResamplerCubic>;
TYPED_TEST_SUITE(InterpolatingBadInputTest, InterpolatingClasses);

// Rates the position cannot step by are refused by SetRates and the stream
// keeps its ratio; a later block still reads only what the buffers hold.
// (Init refuses every rate that is not positive and finite, above.)
TYPED_TEST(InterpolatingBadInputTest, RefusesRatiosThatAreNotFiniteAndNonNegative)
{
    struct Case
    {
        const char* mName;
        double mSource;
        double mDestination;
    };
    // The quotients are infinity, about -1.09, NaN and NaN, none of which can move a read position
    // forward through the input.
    const Case cases[] = {
        {"zero destination", 48000.0, 0.0},
        {"negative source", -48000.0, 44100.0},
        {"two zero rates", 0.0, 0.0},
        {"NaN source", kNaN, 44100.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        {
            this->mContracts.Clear();
            InterfaceRef<TypeParam> resampler(new TypeParam());
            // Starts from a valid ratio of 48000 / 96000 = 0.5, so there is a known state for the
            // refused SetRates to leave alone.
            resampler->Init(FrameRate(48000.0), FrameRate(96000.0), 1, false);
            resampler->SetRates(FrameRate(c.mSource), FrameRate(c.mDestination));
            ASSERT_EQ(this->mContracts.GetCount(), 1u);
            EXPECT_EQ(this->mContracts.GetReports()[0].mCondition, "ratioUsable");
            EXPECT_EQ(resampler->GetRatio(), 0.5);
            // The stored source rate must survive along with the ratio; keeping one and replacing
            // the other would leave the two in disagreement.
            EXPECT_EQ(resampler->GetSourceRate().GetValue(), 48000.0);
            // The request is worked out from the kept ratio and the input buffer holds exactly
            // that many frames. A ratio changed behind the scenes would ask for or read something
            // else.
            const unsigned int request = resampler->GetInputFrameCount(64);
            AudioBuffer input;
            input.Init(1, request);
            input.Zero();
            AudioBuffer output;
            output.Init(1, 64);
            resampler->Process(input, output, request, 64);
            EXPECT_EQ(this->mContracts.GetCount(), 1u);
        }
    }
}

// Buffers short of the call's channels or frames: one report, nothing read or
// written.
TYPED_TEST(InterpolatingBadInputTest, RefusesBuffersShortOfTheCall)
{
    using Case = VL::Test::ShortBufferCase; // input frames given as the input count too
    // 64 frames at r = 2 read 130 input frames (linear) or 131 (cubic).
    const Case cases[] = {
        {"input short of channels", 1, 200, 2, 64},
        {"output short of channels", 2, 200, 1, 64},
        {"input short of the frames read", 2, 100, 2, 64},
        {"output short of frames", 2, 200, 2, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        this->mContracts.Clear();
        InterfaceRef<TypeParam> resampler(new TypeParam());
        resampler->Init(FrameRate(96000.0), FrameRate(48000.0), 2, false);
        VL::Test::MarkedBuffers buffers(c);
        auto& [input, output] = buffers;
        // In the third row the buffer does hold the 100 frames it is said to, so comparing count
        // and buffer size finds nothing wrong. The shortage appears only against the 130 or 131
        // frames that the taps reach.
        resampler->Process(input, output, c.mInputFrames, 64);
        ASSERT_EQ(this->mContracts.GetCount(), 1u);
        EXPECT_EQ(this->mContracts.GetReports()[0].mCondition, "buffersFit");
        EXPECT_EQ(output.GetChannel(0)[0], VL::Test::MarkedBuffers::kMarker);
        EXPECT_EQ(resampler->GetPosition(), 0.0) << "the stream did not move";
    }
}

// Far more input than asked for would leave taps before the history: the
// stream goes on from the oldest frame it keeps.
TYPED_TEST(InterpolatingBadInputTest, MoreInputThanAskedKeepsTapsInTheHistory)
{
    InterfaceRef<TypeParam> resampler(new TypeParam());
    resampler->Init(FrameRate(1.0), FrameRate(1.0), 1, false);
    AudioBuffer input;
    input.Init(1, 100);
    input.Zero();
    AudioBuffer output;
    output.Init(1, 4);
    // Four output frames at ratio 1 use up 4 of the 100 input frames. The next position would then
    // lie about 96 frames before the next block, much further back than the history goes.
    resampler->Process(input, output, 100, 4);
    ASSERT_EQ(this->mContracts.GetCount(), 1u);
    EXPECT_EQ(this->mContracts.GetReports()[0].mCondition, "positionReachable");
    // Negative positions lie in frames kept from earlier blocks. The limit for cubic is one frame
    // further back than for linear.
    const double oldest = std::is_same_v<TypeParam, AudioResamplerCubic> ? -3.0 : -2.0;
    EXPECT_EQ(resampler->GetPosition(), oldest);
    // Asks again from the corrected position, and the normal call that follows must add no report.
    resampler->Process(input, output, resampler->GetInputFrameCount(4), 4);
    EXPECT_EQ(this->mContracts.GetCount(), 1u);
}

// Typed fixture for the two fixed-ratio converters, which come from the factory rather than from
// new and Init.
template <class Converter>
class SpecializedBadInputTest : public VL::Test::ContractCaptureTest
{
protected:
    // Picks the source rate that makes the factory choose Converter. The cast back to the concrete
    // class is needed for GetPhase, and would yield null if the factory had chosen another class.
    InterfaceRef<Converter> Make(unsigned int inChannels)
    {
        const double source = std::is_same_v<Converter, AudioResampler1to2Specialized> ? 24000.0 : 32000.0;
        InterfaceRef<IAudioResamplerSpecialized> made = AudioResamplerFactory::CreateSpecializedResampler(
            FrameRate(source), FrameRate(48000.0), inChannels);
        return InterfaceRef<Converter>(dynamic_cast<Converter*>(made.Get()));
    }
};
using SpecializedClasses = ::testing::Types<AudioResampler1to2Specialized, AudioResampler2to3Specialized>;
TYPED_TEST_SUITE(SpecializedBadInputTest, SpecializedClasses);

// One report, nothing read or written, the phase unmoved.
TYPED_TEST(SpecializedBadInputTest, RefusesBuffersShortOfTheCallAndNegativeCounts)
{
    struct Case
    {
        const char* mName;
        unsigned int mInputChannels;
        unsigned int mInputExtra; // frames past m
        unsigned int mOutputChannels;
        unsigned int mOutputFrames;
        bool mNegativeCount;
    };
    // Eight extra frames cover the 3 or 4 that the converters look ahead, while zero extra leaves
    // exactly m and is too short. The negative count comes with ample buffers, so the count itself
    // has to cause the refusal.
    const Case cases[] = {
        {"input short of channels", 1, 8, 2, 96, false},     {"output short of channels", 2, 8, 1, 96, false},
        {"input holding only m frames", 2, 0, 2, 96, false}, {"output short of frames", 2, 8, 2, 50, false},
        {"negative input count", 2, 8, 2, 96, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        this->mContracts.Clear();
        InterfaceRef<TypeParam> converter = this->Make(2);
        const int phase = converter->GetPhase();
        const unsigned int m = converter->GetInputFrameCount(96);
        VL::Test::MarkedBuffers buffers(c.mInputChannels, m + c.mInputExtra, c.mOutputChannels,
                                        c.mOutputFrames);
        auto& [input, output] = buffers;
        // The count is a signed int here, unlike the unsigned request, hence the cast. A negative
        // value must be caught before it takes part in any index.
        converter->Process(input, output, c.mNegativeCount ? -1000000 : static_cast<int>(m), 96);
        ASSERT_EQ(this->mContracts.GetCount(), 1u);
        EXPECT_EQ(this->mContracts.GetReports()[0].mCondition, "buffersFit");
        EXPECT_EQ(output.GetChannel(0)[0], VL::Test::MarkedBuffers::kMarker);
        EXPECT_EQ(converter->GetPhase(), phase);
    }
}

// Far more input than asked for: the next first tap stays within the history,
// at the same fraction of an input frame.
TYPED_TEST(SpecializedBadInputTest, MoreInputThanAskedKeepsTapsInTheHistory)
{
    InterfaceRef<TypeParam> converter = this->Make(1);
    AudioBuffer input;
    // 200 frames leave room for the look-ahead past the 101 given, so the call passes the buffer
    // check and reaches the one on the phase.
    input.Init(1, 200);
    input.Zero();
    AudioBuffer output;
    output.Init(1, 4);
    // The phase counts halves of an input frame for 1:2 and thirds for 2:3. An output frame adds 1
    // or 2 of these units and an input frame takes off 2 or 3. The converters start at phase 2 or
    // 3, which gives the sums below.
    converter->Process(input, output, 101, 4);
    ASSERT_EQ(this->mContracts.GetCount(), 1u);
    EXPECT_EQ(this->mContracts.GetReports()[0].mCondition, "phaseReachable");
    // 1:2: 2 + 4 - 202 = -196, a whole frame; 2:3: 3 + 8 - 303 = -292, two thirds past one.
    const int expected = std::is_same_v<TypeParam, AudioResampler1to2Specialized> ? -6 : -7;
    // The phase is moved by whole input frames, so its remainder stays the same. -196 and -6 are
    // both even; -292 and -7 both leave 2 when divided by 3. Clamping to a fixed number instead
    // would shift the output by part of a frame.
    EXPECT_EQ(converter->GetPhase(), expected);
    // Must be asked after the correction, since the number of frames needed depends on the phase.
    const unsigned int m = converter->GetInputFrameCount(4);
    converter->Process(input, output, static_cast<int>(m), 4);
    EXPECT_EQ(this->mContracts.GetCount(), 1u);
}

} // namespace
} // namespace VL
