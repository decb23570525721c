/*
 * Checks generated signals against values worked out by hand at 48000 frames per second. The tests
 * build a Signal from settings and a rate, then read it by frame and channel, singly through At or
 * as a block through Read. A value must depend only on the settings, the channel and the frame
 * asked for, not on earlier reads, and frames outside the duration are silent.
 */
#include "Host/Source/Signal.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

const FrameRate kRate(48000.0);

TEST(SignalTest, SineHasItsFrequencyAndAmplitude)
{
    const Signal sine({.mShape = SignalShape::kSine,
                       .mFrequency = 1000.0,
                       .mAmplitude = 0.5,
                       .mDuration = 1.0,
                       .mNumChannels = 2},
                      kRate);
    EXPECT_EQ(sine.GetNumFrames(), 48000);
    // 48 frames per cycle: a quarter cycle is frame 12.
    EXPECT_EQ(sine.At(0, 0), 0.0f);
    EXPECT_EQ(sine.At(12, 0), 0.5f);
    EXPECT_EQ(sine.At(12, 1), 0.5f);
    // Frame 36 is three quarters through a 48-frame cycle, and 48 * 900 moves it 900 whole cycles
    // on, to frame 43236. The phase may carry rounding that far in, so this allows a few float
    // steps where the early frames compare exactly.
    EXPECT_FLOAT_EQ(sine.At(36 + 48 * 900, 0), -0.5f);
    // Outside the signal: silence, also on channels it does not have.
    EXPECT_EQ(sine.At(-12 + 48, 2), 0.0f);
    EXPECT_EQ(sine.At(48000, 0), 0.0f);
    EXPECT_EQ(sine.At(-36, 0), 0.0f);
}

TEST(SignalTest, AnyStretchReadsTheSameValuesInAnyOrder)
{
    for (const SignalShape shape : {SignalShape::kSine, SignalShape::kSweep, SignalShape::kNoise})
    {
        SCOPED_TRACE(static_cast<int>(shape));
        const Signal signal({.mShape = shape,
                             .mFrequency = 100.0,
                             .mEndFrequency = 8000.0,
                             .mDuration = 2.0,
                             .mSeed = 7,
                             .mNumChannels = 2},
                            kRate);
        std::vector<float> a(300), b(300), c(100);
        float* first[] = {a.data(), b.data()};
        // The signal ends at frame 96000 (2 s), so a[0] to a[99] are signal and the rest is
        // silence.
        signal.Read(95900, first, 2, 300); // runs past the end
        float* later[] = {c.data()};
        // Starts 50 frames after the first read, so c[i] lines up with a[50 + i]; asking for one
        // channel of two must not change its values.
        signal.Read(96000 - 50, later, 1, 100);
        for (int i = 0; i < 100; ++i)
        {
            EXPECT_EQ(c[i], a[50 + i]);
        }
        for (int i = 100; i < 300; ++i)
        {
            EXPECT_EQ(a[i], 0.0f);
        }
        EXPECT_EQ(signal.At(1234, 1), signal.At(1234, 1));
    }
}

TEST(SignalTest, NoiseIsUniformWithinItsAmplitudeAndDiffersByChannelAndSeed)
{
    const SignalSettings settings{
        .mShape = SignalShape::kNoise, .mAmplitude = 0.25, .mDuration = 1.0, .mSeed = 3, .mNumChannels = 2};
    const Signal noise(settings, kRate);
    SignalSettings other = settings;
    other.mSeed = 4;
    const Signal otherNoise(other, kRate);
    double sum = 0.0;
    int sameAcrossChannels = 0;
    int sameAcrossSeeds = 0;
    for (int64_t i = 0; i < 48000; ++i)
    {
        const float value = noise.At(i, 0);
        ASSERT_LE(std::fabs(value), 0.25f);
        sum += value;
        sameAcrossChannels += value == noise.At(i, 1);
        sameAcrossSeeds += value == otherNoise.At(i, 0);
    }
    EXPECT_NEAR(sum / 48000.0, 0.0, 0.005);
    EXPECT_LT(sameAcrossChannels, 10);
    EXPECT_LT(sameAcrossSeeds, 10);
}

TEST(SignalTest, SweepStartsAndEndsAtItsFrequencies)
{
    const Signal sweep({.mShape = SignalShape::kSweep,
                        .mFrequency = 100.0,
                        .mEndFrequency = 1000.0,
                        .mAmplitude = 1.0,
                        .mDuration = 10.0,
                        .mNumChannels = 1},
                       kRate);
    // Zero crossings per second near the start and near the end.
    auto crossings = [&](int64_t inFrom)
    {
        int count = 0;
        for (int64_t i = inFrom; i < inFrom + 4800; ++i)
        {
            count += (sweep.At(i, 0) < 0.0f) != (sweep.At(i + 1, 0) < 0.0f);
        }
        // 20 crossings in 4800 frames (0.1 s) give 20 * 10 / 2 = 100, so one crossing more or less
        // moves the result by 5.
        return count * 10 / 2; // per second, two per cycle
    };
    EXPECT_NEAR(crossings(0), 100, 5);
    // Starts at 475199 so that the last i + 1 is 479999, the final frame; one frame later would
    // read silence.
    EXPECT_NEAR(crossings(48000 * 10 - 4801), 1000, 30);
    EXPECT_EQ(Signal({.mShape = SignalShape::kSilence, .mDuration = 1.0}, kRate).At(100, 0), 0.0f);
}

} // namespace
} // namespace VL::Host
