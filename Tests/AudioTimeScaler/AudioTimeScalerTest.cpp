#include "AudioTimeScaler/AudioTimeScaler.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTimeScaler/RealFFT.h"
#include "Support/BlockBuffers.h"
#include "Support/ProtocolAllocations.h"
#include "Vorel.h"

namespace VL
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

// Pitch 1.0, transform size 2048 and mode 1 stay fixed. A failed Init is recorded but does not
// stop the test, so the caller would then go on with an uninitialised scaler whose requests are 0.
InterfaceRef<AudioTimeScaler> MakeScaler(double inRatio, unsigned int inChannels = 1, double inRate = 48000.0)
{
    InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
    EXPECT_EQ(scaler->Init(inRatio, FrameRate(inRate), inChannels, 1.0, 2048, 1), kResultSuccess);
    return scaler;
}

// Runs the calling protocol in blocks of inBlock output frames until
// inTotal frames are out; channel 0's output.
std::vector<float> Stretch(IAudioTimeScaler& ioScaler, unsigned int inChannels,
                           const std::function<float(long long)>& inSignal, unsigned int inBlock,
                           std::size_t inTotal)
{
    std::vector<float> out;
    AudioBuffer input;
    // Sized once for the largest request, which is the first: at r = 0.5 and blocks of 4096 that
    // is 33280 frames, while later requests are 8704 or 0.
    input.Init(inChannels, ioScaler.GetMaxInputFrameCount(inBlock));
    AudioBuffer output;
    output.Init(inChannels, inBlock);
    long long frame = 0;
    while (out.size() < inTotal)
    {
        // Asked once per block, because a second call would give a different answer: at r = 2 and
        // 4096 frames the first is 10752 and the next 2560.
        const unsigned int m = ioScaler.GetInputFrameCount(inBlock);
        for (unsigned int ch = 0; ch < inChannels; ++ch)
        {
            for (unsigned int j = 0; j < m; ++j)
            {
                input.GetChannel(ch)[j] = inSignal(frame + j);
            }
        }
        // There is no look-ahead, so the next block starts right after these m frames. When m is 0
        // the position stays and the output comes from the overflow store.
        frame += m;
        EXPECT_EQ(ioScaler.Process(input, output, m, inBlock), inBlock);
        // Whole blocks are appended, so the result can run past inTotal: 40000 frames in blocks of
        // 4096 give 40960.
        out.insert(out.end(), output.GetChannel(0), output.GetChannel(0) + inBlock);
    }
    return out;
}

TEST(AudioTimeScalerTest, RequestSizes)
{
    InterfaceRef<AudioTimeScaler> half = MakeScaler(0.5);
    EXPECT_EQ(half->GetRatio(), 0.5);
    // A plain request is n / r taken to the next multiple of 512 above it, here 8192 to 8704. The
    // first one adds the start-up amount, 24576 at this ratio, which makes 33280.
    EXPECT_EQ(half->GetMaxInputFrameCount(4096), 33280u);
    {
        VL::Test::BlockBuffers buffers(1, 33280, 4096);
        auto& [input, output] = buffers;
        ASSERT_EQ(half->GetInputFrameCount(4096), 33280u);
        EXPECT_EQ(half->Process(input, output, 33280, 4096), 4096u);
    }
    bool sawZero = false;
    for (int call = 0; call < 6; ++call)
    {
        // Read before the request, whose answer depends on it: with 4096 or more frames waiting,
        // the block needs no input and m is 0. Process must still deliver a full block then.
        const unsigned int waiting = half->GetOverflowCount(0);
        const unsigned int m = half->GetInputFrameCount(4096);
        EXPECT_EQ(m, waiting >= 4096 ? 0u : 8704u);
        sawZero = sawZero || m == 0;
        VL::Test::BlockBuffers buffers(1, 8704, 4096);
        auto& [input, output] = buffers;
        EXPECT_EQ(half->Process(input, output, m, 4096), 4096u);
    }
    EXPECT_TRUE(sawZero) << "the start-up surplus is served from the overflow store";

    InterfaceRef<AudioTimeScaler> twice = MakeScaler(2.0);
    EXPECT_EQ(twice->GetChannelRecord(0).GetAnalysisHop(), 256);
    EXPECT_EQ(twice->GetChannelRecord(0).GetSynthesisHop(), 512);
    // The plain request is 4096 / 2 = 2048 taken up to 2560; the start-up amount at this ratio is
    // 8192.
    EXPECT_EQ(twice->GetInputFrameCount(4096), 10752u);
    EXPECT_EQ(twice->GetInputFrameCount(4096), 2560u);

    // The first count of either kind carries the start-up amount.
    InterfaceRef<AudioTimeScaler> counted = MakeScaler(2.0);
    // 10000 x 2 = 20000 goes up to 20480, the next multiple of 512. This first count uses up the
    // start-up amount for input requests too, so the one for 100 frames below gives 512 and not
    // 8704.
    EXPECT_EQ(counted->GetOutputFrameCount(10000), 20480u - 8192u);
    EXPECT_EQ(counted->GetOutputFrameCount(10000), 20480u);
    EXPECT_EQ(counted->GetInputFrameCount(100), 512u);
    // Reset drops the whole set-up, so an Init has to follow, and that brings back the start-up
    // amount for the next first count.
    counted->Reset();
    EXPECT_EQ(counted->GetInputFrameCount(100), 0u) << "not initialised";
    EXPECT_EQ(counted->GetRatio(), 0.0);
    counted->Init(0.5, FrameRate(48000.0), 1, 1.0, 2048, 1);
    EXPECT_EQ(counted->GetOutputFrameCount(1000), 0u) << "start-up output below 24576 input frames";
    counted->Reset();
    counted->Init(0.5, FrameRate(48000.0), 1, 1.0, 2048, 1);
    EXPECT_EQ(counted->GetOutputFrameCount(24576), 0u) << "12800 less the start-up is none, not a wrap";
    counted->Reset();
    counted->Init(0.5, FrameRate(48000.0), 1, 1.0, 2048, 1);
    // 100000 x 0.5 = 50000 goes up to 50176 before the start-up amount comes off.
    EXPECT_EQ(counted->GetOutputFrameCount(100000), 50176u - 24576u);
    EXPECT_EQ(counted->GetInputFrameCount(100), 512u);
}

TEST(AudioTimeScalerTest, HopsWindowsAndOrigins)
{
    InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
    EXPECT_EQ(scaler->GetRatio(), 0.0) << "before Init";
    ASSERT_EQ(scaler->Init(0.8, FrameRate(48000.0), 2, 1.0, 2048, 1), kResultSuccess);
    // Whole hops cannot meet 0.8 exactly: 0.8 x 512 = 409.6 is rounded to 410, and the reported
    // ratio is the effective one, 410 / 512.
    EXPECT_EQ(scaler->GetRatio(), 0.80078125);
    // Init prepares the records of all kMaxChannels channels, although it was asked for two. A
    // length of 4095 spans the indices -2047 to 2047, and the synthesis origin is the analysis
    // origin times the effective ratio, 0.80078125 x -1536 = -1230.
    for (unsigned int index = 0; index < AudioTimeScaler::kMaxChannels; ++index)
    {
        const Detail::TimeScalerChannel& record = scaler->GetChannelRecord(index);
        ASSERT_EQ(record.GetAnalysisLength(), 4095);
        ASSERT_EQ(record.GetSynthesisLength(), 4095);
        ASSERT_EQ(record.GetAnalysisHop(), 512);
        ASSERT_EQ(record.GetSynthesisHop(), 410);
        ASSERT_EQ(record.GetSynthesisSize(), 2048);
        ASSERT_EQ(record.GetSynthesisTransformSize(), 2048);
        ASSERT_EQ(record.GetAnalysisTime(), -1536);
        ASSERT_EQ(record.GetSynthesisTime(), static_cast<int>(0.80078125f * -1536.0f));
    }
    const Detail::TimeScalerChannel& record = scaler->GetChannelRecord(0);
    // Adds mirrored pairs from the centre outwards, so one pass checks both the symmetry and the
    // total, which is 2 and not 1.
    float sum = record.GetAnalysisWindow(0);
    for (int k = 1; k <= 2047; ++k)
    {
        sum += record.GetAnalysisWindow(-k) + record.GetAnalysisWindow(k);
        ASSERT_EQ(record.GetAnalysisWindow(-k), record.GetAnalysisWindow(k));
    }
    EXPECT_NEAR(sum, 2.0f, 1e-5f);
    // The synthesis window's sinc factor has its zeros at multiples of the
    // synthesis hop (to float rounding of k x pi).
    const float centre = record.GetSynthesisWindow(0);
    // Dividing by the centre value takes out the gain. 410 is one hop and -820 two hops back; at
    // 205, half a hop, the sinc alone is 2 / pi, about 0.64, so a bound of 0.5 leaves room for the
    // window's other factor.
    EXPECT_NEAR(record.GetSynthesisWindow(410) / centre, 0.0f, 1e-6f);
    EXPECT_NEAR(record.GetSynthesisWindow(-820) / centre, 0.0f, 1e-6f);
    EXPECT_GT(record.GetSynthesisWindow(205) / centre, 0.5f);
    EXPECT_EQ(record.GetSynthesisWindow(0), 1.0f / record.GetAnalysisWindowGain());
}

// Init accepts a ratio of 12 but switches to silent mode, where requests carry no start-up amount
// and Process writes zeros.
TEST(AudioTimeScalerTest, SilentModeOutsideTheRange)
{
    InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
    ASSERT_EQ(scaler->Init(12.0, FrameRate(48000.0), 2, 1.0, 2048, 1), kResultSuccess);
    EXPECT_TRUE(scaler->IsSilent());
    // floor(n / r) bounded to 1 ... 2048.
    EXPECT_EQ(scaler->GetInputFrameCount(4096), 341u);
    // 10 / 12 falls to 0 and is raised to 1; 100000 / 12 = 8333 is cut to 2048.
    EXPECT_EQ(scaler->GetInputFrameCount(10), 1u);
    EXPECT_EQ(scaler->GetInputFrameCount(100000), 2048u);
    EXPECT_EQ(scaler->GetOutputFrameCount(4096), 1u);
    AudioBuffer input;
    input.Init(2, 341);
    AudioBuffer output;
    output.Init(2, 4096);
    // A planted sample in the last frame of the last channel shows that Process clears the block
    // to its end.
    output.GetChannel(1)[4095] = 0.5f;
    EXPECT_EQ(scaler->Process(input, output, 341, 4096), 4096u);
    EXPECT_EQ(output.GetChannel(1)[4095], 0.0f);
    EXPECT_TRUE(output.IsSilent());
    // Nothing clears it; the requests follow the r of the latest Init.
    ASSERT_EQ(scaler->Init(4.0, FrameRate(48000.0), 2, 1.0, 2048, 1), kResultSuccess);
    EXPECT_TRUE(scaler->IsSilent());
    EXPECT_EQ(scaler->GetInputFrameCount(4096), 1024u);
    output.GetChannel(0)[17] = 0.5f;
    // 341 frames are fewer than the 1024 requested, but silent output does not depend on the
    // input.
    EXPECT_EQ(scaler->Process(input, output, 341, 4096), 4096u);
    EXPECT_TRUE(output.IsSilent());
    EXPECT_EQ(output.GetChannel(0)[17], 0.0f);

    InterfaceRef<AudioTimeScaler> slow(new AudioTimeScaler());
    slow->Init(0.05, FrameRate(48000.0), 1, 1.0, 2048, 1);
    // 10 / 0.05 = 200 comes back without rounding to a multiple of 512 and without a start-up
    // amount, so 0.05 lies below the range and is silent as well.
    EXPECT_EQ(slow->GetInputFrameCount(10), 200u);
}

TEST(AudioTimeScalerTest, FailedInitLeavesItUninitialised)
{
    struct Case
    {
        unsigned int mChannels;
        unsigned int mFFTSize;
        unsigned int mMode;
    };
    // One bad argument per case: 11 channels, a size of 2000 that is not a power of two, a size of
    // 0, and mode 4.
    for (const Case& c : {Case{11, 2048, 1}, Case{2, 2000, 1}, Case{2, 0, 1}, Case{2, 2048, 4}})
    {
        SCOPED_TRACE(testing::Message() << c.mChannels << " " << c.mFFTSize << " " << c.mMode);
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        EXPECT_TRUE(IsFailure(scaler->Init(0.8, FrameRate(48000.0), c.mChannels, 1.0, c.mFFTSize, c.mMode)));
        EXPECT_FALSE(scaler->IsInited());
        EXPECT_EQ(scaler->GetInputFrameCount(100), 0u);
        EXPECT_EQ(scaler->GetOutputFrameCount(100), 0u);
        EXPECT_EQ(scaler->GetMaxInputFrameCount(100), 0u);
        EXPECT_EQ(scaler->GetRatio(), 0.0);
        AudioBuffer buffer;
        buffer.Init(2, 16);
        buffer.GetChannel(0)[3] = 0.25f;
        // One buffer serves as input and output, so the planted sample would reveal a write.
        EXPECT_EQ(scaler->Process(buffer, buffer, 16, 16), 0u);
        EXPECT_EQ(buffer.GetChannel(0)[3], 0.25f) << "writes nothing";
    }
}

// Peak frequency (Hz) of inSamples[inFrom, inFrom + 65536) under a Hann
// window, with parabolic interpolation between bins.
double PeakFrequency(const std::vector<float>& inSamples, std::size_t inFrom, double inRate)
{
    // The caller must supply at least inFrom + 65536 samples. At 48 kHz a bin is then about 0.73
    // Hz wide.
    constexpr unsigned int kSize = 65536;
    Detail::RealFFT fft;
    EXPECT_TRUE(fft.Setup(kSize));
    std::vector<float> data(kSize);
    for (unsigned int i = 0; i < kSize; ++i)
    {
        data[i] = inSamples[inFrom + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / kSize));
    }
    fft.Forward(data.data());
    auto power = [&](unsigned int k)
    {
        // Forward leaves the real part of bin k at index k and its imaginary part at kSize - k.
        // The two end bins have no imaginary part: for 0 the index would be one past the end, and
        // for kSize / 2 it would be the real part again.
        const double im = (k == 0 || k == kSize / 2) ? 0.0 : data[kSize - k];
        return static_cast<double>(data[k]) * data[k] + im * im;
    };
    unsigned int peak = 1;
    // Bins 0 and kSize / 2 are left out of the search, so peak - 1 and peak + 1 below are valid
    // bins.
    for (unsigned int k = 1; k < kSize / 2; ++k)
    {
        if (power(k) > power(peak))
        {
            peak = k;
        }
    }
    const double a = std::log(power(peak - 1));
    const double b = std::log(power(peak));
    const double c = std::log(power(peak + 1));
    // Vertex of the parabola through the three log powers. Equal neighbours give no shift, and a
    // stronger upper one moves the result up. A tone of 1000 Hz at 48 kHz lies at bin 1365.33, so
    // the whole bin alone would be a third of a bin off.
    return (peak + 0.5 * (a - c) / (a - 2.0 * b + c)) * inRate / kSize;
}

TEST(AudioTimeScalerTest, SineKeepsItsFrequencyAndLevel)
{
    constexpr double kRate = 48000.0;
    constexpr double kFrequency = 1000.0;
    constexpr double kBin = kRate / 65536.0;
    const double inputRms = 0.5 / std::sqrt(2.0);
    for (double ratio : {0.5, 0.8, 1.25, 2.0})
    {
        SCOPED_TRACE(ratio);
        InterfaceRef<AudioTimeScaler> scaler = MakeScaler(ratio, 2, kRate);
        // Twenty blocks of 4096 give exactly these 81920 frames. The first 16384 stay out of both
        // measurements, so that the start-up does not weigh on them.
        const auto out = Stretch(
            *scaler, 2,
            [](long long t)
            { return static_cast<float>(0.5 * std::sin(2.0 * kPi * kFrequency * t / kRate)); },
            4096, 16384 + 65536);
        const double frequency = PeakFrequency(out, 16384, kRate);
        double power = 0.0;
        for (std::size_t i = 16384; i < 16384 + 65536; ++i)
        {
            power += static_cast<double>(out[i]) * out[i];
        }
        const double levelDb = 20.0 * std::log10(std::sqrt(power / 65536.0) / inputRms);
        std::cout << "[quality] time scaler r " << ratio << " (effective " << scaler->GetRatio() << "): peak "
                  << frequency << " Hz, frequency error " << (frequency - kFrequency) / kBin
                  << " bins of 65536, level error " << levelDb << " dB\n";
        // The tolerance is about 0.73 Hz, so a tone moved along with the ratio, to 500 or 2000 Hz
        // for instance, fails by far.
        EXPECT_NEAR(frequency, kFrequency, kBin);
        EXPECT_NEAR(levelDb, 0.0, 1.0);
    }
}

TEST(AudioTimeScalerTest, FullScaleOutputIsClipped)
{
    InterfaceRef<AudioTimeScaler> scaler = MakeScaler(0.5, 1);
    // A full-scale square wave: resynthesis overshoots at its edges.
    const auto out = Stretch(
        *scaler, 1, [](long long t) { return (t / 40) % 2 == 0 ? 1.0f : -1.0f; }, 4096, 40000);
    float largest = 0.0f;
    for (float v : out)
    {
        ASSERT_LE(std::fabs(v), 1.0f);
        largest = std::max(largest, std::fabs(v));
    }
    // Reaching exactly 1 shows that the limit came into play; output that is merely quiet would
    // also pass the loop.
    EXPECT_EQ(largest, 1.0f);
}

TEST(AudioTimeScalerTest, ConstantInputGivesFiniteOutput)
{
    // The output variance of a steady signal is a difference of nearly equal
    // terms and can round to 0 or below.
    for (double ratio : {0.8, 1.25})
    {
        SCOPED_TRACE(ratio);
        InterfaceRef<AudioTimeScaler> scaler = MakeScaler(ratio, 1);
        // Forty blocks keep the statistics on a constant level for about 3.4 s of output.
        const auto out = Stretch(
            *scaler, 1, [](long long) { return 0.5f; }, 4096, 40 * 4096);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out[i])) << "frame " << i;
        }
    }
}

TEST(AudioTimeScalerTest, TheStreamDoesNotDependOnTheBlockSize)
{
    // Driven by its own requests, the scaler fills every block, so the stream
    // is the same whatever the block size. These blocks and hops (a hop that
    // does not divide 512, or is larger) once came up short of a hop: the
    // block was padded with zeros and everything after it came late.
    struct Case
    {
        unsigned int mFFTSize;
        double mRatio;
        unsigned int mBlock;
    };
    const Case cases[] = {
        {2048, 1.25, 639}, {4096, 0.8, 64}, {4096, 1.0, 256}, {4096, 1.0, 1500}, {4096, 1.25, 639},
    };
    // A click at 20000 on a quiet tone.
    const auto signal = [](long long inFrame)
    { return (inFrame == 20000 ? 0.9f : 0.0f) + 0.1f * static_cast<float>(std::sin(0.05 * inFrame)); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "N " << c.mFFTSize << " r " << c.mRatio << " block " << c.mBlock);
        const std::size_t total = static_cast<std::size_t>(60000 * c.mRatio);
        std::vector<float> streams[2];
        for (int run = 0; run < 2; ++run)
        {
            InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
            ASSERT_EQ(scaler->Init(c.mRatio, FrameRate(48000.0), 1, 1.0, c.mFFTSize, 1), kResultSuccess);
            streams[run] = Stretch(*scaler, 1, signal, run == 0 ? 4096u : c.mBlock, total);
            streams[run].resize(total);
        }
        EXPECT_EQ(streams[0], streams[1]);
    }
}

TEST(AudioTimeScalerTest, OutputEndsWithTheInput)
{
    // Input past the end position is not read. The frames after it still give
    // the tail, up to the input count times the ratio; then Process returns
    // short instead of running frames that can emit nothing more.
    constexpr int kEnd = 30000;
    for (double ratio : {0.5, 2.0})
    {
        SCOPED_TRACE(ratio);
        Detail::TimeScalerChannel channel;
        ASSERT_TRUE(channel.Init(ratio, 48000.0f, 1.0, 2048, 1));
        channel.SetEndPosition(kEnd);
        std::vector<float> input(4096, 0.25f);
        std::vector<float> output(4096);
        // Output that does not fit in one call waits here, and overflowCount carries its length to
        // the next call, so both live outside the loop.
        std::vector<float> overflow(32768);
        unsigned int overflowCount = 0;
        unsigned int total = 0;
        unsigned int last = 0;
        // 40 calls offer 163840 input samples: far more than the end position.
        for (int call = 0; call < 40; ++call)
        {
            last = channel.Process(input.data(), 4096, output.data(), 4096, overflow.data(), overflowCount,
                                   32768);
            total += last;
        }
        EXPECT_EQ(last, 0u) << "the output ended";
        // For a ratio of 2 the bounds are 57952 and 68192 around the ideal 60000; for 0.5 they are
        // 14488 and 17048 around 15000.
        EXPECT_GT(total, static_cast<unsigned int>(ratio * (kEnd - 1024)));
        EXPECT_LT(total, static_cast<unsigned int>(ratio * (kEnd + 4096)));
    }
}

TEST(AudioTimeScalerTest, LongStreamsGoOnPastTheCountersLimits)
{
    // A second channel is moved on to just below a limit once past its
    // start-up: the synthesis time below 2^31, or the output count below
    // 2^32. It must give the first one's output, to its end. r = 8 (Ha 8,
    // Hs 64) makes the expected output count exactly 8 x the input count;
    // moves by multiples of the rings and the transform sizes (the input
    // side's an eighth of the output side's) leave every ring and frame index
    // as it was.
    constexpr int kEnd = 12000;
    for (std::int64_t limit : {std::int64_t{1} << 31, std::int64_t{1} << 32})
    {
        SCOPED_TRACE(limit);
        Detail::TimeScalerChannel reference;
        Detail::TimeScalerChannel late;
        for (Detail::TimeScalerChannel* channel : {&reference, &late})
        {
            ASSERT_TRUE(channel->Init(8.0, 48000.0f, 1.0, 256, 1));
            channel->SetEndPosition(kEnd);
        }
        ASSERT_EQ(reference.GetAnalysisHop(), 8);
        ASSERT_EQ(reference.GetSynthesisHop(), 64);
        // The input side moves by an eighth of the output side, so its own period enters
        // eightfold. That makes move / 8 a multiple of the input ring and of the transform size
        // 256.
        const std::int64_t period = std::lcm(
            std::int64_t{8} * std::lcm(std::int64_t{4} * reference.GetAnalysisLength(), std::int64_t{256}),
            std::lcm(std::int64_t{4} * reference.GetSynthesisLength(),
                     std::int64_t{reference.GetSynthesisSize()}));
        // Dividing first rounds down, which gives the largest multiple of the period that does not
        // exceed the limit.
        const std::int64_t move = limit / period * period;

        std::vector<float> input(256);
        std::vector<float> expected(4096);
        std::vector<float> output(4096);
        std::vector<float> expectedOverflow(32768);
        std::vector<float> overflow(32768);
        unsigned int expectedOverflowCount = 0;
        unsigned int overflowCount = 0;
        long long frame = 0;
        std::int64_t total = 0;
        unsigned int written = 0;
        // 60 calls offer 15360 input samples, more than the end position.
        for (int call = 0; call < 60; ++call)
        {
            for (float& x : input)
            {
                x = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(frame++)));
            }
            // Both channels read the same input array, so after the move they differ in their
            // counters and not in their samples.
            written = reference.Process(input.data(), 256, expected.data(), 4096, expectedOverflow.data(),
                                        expectedOverflowCount, 32768);
            ASSERT_EQ(
                late.Process(input.data(), 256, output.data(), 4096, overflow.data(), overflowCount, 32768),
                written)
                << "call " << call;
            for (unsigned int i = 0; i < written; ++i)
            {
                ASSERT_EQ(output[i], expected[i]) << "call " << call << " sample " << i;
            }
            total += written;
            // The move comes after the fourth comparison, with the start-up over. The asserts make
            // sure that the late channel still begins below the limit, so the crossing happens
            // within the remaining calls.
            if (call == 3)
            {
                ASSERT_GT(reference.GetSynthesisTime(), 64 + 255) << "past the start-up";
                ASSERT_LT(reference.GetSynthesisTime() + move, limit) << "starts below the limit";
                late.SkipAhead(move / 8, move);
            }
        }
        EXPECT_EQ(written, 0u) << "the output ended";
        // The stream gives about 8 x 12000 = 96000 frames, so the move may fall some 46000 short
        // of the limit and this still holds.
        EXPECT_GT(move + total, limit + 50000) << "ran well past the limit";
    }
}

TEST(AudioTimeScalerTest, LongStreamsGoOnPastTheInputLimits)
{
    // As above, with the input side moved to just below a limit: 10^9 input
    // samples (where reading used to stop), the analysis time at 2^31 and the
    // input count at 2^32. r = 0.5 (Ha 16, Hs 8 with N = 64) makes the
    // expected output count exactly half the input count; the input moves by
    // a multiple of its ring and N, and by twice one of the output ring and
    // Ns. The stream has no end.
    for (std::int64_t limit : {std::int64_t{1000000000}, std::int64_t{1} << 31, std::int64_t{1} << 32})
    {
        SCOPED_TRACE(limit);
        Detail::TimeScalerChannel reference;
        Detail::TimeScalerChannel late;
        for (Detail::TimeScalerChannel* channel : {&reference, &late})
        {
            ASSERT_TRUE(channel->Init(0.5, 48000.0f, 1.0, 64, 1));
        }
        ASSERT_EQ(reference.GetAnalysisHop(), 16);
        ASSERT_EQ(reference.GetSynthesisHop(), 8);
        // The output period counts twice because that side moves by move / 2, which must itself be
        // a multiple of the output ring and the synthesis size.
        const std::int64_t period =
            std::lcm(std::lcm(std::int64_t{4} * reference.GetAnalysisLength(), std::int64_t{64}),
                     2 * std::lcm(std::int64_t{4} * reference.GetSynthesisLength(),
                                  std::int64_t{reference.GetSynthesisSize()}));
        ASSERT_LT(period, 20000);

        std::vector<float> input(512);
        std::vector<float> expected(4096);
        std::vector<float> output(4096);
        std::vector<float> expectedOverflow(32768);
        std::vector<float> overflow(32768);
        unsigned int expectedOverflowCount = 0;
        unsigned int overflowCount = 0;
        long long frame = 0;
        std::int64_t move = 0;
        for (int call = 0; call < 100; ++call)
        {
            for (float& x : input)
            {
                x = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(frame++)));
            }
            const unsigned int written =
                reference.Process(input.data(), 512, expected.data(), 256, expectedOverflow.data(),
                                  expectedOverflowCount, 32768);
            ASSERT_EQ(
                late.Process(input.data(), 512, output.data(), 256, overflow.data(), overflowCount, 32768),
                written)
                << "call " << call;
            // With no end position set, output has to come from the first call on.
            ASSERT_GT(written, 0u) << "call " << call;
            for (unsigned int i = 0; i < written; ++i)
            {
                ASSERT_EQ(output[i], expected[i]) << "call " << call << " sample " << i;
            }
            if (call == 3)
            {
                // Puts the analysis time at least 2048 below the limit, and less than 22048 given
                // the bound on period. The 96 calls left offer 96 x 512 = 49152 samples, enough to
                // pass the limit by more than 20000.
                move = (limit - reference.GetAnalysisTime() - 2048) / period * period;
                late.SkipAhead(move, move / 2);
            }
        }
        EXPECT_GT(late.GetAnalysisTime(), limit + 20000) << "ran well past the limit";
    }
}

TEST(AudioTimeScalerTest, ProcessAllocatesNothing)
{
    // 0.8 and 2.0 take the normal path and 12.0 the silent one. Init runs before the count, and
    // sizing by GetMaxInputFrameCount leaves room for the large first request.
    for (double ratio : {0.8, 2.0, 12.0})
    {
        SCOPED_TRACE(ratio);
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        scaler->Init(ratio, FrameRate(48000.0), 2, 1.0, 2048, 1);
        EXPECT_EQ(
            VL::Test::CountProtocolAllocations(*scaler, 2, scaler->GetMaxInputFrameCount(1024), 1024, 8), 0u);
    }
}

} // namespace
} // namespace VL
