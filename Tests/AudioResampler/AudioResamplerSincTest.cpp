/*
 * Checks a sinc resampler from its filter table up to whole converted streams. Most tests build a
 * converter through MakeSinc, then repeat one cycle: ask GetInputFrameCount how much input a block
 * needs, supply that many frames, and pass the same count to Process. The converter keeps its
 * priming, ring and overflow store between those calls, so the order and the counts matter.
 * Streams made from Signal are compared bit for bit, either with ReferenceFrame, which works from
 * the coefficients alone, or with a second converter run on other block sizes or another kernel.
 * The remaining tests cover gain, silent mode, use before Init and allocations.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResamplerSinc.h"
#include "AudioResampler/ResamplerStream.h"
#include "Support/BlockBuffers.h"
#include "Support/ContractCapture.h"
#include "Support/ProtocolAllocations.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// Compared with the mFile of a captured report, which carries no file extension.
constexpr const char* kSincFile = "Src/AudioResampler/AudioResamplerSinc";

// Passes the ratio as the source rate against a destination rate of 1.0, so it counts input frames
// per output frame: 0.5 doubles the number of frames and 2.0 halves it.
InterfaceRef<AudioResamplerSinc> MakeSinc(double inRatio, unsigned int inChannels, bool inHighQuality)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    sinc->Init(FrameRate(inRatio), FrameRate(1.0), inChannels, inHighQuality);
    return sinc;
}

// Each channel gets its own sine frequency, so swapped channels show up in a comparison. The added
// pattern repeats every 101 frames and lies between 0 and 0.1; frame 1 gives 7919 % 101 = 41, thus
// 0.041. It makes neighbouring frames differ by more than the slow sine would, so a read that is
// off by one frame changes the output.
float Signal(unsigned int inChannel, long long inFrame)
{
    return static_cast<float>(std::sin(0.013 * static_cast<double>(inFrame) * (inChannel + 1))) * 0.7f +
           static_cast<float>((inFrame * 7919) % 101) * 0.001f;
}

TEST(AudioResamplerSincTest, FilterDesignMatchesTheWorkedValues)
{
    struct Case
    {
        // Above ratio 1 the normal filter widens with the ratio: 600 x 2 = 1200 and 600 x 16 =
        // 9600 table steps per side.
        double mRatio;
        bool mHighQuality;
        int mPhases;
        int mHalf;
        int mSideTaps;
        unsigned int mRing;
    };
    const Case cases[] = {
        {0.5, false, 120, 600, 4, 256},
        {1.0, true, 2400, 120000, 49, 2048},
        {2.0, false, 120, 1200, 9, 512},
        {16.0, false, 120, 9600, 79, 4096},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "r " << c.mRatio << " hq " << c.mHighQuality);
        InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(c.mRatio, 1, c.mHighQuality);
        EXPECT_EQ(sinc->GetPhases(), c.mPhases);
        EXPECT_EQ(sinc->GetHalfLength(), c.mHalf);
        // In each row the half length is (side taps + 1) x phases, for example (4 + 1) x 120 =
        // 600, which gives 2 x 4 + 2 = 10 taps per output frame.
        EXPECT_EQ(sinc->GetTapsPerSideMinusOne(), c.mSideTaps);
        EXPECT_EQ(sinc->GetTapsPerFrame(), 2 * c.mSideTaps + 2);
        EXPECT_EQ(sinc->GetRingFrames(), c.mRing);
        // Symmetric, zero at both ends and one past the end.
        EXPECT_EQ(sinc->GetCoefficient(c.mHalf), 0.0f);
        EXPECT_EQ(sinc->GetCoefficient(-c.mHalf), 0.0f);
        EXPECT_EQ(sinc->GetCoefficient(c.mHalf + 1), 0.0f);
        // The stride of 37 shares no factor with 120 or 2400, so the samples move through
        // different phases without visiting each of the up to 120000 entries.
        for (int k = 1; k < c.mHalf; k += 37)
        {
            ASSERT_EQ(sinc->GetCoefficient(k), sinc->GetCoefficient(-k)) << k;
        }
    }
    // Every 60th (1:2) and 40th (2:3) phase of the normal filter are the
    // exact converters' taps.
    InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(0.5, 1, false);
    EXPECT_EQ(sinc->GetCoefficient(0), 0.98899406f);
    EXPECT_EQ(sinc->GetCoefficient(60), 0.6101129f);
    EXPECT_EQ(sinc->GetCoefficient(40), 0.8065488f);
    EXPECT_NEAR(sinc->GetCoefficient(-80), 0.38666168f, 1e-7f);
}

TEST(AudioResamplerSincTest, RequestsIncludeThePrimingOnceThenHalfBlocks)
{
    InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(0.5, 2, false);
    EXPECT_TRUE(sinc->IsIntegerMode());
    // The step is the ratio times the phases, 0.5 x 120 = 60; as a whole number it allows integer
    // mode.
    EXPECT_EQ(sinc->GetStep(), 60.0f);
    EXPECT_EQ(sinc->GetOutputFrameCount(1000), 500u);

    VL::Test::BlockBuffers buffers(2, 1024, 1024);
    auto& [input, output] = buffers;
    unsigned int requested = sinc->GetInputFrameCount(1024);
    // The first request is the ring of 256 frames plus 1024 x 0.5 = 512 for the block itself.
    EXPECT_EQ(requested, 768u);
    sinc->Process(input, output, requested, 1024);
    for (int call = 0; call < 4; ++call)
    {
        requested = sinc->GetInputFrameCount(1024);
        // The store is read after the request but before Process, so it still holds the amount the
        // request was based on.
        EXPECT_EQ(requested, sinc->GetOverflowFrames() >= 1024 ? 0u : 512u);
        sinc->Process(input, output, requested, 1024);
    }
    // Smaller blocks than a half block yields: the surplus builds up until a
    // call is served from the overflow store alone.
    bool sawZero = false;
    for (int call = 0; call < 8; ++call)
    {
        requested = sinc->GetInputFrameCount(100);
        // 100 x 0.5 = 50 input frames are rounded up to 128, which yield 256 output frames. From
        // an empty store that leaves 156, enough for the next call to ask for 0 and leave 56.
        EXPECT_EQ(requested, sinc->GetOverflowFrames() >= 100 ? 0u : 128u);
        sawZero = sawZero || requested == 0;
        sinc->Process(input, output, requested, 100);
    }
    EXPECT_TRUE(sawZero);
    // Reset then Init: the priming is asked for again.
    sinc->Reset();
    sinc->Init(FrameRate(0.5), FrameRate(1.0), 2, false);
    // The two requests follow each other with no Process between them, which shows that asking
    // alone uses up the priming: 256 + 512 first, then only the rounded block.
    EXPECT_EQ(sinc->GetInputFrameCount(1024), 768u);
    EXPECT_EQ(sinc->GetInputFrameCount(100), 128u) << "50 rounded up to a half block";
}

// The same ratio of 0.91875 falls into either mode depending on the quality: 0.91875 x 120 =
// 110.25 is fractional, while 0.91875 x 2400 = 2205 is whole.
TEST(AudioResamplerSincTest, IntegerAndFractionalModes)
{
    InterfaceRef<AudioResamplerSinc> normal = MakeSinc(44100.0 / 48000.0, 1, false);
    EXPECT_FALSE(normal->IsIntegerMode());
    EXPECT_EQ(normal->GetStep(), 110.25f);
    InterfaceRef<AudioResamplerSinc> high = MakeSinc(44100.0 / 48000.0, 1, true);
    EXPECT_TRUE(high->IsIntegerMode());
    EXPECT_EQ(high->GetStep(), 2205.0f);
}

// The stream as the filter defines it, computed frame by frame without the
// ring: output n at input position n s / P, that is frame floor(n s / P) and
// phase n s mod P; taps that fall before the stream read silence.
float ReferenceFrame(const AudioResamplerSinc& inSinc, const std::vector<float>& inStream, long long inOutput)
{
    const int phases = inSinc.GetPhases();
    const int side = inSinc.GetTapsPerSideMinusOne();
    const long long advance = inOutput * static_cast<long long>(inSinc.GetStep());
    const long long read = advance / phases;
    const int phase = static_cast<int>(advance % phases);
    double sum = 0.0;
    for (int t = 1; t <= 2 * side + 2; ++t)
    {
        const long long frame = read - side - 1 + t;
        const float sample = frame < 0 ? 0.0f : inStream[static_cast<std::size_t>(frame)];
        // Each product is rounded to float before it is added in double. The callers compare for
        // exact equality, so another rounding order here could change the last bits and fail them.
        const float product = inSinc.GetCoefficient(-(side + 1) * phases - phase + t * phases) * sample;
        sum += static_cast<double>(product);
    }
    return static_cast<float>(sum);
}

TEST(AudioResamplerSincTest, BlocksOfAnySizeGiveTheFiltersStream)
{
    for (double ratio : {0.5, 2.0, 0.25, 1.25})
    {
        SCOPED_TRACE(ratio);
        InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(ratio, 2, false);
        // ReferenceFrame is only valid for whole steps; these ratios give 60, 240, 30 and 150.
        ASSERT_TRUE(sinc->IsIntegerMode());
        // The sizes mix single frames with blocks larger than the ring: at ratio 0.5, 2048 output
        // frames take 1024 input frames through a ring of 256.
        const std::vector<unsigned int> blocks = {1024, 1, 77, 512, 300, 2048, 5};
        const auto out = VL::Test::ConvertStream(*sinc, 2, Signal, blocks, 8000);
        // The furthest read is at ratio 2.0: output 7999 sits at frame 15998 and its last tap at
        // 16008, well inside the 40000.
        std::vector<float> stream(40000);
        for (std::size_t j = 0; j < stream.size(); ++j)
        {
            // Channel 1, to match the out[1] compared below.
            stream[j] = Signal(1, static_cast<long long>(j));
        }
        for (long long i = 0; i < 8000; ++i)
        {
            ASSERT_EQ(out[1][static_cast<std::size_t>(i)], ReferenceFrame(*sinc, stream, i)) << "frame " << i;
        }
    }
}

// The steps here are about 130.6 and 2612.2, so ReferenceFrame cannot be used. The stream of
// steady 1024-frame blocks is the yardstick instead.
TEST(AudioResamplerSincTest, FractionalModeStreamDoesNotDependOnBlockSizes)
{
    for (bool highQuality : {false, true})
    {
        SCOPED_TRACE(highQuality);
        auto convert = [&](const std::vector<unsigned int>& inBlocks)
        {
            // A fresh converter per run, so no ring or overflow content carries over from the
            // previous block pattern.
            InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
            sinc->Init(FrameRate(48000.0), FrameRate(44100.0), 1, highQuality);
            return VL::Test::ConvertStream(*sinc, 1, Signal, inBlocks, 6000)[0];
        };
        const std::vector<float> steady = convert({1024});
        const std::vector<float> varied = convert({3, 1000, 64, 1, 2047, 513});
        for (std::size_t i = 0; i < 6000; ++i)
        {
            ASSERT_EQ(varied[i], steady[i]) << "frame " << i;
        }
    }
}

// Blocks so small that n x r < 1, from the first block on: each still asks
// for a half block when the overflow store cannot serve it, and the first
// primes the whole ring, so the stream is the one of large blocks instead of
// zeros after the first half block. Every frame kernel gives the scalar
// kernel's stream of large blocks.
TEST(AudioResamplerSincTest, BlocksBelowOneInputFrameContinueTheStream)
{
    struct Case
    {
        double mSource;
        double mDestination;
        bool mHighQuality;
        std::vector<unsigned int> mBlocks;
    };
    // The rows cover both modes: steps 110.25 and 4.8 are fractional, 2205 and 60 are whole. At 1
    // -> 25 even the 24-frame block needs only 24 x 0.04 = 0.96 input frames. The last row puts
    // large blocks between single frames.
    const Case cases[] = {
        {44100.0, 48000.0, false, {1}},
        {44100.0, 48000.0, true, {1}},
        {24000.0, 48000.0, false, {1}},
        {1.0, 25.0, false, {1, 24, 3}},
        {44100.0, 48000.0, false, {1, 1000, 1, 1, 333}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mSource << " -> " << c.mDestination << " hq " << c.mHighQuality
                                        << " first block " << c.mBlocks[0]);
        using Kernel = AudioResamplerSinc::Kernel;
        auto convert = [&](const std::vector<unsigned int>& inBlocks, Kernel inKernel)
        {
            InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
            sinc->Init(FrameRate(c.mSource), FrameRate(c.mDestination), 2, c.mHighQuality);
            // Chosen before the first block, so the whole stream runs through one kernel.
            sinc->SetKernel(inKernel);
            return VL::Test::ConvertStream(*sinc, 2, Signal, inBlocks, 5001);
        };
        const auto steady = convert({1024}, Kernel::kScalar);
        for (Kernel kernel : {Kernel::kScalar, Kernel::kSSE2, Kernel::kAVX2})
        {
            // A kernel the machine lacks is skipped rather than failed, so a pass there says
            // nothing about that kernel.
            if (!AudioResamplerSinc::IsKernelAvailable(kernel))
            {
                continue;
            }
            SCOPED_TRACE(static_cast<int>(kernel));
            const auto small = convert(c.mBlocks, kernel);
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (std::size_t i = 0; i < 5001; ++i)
                {
                    ASSERT_EQ(small[ch][i], steady[ch][i]) << "channel " << ch << " frame " << i;
                }
            }
        }
    }
}

TEST(AudioResamplerSincTest, StreamGoesOnPastTwoToThe32InputFrames)
{
    // A second resampler's position counts are moved to just below 2^32
    // after its priming; it must go on giving the first one's stream.
    for (double ratio : {0.5, 48000.0 / 44100.0})
    {
        SCOPED_TRACE(ratio);
        InterfaceRef<AudioResamplerSinc> reference = MakeSinc(ratio, 2, false);
        InterfaceRef<AudioResamplerSinc> late = MakeSinc(ratio, 2, false);
        AudioBuffer input;
        // Has to hold the largest request, which is the first with its priming; at ratio 0.5 that
        // is 768 frames.
        input.Init(2, 2048);
        AudioBuffer expected;
        expected.Init(2, 1024);
        AudioBuffer output;
        output.Init(2, 1024);
        long long frame = 0;
        // U passes 2^32 within the next two blocks.
        for (int block = 0; block < 12; ++block)
        {
            const unsigned int m = reference->GetInputFrameCount(1024);
            // Both converters are fed from one buffer with one count, so a request that differs
            // after the jump must stop the test before Process.
            ASSERT_EQ(late->GetInputFrameCount(1024), m);
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int j = 0; j < m; ++j)
                {
                    input.GetChannel(ch)[j] = Signal(ch, frame + j);
                }
            }
            frame += m;
            reference->Process(input, expected, m, 1024);
            late->Process(input, output, m, 1024);
            if (block == 0)
            {
                // Only the late converter is moved. The distance of 1000 is less than the 2 x 512
                // input frames that two blocks take at ratio 0.5.
                late->SetConsumedPositions((std::uint64_t{1} << 32) - 1000);
            }
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int i = 0; i < 1024; ++i)
                {
                    ASSERT_EQ(output.GetChannel(ch)[i], expected.GetChannel(ch)[i])
                        << "block " << block << " channel " << ch << " frame " << i;
                }
            }
        }
        // Two silent streams would also compare equal, so the last frame must carry signal.
        EXPECT_NE(output.GetChannel(0)[1023], 0.0f);
    }
}

// With a constant input of 1 each output frame is the sum of its taps, so this measures the
// filter's gain at zero frequency. The tolerance leaves room for sums that differ from phase to
// phase.
TEST(AudioResamplerSincTest, ConstantInputGain)
{
    struct Case
    {
        double mRatio;
        bool mHighQuality;
        double mGain;
        double mTolerance;
    };
    for (const Case& c : {Case{0.5, false, 0.989, 0.0005}, Case{44100.0 / 48000.0, false, 0.989, 0.0005},
                          Case{1.0, true, 0.9994, 0.0002}})
    {
        SCOPED_TRACE(c.mRatio);
        InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(c.mRatio, 1, c.mHighQuality);
        const auto out = VL::Test::ConvertStream(
            *sinc, 1, [](unsigned int, long long) { return 1.0f; }, {1024}, 8192);
        // Early frames still have taps before the stream, which read silence. The longest filter
        // here, 49 side taps at ratio 1, is filled from frame 49 on, so starting at 200 clears all
        // three cases.
        for (std::size_t i = 200; i < 8192; ++i)
        {
            ASSERT_NEAR(out[0][i], c.mGain, c.mTolerance) << i;
        }
    }
}

TEST(AudioResamplerSincTest, UnsupportedRatioStaysSilent)
{
    InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(20.0, 2, false);
    EXPECT_TRUE(sinc->IsUnsupportedRatio());
    // 4096 x 20 = 81920 is capped at 2048, while 10 x 20 = 200 below passes unchanged. Neither
    // includes priming.
    EXPECT_EQ(sinc->GetInputFrameCount(4096), 2048u);
    EXPECT_EQ(sinc->GetInputFrameCount(10), 200u);
    EXPECT_EQ(sinc->GetOutputFrameCount(4096), 1u);
    AudioBuffer input;
    input.Init(2, 2048);
    for (unsigned int j = 0; j < 2048; ++j)
    {
        // Non-zero input, so that zeros in the output cannot simply come from the input.
        input.GetChannel(0)[j] = input.GetChannel(1)[j] = 1.0f;
    }
    AudioBuffer output;
    output.Init(2, 4096);
    // A marker in the last frame: finding 0 there afterwards proves that Process wrote silence
    // over the full length instead of leaving the buffer alone.
    output.GetChannel(1)[4095] = 3.0f;
    sinc->Process(input, output, 2048, 4096);
    EXPECT_EQ(output.GetChannel(1)[4095], 0.0f);
    EXPECT_EQ(output.GetChannel(0)[0], 0.0f);

    // No Reset comes before this Init. A converter working at 2.0 would ask for at least 4096 x 2
    // = 8192 frames, so 2048 shows that the silent state has held.
    sinc->Init(FrameRate(2.0), FrameRate(1.0), 2, false);
    EXPECT_EQ(sinc->GetInputFrameCount(4096), 2048u) << "still silent after a later Init";
    output.GetChannel(0)[7] = 3.0f;
    sinc->Process(input, output, 2048, 4096);
    EXPECT_EQ(output.GetChannel(0)[7], 0.0f);

    InterfaceRef<AudioResamplerSinc> slow = MakeSinc(0.01, 1, false);
    // A working filter would ask for its ring and a half block first, so a request of 1 shows
    // silent mode at this low ratio too.
    EXPECT_EQ(slow->GetInputFrameCount(10), 1u) << "0.1 raised to 1";
}

using AudioResamplerSincContractTest = VL::Test::ContractCaptureTest;

TEST_F(AudioResamplerSincContractTest, ReportsUseBeforeInit)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    AudioBuffer buffer;
    // 16 frames match the counts passed below, leaving the missing Init as the condition to be
    // reported.
    buffer.Init(1, 16);
    auto reportCount = [&] { return mContracts.GetReports().size(); };
    // Looks at the newest report only, so it is paired with a count check that shows the last call
    // added exactly one.
    auto lastIsInited = [&]
    {
        const auto reports = mContracts.GetReports();
        return !reports.empty() && reports.back().mCondition == "mInited" &&
               reports.back().mFile == kSincFile &&
               reports.back().mMessage == VL::Test::kInputContractMessage;
    };
    sinc->GetOutputFrameCount(16);
    EXPECT_EQ(reportCount(), 1u);
    EXPECT_TRUE(lastIsInited());
    sinc->GetInputFrameCount(16);
    EXPECT_EQ(reportCount(), 2u);
    EXPECT_TRUE(lastIsInited());
    sinc->Process(buffer, buffer, 16, 16);
    EXPECT_EQ(reportCount(), 3u);
    EXPECT_TRUE(lastIsInited());

    sinc->Init(FrameRate(1.0), FrameRate(1.0), 1, false);
    sinc->GetInputFrameCount(16);
    // The count staying at 3 shows that Init lifts the condition; the Reset below brings it back.
    EXPECT_EQ(reportCount(), 3u);
    sinc->Reset();
    sinc->GetInputFrameCount(16);
    EXPECT_EQ(reportCount(), 4u) << "Reset needs a new Init";
}

TEST(AudioResamplerSincTest, ProcessAllocatesNothing)
{
    for (bool highQuality : {false, true})
    {
        // Built before the counted call, so what the constructor and Init allocate is left out.
        // The ratio gives a fractional step in both qualities.
        InterfaceRef<AudioResamplerSinc> sinc = MakeSinc(48000.0 / 44100.0, 2, highQuality);
        EXPECT_EQ(VL::Test::CountProtocolAllocations(*sinc, 2, 8192, 1024, 6), 0u);
    }
}

} // namespace
} // namespace VL
