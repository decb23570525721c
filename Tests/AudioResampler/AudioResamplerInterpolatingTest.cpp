// Linear and cubic resamplers.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResamplerCubic.h"
#include "AudioResampler/AudioResamplerLinear.h"
#include "AudioResampler/ResamplerStream.h"
#include "Support/ProtocolAllocations.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// The sine gives each channel its own phase and the step of inFrame % 7 adds a small sawtooth, so
// swapped channels, a dropped frame or a repeated one changes the values. Frame 8 on channel 0,
// for example, adds 0.01 to the sine part.
float Ramp(unsigned int inChannel, long long inFrame)
{
    return static_cast<float>(std::sin(0.05 * static_cast<double>(inFrame) + inChannel)) * 0.5f +
           static_cast<float>(inFrame % 7) * 0.01f;
}

template <class Resampler>
class InterpolatingResamplerTest : public ::testing::Test
{
};

// Each traits type pairs a resampler with kExtra, the frames a fresh instance wants beyond n at
// ratio 1. The tests derive their other expected counts from it, so a new interpolator needs only
// one more such type in Classes.
struct LinearTraits
{
    using Class = AudioResamplerLinear;
    static constexpr unsigned int kExtra = 1; // n + 1 input frames at ratio 1
};
struct CubicTraits
{
    using Class = AudioResamplerCubic;
    static constexpr unsigned int kExtra = 2;
};
using Classes = ::testing::Types<LinearTraits, CubicTraits>;
TYPED_TEST_SUITE(InterpolatingResamplerTest, Classes);

// A fresh resampler at ratio 1 asks for floor((n - 1) + kExtra + 1) frames, so 100 outputs need
// 101 for linear and 102 for cubic. Reset has to bring that start-up surplus back, which the
// request for a single frame checks.
TYPED_TEST(InterpolatingResamplerTest, RatioOneIsTheIdentityStream)
{
    InterfaceRef<typename TypeParam::Class> resampler(new typename TypeParam::Class());
    resampler->Init(FrameRate(48000.0), FrameRate(48000.0), 2, false);
    EXPECT_EQ(resampler->GetInputFrameCount(100), 100u + TypeParam::kExtra);
    resampler->Reset();
    EXPECT_EQ(resampler->GetInputFrameCount(1), 1u + TypeParam::kExtra);

    const std::vector<unsigned int> blocks = {100, 1, 37, 256, 3};
    const auto out = Test::ConvertStream(*resampler, 2, Ramp, blocks, 2000);
    for (unsigned int ch = 0; ch < 2; ++ch)
    {
        for (std::size_t i = 0; i < out[ch].size(); ++i)
        {
            // Exact equality is possible because the position stays on whole frames at ratio 1.
            // The interpolation weights are then exactly one and zero, and each sample passes
            // through without rounding.
            ASSERT_EQ(out[ch][i], Ramp(ch, static_cast<long long>(i))) << "channel " << ch << " frame " << i;
        }
    }
    // After the first block the stream needs exactly n frames per block.
    EXPECT_EQ(resampler->GetInputFrameCount(64), 64u);
}

TYPED_TEST(InterpolatingResamplerTest, BlockSizesDoNotChangeTheStream)
{
    struct Case
    {
        double mSource;
        double mDestination;
    };
    // Two ratios lie near 1, while 0.37 places several outputs between neighbouring inputs. At 2.5
    // linear outputs fall at 0, 2.5, 5 and 7.5, so some input frames, such as 1 and 4, contribute
    // to no output and must still be stepped over.
    for (const Case c : {Case{44100.0, 48000.0}, Case{48000.0, 44100.0}, Case{0.37, 1.0}, Case{2.5, 1.0}})
    {
        SCOPED_TRACE(c.mSource / c.mDestination);
        // A new resampler is built for each run, so both block patterns start from the same
        // position and empty history.
        auto convert = [&](const std::vector<unsigned int>& inBlocks)
        {
            InterfaceRef<typename TypeParam::Class> resampler(new typename TypeParam::Class());
            resampler->Init(FrameRate(c.mSource), FrameRate(c.mDestination), 1, false);
            return Test::ConvertStream(*resampler, 1, Ramp, inBlocks, 3000)[0];
        };
        const std::vector<float> whole = convert({3000});
        const std::vector<float> pieces = convert({1, 2, 3, 5, 8, 13, 500, 64, 1023});
        ASSERT_GE(pieces.size(), 3000u);
        for (std::size_t i = 0; i < 3000; ++i)
        {
            // The position is kept relative to the block, so its low bits
            // round differently from one long accumulation.
            ASSERT_NEAR(pieces[i], whole[i], 2e-6) << "frame " << i;
        }
    }
}

// Checks the two frame count formulas against values worked out here, first for a ratio below 1
// and then after SetRates has moved a resampler that has processed nothing to ratio 2.
TYPED_TEST(InterpolatingResamplerTest, RatesAndCountsAndRateChange)
{
    InterfaceRef<typename TypeParam::Class> resampler(new typename TypeParam::Class());
    resampler->Init(FrameRate(44100.0), FrameRate(48000.0), 1, true);
    EXPECT_EQ(resampler->GetSourceRate(), FrameRate(44100.0));
    EXPECT_EQ(resampler->GetDestinationRate(), FrameRate(48000.0));
    // The expected ratio is rounded through float before it is widened again, because 0.91875 has
    // no exact float form and the counts are compared with what that rounded value gives.
    const double ratio = static_cast<double>(static_cast<float>(44100.0 / 48000.0));
    const double extent = TypeParam::kExtra + 1.0;
    // The last of n outputs lies (n - 1) * ratio past the start, and extent adds the frames its
    // interpolation reads. Here 1023 * 0.91875 is about 939.88, giving 941 frames for linear and
    // 942 for cubic.
    EXPECT_EQ(resampler->GetInputFrameCount(1024),
              static_cast<unsigned int>(std::floor(1023 * ratio + extent)));
    // q = ceil((n - d) / ratio) with d = extent - 1.
    const unsigned int outputs = resampler->GetOutputFrameCount(1024);
    // With 1024 input frames linear gives ceil(1023 / 0.91875) = 1114 outputs and cubic ceil(1022
    // / 0.91875) = 1113.
    EXPECT_EQ(outputs, static_cast<unsigned int>(std::ceil((1024 - (extent - 1.0)) / ratio)));
    // For no input the formula would turn negative, -1 for linear and -2 for cubic, so the
    // unsigned result has to be held at zero.
    EXPECT_EQ(resampler->GetOutputFrameCount(0), 0u);

    resampler->SetRates(FrameRate(96000.0), FrameRate(48000.0));
    EXPECT_EQ(resampler->GetSourceRate(), FrameRate(96000.0));
    // At ratio 2 the tenth output lies 18 frames in, so linear asks for 20 frames and cubic for
    // 21.
    EXPECT_EQ(resampler->GetInputFrameCount(10), 9u * 2u + TypeParam::kExtra + 1u);
}

// Init runs before the counting starts, so memory it sets up is not counted. The rule tested is
// that later processing calls work in that memory alone.
TYPED_TEST(InterpolatingResamplerTest, ProcessAllocatesNothing)
{
    InterfaceRef<typename TypeParam::Class> resampler(new typename TypeParam::Class());
    resampler->Init(FrameRate(44100.0), FrameRate(48000.0), 2, false);
    EXPECT_EQ(Test::CountProtocolAllocations(*resampler, 2, 2048, 1024, 4), 0u);
}

TEST(AudioResamplerLinearTest, InterpolatesAcrossTheBlockEdge)
{
    InterfaceRef<AudioResamplerLinear> object(new AudioResamplerLinear());
    AudioResamplerLinear& resampler = *object;
    resampler.Init(FrameRate(1.0), FrameRate(2.0), 1, false);
    EXPECT_EQ(resampler.GetRatio(), 0.5);
    AudioBuffer input;
    input.Init(1, 8);
    AudioBuffer output;
    output.Init(1, 8);
    const float first[] = {0.0f, 1.0f, 3.0f};
    std::copy(first, first + 3, input.GetChannel(0));
    ASSERT_EQ(resampler.GetInputFrameCount(4), 3u);
    // The four outputs lie at 0, 0.5, 1 and 1.5, and the last is the mean of 1 and 3.
    resampler.Process(input, output, 3, 4);
    EXPECT_EQ(std::vector<float>(output.GetChannel(0), output.GetChannel(0) + 4),
              (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
    // Four outputs advance the position by 2, and taking off the 3 consumed frames leaves -1,
    // which is the last frame of this block. History holds the newest frame first.
    EXPECT_EQ(resampler.GetPosition(), -1.0);
    EXPECT_EQ(resampler.GetHistory(), (std::vector<float>{3.0f, 1.0f}));
    // Next block: the first output sits on the last frame of the previous one.
    input.GetChannel(0)[0] = 5.0f;
    // The outputs lie at -1, -0.5 and 0, giving 3, the mean of 3 and 5, and 5. The 9 is requested
    // as the upper neighbour of position 0 but has no weight there.
    input.GetChannel(0)[1] = 9.0f;
    ASSERT_EQ(resampler.GetInputFrameCount(3), 2u);
    resampler.Process(input, output, 2, 3);
    EXPECT_EQ(std::vector<float>(output.GetChannel(0), output.GetChannel(0) + 3),
              (std::vector<float>{3.0f, 4.0f, 5.0f}));
}

TEST(AudioResamplerCubicTest, TableIsSharedAndCounted)
{
    // The count belongs to the whole process, so an instance still held by an earlier test would
    // fail this check.
    ASSERT_EQ(AudioResamplerCubic::GetInstanceCount(), 0);
    {
        InterfaceRef<AudioResamplerCubic> first(new AudioResamplerCubic());
        InterfaceRef<AudioResamplerCubic> second(new AudioResamplerCubic());
        EXPECT_EQ(AudioResamplerCubic::GetInstanceCount(), 2);
        const float* table = AudioResamplerCubic::GetTable();
        // t = 0 and row 1024 (a copy of row 0, never addressed).
        EXPECT_EQ(std::vector<float>(table, table + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
        EXPECT_EQ(std::vector<float>(table + 4096, table + 4100),
                  (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
        // t = 0.5: u = 1/32; every weight is exact in float.
        EXPECT_EQ(std::vector<float>(table + 2048, table + 2052),
                  (std::vector<float>{-0.03125f, 0.46875f, 0.65625f, -0.09375f}));
        for (int row = 0; row < 1024; ++row)
        {
            const float* w = table + 4 * row;
            // Weights that sum to 1 leave a constant signal at its level for every fractional
            // position.
            ASSERT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f) << row;
        }
        // The last row approaches (0, 0, 1, 0).
        EXPECT_NEAR(table[4 * 1023 + 2], 1.0f, 2e-3f);
    }
    EXPECT_EQ(AudioResamplerCubic::GetInstanceCount(), 0);
    // The table is read here with no instance alive, so its storage has to outlast the instances
    // while its contents do not.
    EXPECT_EQ(AudioResamplerCubic::GetTable()[1], 0.0f) << "emptied with the last instance";
    InterfaceRef<AudioResamplerCubic> again(new AudioResamplerCubic());
    EXPECT_EQ(AudioResamplerCubic::GetTable()[1], 1.0f) << "rebuilt by the next first instance";
}

TEST(AudioResamplerCubicTest, OneFramePerCallKeepsTheLastFourFramesInOrder)
{
    InterfaceRef<AudioResamplerCubic> resampler(new AudioResamplerCubic());
    // Eight outputs advance the input by one frame. The first call asks for floor(7/8 + 3) = 3
    // frames, and later calls ask for one, so history must shift by single frames instead of being
    // refilled from one block.
    resampler->Init(FrameRate(1.0), FrameRate(8.0), 2, false);
    AudioBuffer input;
    input.Init(2, 4);
    AudioBuffer output;
    output.Init(2, 64);
    std::vector<float> stream;
    long long frame = 0;
    for (int call = 0; call < 12; ++call)
    {
        const unsigned int m = resampler->GetInputFrameCount(8);
        ASSERT_LE(m, 4u);
        for (unsigned int j = 0; j < m; ++j, ++frame)
        {
            // Values start at 1 so that a zero in history can only mean a frame not yet supplied.
            // Channel 1 carries the negated value, which exposes mixed-up channels.
            input.GetChannel(0)[j] = static_cast<float>(frame + 1);
            input.GetChannel(1)[j] = -static_cast<float>(frame + 1);
            stream.push_back(static_cast<float>(frame + 1));
        }
        resampler->Process(input, output, m, 8);
        if (resampler->GetPosition() < 1.0)
        {
            const std::vector<float>& history = resampler->GetHistory();
            for (unsigned int row = 0; row < 4; ++row)
            {
                // History is interleaved by channel with the newest frame in row 0. After the
                // first three frames the rows hold 3, 2, 1 and 0.
                const float expected = stream.size() > row ? stream[stream.size() - 1 - row] : 0.0f;
                ASSERT_EQ(history[row * 2], expected) << "call " << call << " row " << row;
                ASSERT_EQ(history[row * 2 + 1], -expected);
            }
        }
    }
}

} // namespace
} // namespace VL
