/*
 * Checks an integrated loudness meter against two independent meters, against tones with known
 * readings and against itself. Sample functions are rendered by Make into a programme held channel
 * by channel, which Measure feeds to the meter in blocks and the libebur128 and ffmpeg helpers
 * interleave for their own use. A table of cases drives the cross-check. The remaining tests cover
 * block sizes and kernels, programmes with no reading, allocation while metering, and the filter
 * coefficients. The noise sources carry state, so their samples depend on being asked for frame by
 * frame, as Make does.
 */
#include "Host/Meter/IntegratedLoudness.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "Host/ScratchFolder.h"
#include "Src/SimdKernel.h"
#include "Support/AllocationCounter.h"

namespace VL::Host
{
namespace
{

using Programme = std::vector<std::vector<float>>;

constexpr double kPi = 3.14159265358979323846;

// Reproducible noise in [-1, 1).
class Noise
{
public:
    explicit Noise(uint32_t inSeed) : mState(inSeed) {}
    double White()
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
        mState = mState * 1664525u + 1013904223u;
        // The shift drops the low 8 bits, the least random of such a generator, and leaves 24. A
        // shifted value of 0 gives -1.0, and the largest, 16777215, gives 1 - 1/8388608, so 1.0
        // itself is not reached.
        return static_cast<double>(mState >> 8) / 8388608.0 - 1.0;
    }
    // White noise through three one-pole low-passes: about -3 dB an octave
    // over the audible band.
    double Pink()
    {
        // One draw feeds all three filters and the direct term, so a call moves the generator on
        // by exactly one step.
        const double w = White();
        mB0 = 0.99765 * mB0 + w * 0.0990460;
        mB1 = 0.96300 * mB1 + w * 0.2965164;
        mB2 = 0.57000 * mB2 + w * 1.0526913;
        return (mB0 + mB1 + mB2 + w * 0.1848) * 0.2;
    }

private:
    // A copied Noise repeats the sequence from the point of the copy, so the samplers below hold
    // theirs through a shared pointer.
    uint32_t mState;
    double mB0 = 0.0, mB1 = 0.0, mB2 = 0.0;
};

Programme Make(unsigned int inChannels, double inRate, double inSeconds,
               const std::function<float(unsigned int inChannel, std::size_t inFrame)>& inSample)
{
    // Rounded rather than cut, so a product that lands just under a whole number does not lose a
    // frame: 48000 Hz for 0.399 s gives 19152.
    const std::size_t frames = static_cast<std::size_t>(std::lround(inRate * inSeconds));
    Programme programme(inChannels, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        // Channels run inside frames because a sampler may share one generator between channels.
        // Swapping the loops would give such a signal different samples.
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            programme[c][i] = inSample(c, i);
        }
    }
    return programme;
}

// Needs at least one channel, channels of equal length and a block size above zero, since the loop
// steps by it. The result is empty when the meter has no loudness to give.
std::optional<double> Measure(const Programme& inProgramme, double inRate, unsigned int inBlock,
                              Detail::SimdKernel inKernel = Detail::GetBestKernel())
{
    IntegratedLoudness meter(static_cast<unsigned int>(inProgramme.size()), inRate, 0, inKernel);
    const std::size_t frames = inProgramme[0].size();
    std::vector<const float*> channels(inProgramme.size());
    for (std::size_t i = 0; i < frames; i += inBlock)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
        {
            channels[c] = inProgramme[c].data() + i;
        }
        // The last block holds whatever is left: 240000 frames in blocks of 1024 make 234 full
        // blocks and one of 384.
        meter.Add(channels.data(), static_cast<unsigned int>(std::min<std::size_t>(inBlock, frames - i)));
    }
    return meter.GetLufs();
}

// libebur128 on the same samples, 5.1 in the engine's channel order, every
// channel of the other layouts weighted 1.
double MeasureWithLibebur128(const Programme& inProgramme, double inRate)
{
    const unsigned int channels = static_cast<unsigned int>(inProgramme.size());
    ebur128_state* meter = ebur128_init(channels, static_cast<unsigned long>(inRate), EBUR128_MODE_I);
    if (channels == 6)
    {
        // Indexed by the engine's channel number. The rear pair gets the surround weight of 1.41,
        // and the LFE in the last place is marked unused, so it adds nothing to the sum.
        const int order[] = {EBUR128_LEFT,           EBUR128_RIGHT,  EBUR128_LEFT_SURROUND,
                             EBUR128_RIGHT_SURROUND, EBUR128_CENTER, EBUR128_UNUSED};
        for (unsigned int c = 0; c < 6; ++c)
        {
            ebur128_set_channel(meter, c, order[c]);
        }
    }
    else
    {
        for (unsigned int c = 0; c < channels; ++c)
        {
            // Left has weight 1. The library's default map would treat some channels of a
            // 16-channel programme as unused and leave them out.
            ebur128_set_channel(meter, c, EBUR128_LEFT);
        }
    }
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < inProgramme[0].size(); ++i)
    {
        for (const std::vector<float>& channel : inProgramme)
        {
            interleaved.push_back(channel[i]);
        }
    }
    ebur128_add_frames_float(meter, interleaved.data(), inProgramme[0].size());
    double lufs = 0.0;
    ebur128_loudness_global(meter, &lufs);
    ebur128_destroy(&meter);
    return lufs;
}

// ffmpeg's ebur128 filter on the samples written as a float WAV (5.1 in the
// file's order, with its channel mask): the summary's integrated loudness,
// printed to a tenth. Empty when ffmpeg is not installed, or for more
// channels than 5.1.
std::optional<double> MeasureWithFfmpeg(const Programme& inProgramme, double inRate)
{
    const std::filesystem::path ffmpeg = "/usr/bin/ffmpeg";
    // A file of 16 channels has no positions ffmpeg's meter would weight.
    if (!std::filesystem::exists(ffmpeg) || inProgramme.size() > 6)
    {
        return std::nullopt;
    }
    const VL::Test::ScratchFolder folder;
    const std::filesystem::path path = folder / "programme.wav";
    const unsigned int channels = static_cast<unsigned int>(inProgramme.size());
    SF_INFO info{};
    info.samplerate = static_cast<int>(inRate);
    info.channels = static_cast<int>(channels);
    // The extensible WAV header can carry a channel mask, and float samples keep peaks above full
    // scale that an integer format would clip.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    // The engine's FL FR RL RR C LFE in the file's FL FR C LFE BL BR.
    std::vector<unsigned int> source(channels);
    for (unsigned int c = 0; c < channels; ++c)
    {
        source[c] = c;
    }
    if (channels == 6)
    {
        int map[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                     SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
        // The map has to be set before any audio is written, as it goes into the header.
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map);
        // Entry c names the engine channel that fills file channel c: the file's centre, at 2,
        // comes from engine channel 4, and its rear left, at 4, from engine channel 2.
        source = {0, 1, 4, 5, 2, 3};
    }
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < inProgramme[0].size(); ++i)
    {
        for (unsigned int c = 0; c < channels; ++c)
        {
            interleaved.push_back(inProgramme[source[c]][i]);
        }
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(inProgramme[0].size()));
    // Closing completes the header and flushes the samples, so it must come before ffmpeg opens
    // the file.
    sf_close(file);
    // ffmpeg logs to stderr, hence the redirect into the pipe. The null output discards the audio,
    // and -nostdin keeps it from reading the test's terminal.
    const std::string command = ffmpeg.string() + " -nostdin -hide_banner -nostats -i '" + path.string() +
                                "' -af ebur128 -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string log;
    char chunk[4096];
    while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr)
    {
        log += chunk;
    }
    if (pipe != nullptr)
    {
        pclose(pipe);
    }
    // The filter also prints running values labelled "I:" as it goes. Searching from the last
    // "Summary:" finds the final figure, and a missing summary carries npos through to the check
    // below.
    const std::size_t summary = log.rfind("Summary:");
    const std::size_t integrated = summary == std::string::npos ? summary : log.find("I:", summary);
    EXPECT_NE(integrated, std::string::npos) << log;
    // Skips the two characters of "I:". std::stod then passes over the blanks and stops at the
    // unit, so "I: -23.0 LUFS" gives -23.0.
    return integrated == std::string::npos ? std::nullopt
                                           : std::optional<double>(std::stod(log.substr(integrated + 2)));
}

struct Case
{
    const char* mName;
    unsigned int mChannels;
    double mRate;
    double mSeconds;
    // Called once per run of a case with its sample rate. It returns a fresh sampler, so noise
    // starts from its seed again.
    std::function<float(unsigned int, std::size_t)> (*mSignal)(double inRate);
    // The loudness the standard gives it, where it gives one.
    std::optional<double> mExpected;
};

// Has six generators, so it serves channels 0 to 5 only. It ignores the frame number: samples come
// in the order of the calls, and copies of the returned function go on with the same sequence.
std::function<float(unsigned int, std::size_t)> PinkNoise(double)
{
    // Noise has no default constructor, so the vector is filled with a placeholder seed first. The
    // loop then gives each channel its own, 3, 7922 and so on, to keep the channels different.
    auto noise = std::make_shared<std::vector<Noise>>(6, Noise(1));
    for (std::size_t c = 0; c < noise->size(); ++c)
    {
        (*noise)[c] = Noise(static_cast<uint32_t>(c * 7919 + 3));
    }
    return [noise](unsigned int c, std::size_t) { return static_cast<float>(0.5 * (*noise)[c].Pink()); };
}

// All channels draw from one generator in turn, so in stereo the left takes the first, third and
// fifth values and the right those between.
std::function<float(unsigned int, std::size_t)> WhiteNoise(double)
{
    auto noise = std::make_shared<Noise>(99);
    return [noise](unsigned int, std::size_t) { return static_cast<float>(0.25 * noise->White()); };
}

// Sine of inHz at inAmplitude on the channels in inMask.
std::function<float(unsigned int, std::size_t)> Sine(double inRate, double inHz, double inAmplitude,
                                                     unsigned int inMask)
{
    return [=](unsigned int c, std::size_t i)
    {
        // Bit c of the mask switches channel c on: 1u is the first channel alone, 3u the first
        // two. The value depends only on the frame number, so a sine may be sampled in any order.
        return (inMask >> c & 1u) != 0
                   ? static_cast<float>(inAmplitude *
                                        std::sin(2.0 * kPi * inHz * static_cast<double>(i) / inRate))
                   : 0.0f;
    };
}

// The expected readings follow from channel energy. A full-scale sine has a mean square of 0.5, or
// -3.01 dB, on its one channel. At -23 dBFS each channel gives about -26.01 dB, and two together
// give -23.
const Case kCases[] = {
    {"pink noise, stereo, 48 kHz", 2, 48000.0, 20.0, PinkNoise, std::nullopt},
    {"white noise, stereo, 44.1 kHz", 2, 44100.0, 20.0, WhiteNoise, std::nullopt},
    {"997 Hz at full scale on one channel of two, 48 kHz", 2, 48000.0, 10.0,
     [](double inRate) { return Sine(inRate, 997.0, 1.0, 1u); }, -3.01},
    {"1 kHz at -23 dBFS on both channels, 96 kHz", 2, 96000.0, 10.0,
     [](double inRate) { return Sine(inRate, 1000.0, std::pow(10.0, -23.0 / 20.0), 3u); }, -23.0},
    {"2 s of tone in 30 s of near silence (absolute gate), 48 kHz", 2, 48000.0, 30.0,
     [](double inRate)
     {
         auto noise = std::make_shared<Noise>(5);
         const auto tone = Sine(inRate, 440.0, 0.3, 3u);
         return std::function<float(unsigned int, std::size_t)>(
             [=](unsigned int c, std::size_t i)
             {
                 const double t = static_cast<double>(i) / inRate;
                 // The noise floor lies near -92 dB over both channels, far under the -70 LUFS
                 // absolute gate, so blocks without tone must drop out of the average.
                 return (t >= 11.0 && t < 13.0 ? tone(c, i) : 0.0f) +
                        static_cast<float>(3e-5 * noise->White());
             });
     },
     std::nullopt},
    {"loud then 25 dB quieter (relative gate), mono, 44.1 kHz", 1, 44100.0, 20.0,
     [](double)
     {
         // 0.028 against 0.5 is 25 dB down. With 8 of 20 s loud, the ungated mean is about 4 dB
         // under the loud part and the relative gate 10 below that, so the quiet part falls under
         // the gate.
         auto noise = std::make_shared<Noise>(17);
         return std::function<float(unsigned int, std::size_t)>(
             [=](unsigned int, std::size_t i)
             { return static_cast<float>((i < 44100 * 8 ? 0.5 : 0.028) * noise->Pink()); });
     },
     std::nullopt},
    {"5.1 pink noise, rear channels loud, LFE louder, 48 kHz", 6, 48000.0, 20.0,
     [](double inRate)
     {
         const auto pink = PinkNoise(inRate);
         return std::function<float(unsigned int, std::size_t)>(
             [=](unsigned int c, std::size_t i)
             {
                 // In the engine's order, with the LFE last. Counting the LFE would raise the
                 // reading by well over 3 LU, so a wrong channel order or weight shows plainly.
                 const double gains[] = {0.3, 0.2, 0.8, 0.6, 0.4, 1.5};
                 return static_cast<float>(gains[c] * pink(c, i));
             });
     },
     std::nullopt},
    {"16 channels, each counted alike, 48 kHz", 16, 48000.0, 5.0,
     [](double)
     {
         // Sixteen generators of its own, since PinkNoise has only six.
         auto noise = std::make_shared<std::vector<Noise>>();
         for (uint32_t c = 0; c < 16; ++c)
         {
             noise->push_back(Noise(c + 100));
         }
         return std::function<float(unsigned int, std::size_t)>(
             [=](unsigned int c, std::size_t)
             { return static_cast<float>((0.05 + 0.05 * c) * (*noise)[c].Pink()); });
     },
     std::nullopt},
};

// Our meter reads what libebur128 and ffmpeg's filter read, to well within
// 0.1 LU (libebur128 to 0.001 LU, ffmpeg to its printed tenth), and what the
// standard gives its reference tones.
TEST(IntegratedLoudnessTest, AgreesWithOtherMeters)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.mName);
        const Programme programme = Make(c.mChannels, c.mRate, c.mSeconds, c.mSignal(c.mRate));
        const std::optional<double> ours = Measure(programme, c.mRate, 1024);
        ASSERT_TRUE(ours);
        EXPECT_NEAR(*ours, MeasureWithLibebur128(programme, c.mRate), 0.001);
        if (const std::optional<double> ffmpeg = MeasureWithFfmpeg(programme, c.mRate))
        {
            // The 0.05 covers ffmpeg's rounding to a tenth; the 0.1 is the difference allowed
            // between the meters.
            EXPECT_NEAR(*ours, *ffmpeg, 0.1 + 0.05);
        }
        if (c.mExpected)
        {
            EXPECT_NEAR(*ours, *c.mExpected, 0.02);
        }
    }
}

// Cut into pieces of any size, a programme reads as the whole, to the bit,
// on every kernel; the kernels give the scalar twin's bits (stereo, and 5.1
// with a pair and a lone channel), and two equal channels read 3.01 dB over
// one, exactly as doubling the energy does.
TEST(IntegratedLoudnessTest, PiecesKernelsAndLanesReadAsTheWhole)
{
    const Programme stereo = Make(2, 48000.0, 5.0, PinkNoise(48000.0));
    const Programme surround = Make(6, 44100.0, 3.0, PinkNoise(44100.0));
    // The block sizes here are the full lengths, 5 s at 48 kHz and 3 s at 44.1 kHz, so the
    // reference comes from a single Add on the scalar kernel.
    const std::optional<double> whole = Measure(stereo, 48000.0, 240000, Detail::SimdKernel::kScalar);
    const std::optional<double> wholeSurround =
        Measure(surround, 44100.0, 132300, Detail::SimdKernel::kScalar);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(wholeSurround);
    for (const Detail::SimdKernel kernel :
         {Detail::SimdKernel::kScalar, Detail::SimdKernel::kSSE2, Detail::SimdKernel::kAVX2})
    {
        if (!Detail::IsKernelAvailable(kernel))
        {
            continue;
        }
        // 4801 is one frame over 100 ms at 48 kHz, so its cuts drift against that grid, and 7
        // leaves a remainder of 5 frames in the stereo programme. 240000 exceeds the surround
        // programme, which then goes in whole.
        for (const unsigned int block : {240000u, 4801u, 1024u, 7u, 1u})
        {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", block " << block);
            EXPECT_EQ(Measure(stereo, 48000.0, block, kernel), whole);
            EXPECT_EQ(Measure(surround, 44100.0, block, kernel), wholeSurround);
        }
    }
    // The same samples twice double the energy of every block. The relative gate rises with them,
    // so the same blocks are kept and only the 3.01 dB remains.
    const Programme twice = {stereo[0], stereo[0]};
    const Programme once = {stereo[0]};
    EXPECT_NEAR(*Measure(twice, 48000.0, 1024) - *Measure(once, 48000.0, 1024), 10.0 * std::log10(2.0),
                1e-12);
}

// Too short for one 400 ms block, or silent: no loudness. One block is
// enough. Adding blocks allocates nothing within the reserve.
TEST(IntegratedLoudnessTest, ShortSilentAndAllocationFree)
{
    const auto tone = Sine(48000.0, 1000.0, 0.5, 3u);
    // 0.399 s is 19152 frames, 48 short of the 19200 in a 400 ms block.
    EXPECT_FALSE(Measure(Make(2, 48000.0, 0.399, tone), 48000.0, 1024));
    EXPECT_TRUE(Measure(Make(2, 48000.0, 0.4, tone), 48000.0, 1024));
    EXPECT_FALSE(
        Measure(Make(2, 48000.0, 2.0, [](unsigned int, std::size_t) { return 0.0f; }), 48000.0, 1024));

    const Programme programme = Make(6, 48000.0, 30.0, PinkNoise(48000.0));
    IntegratedLoudness meter(6, 48000.0, static_cast<int64_t>(programme[0].size()));
    std::vector<const float*> channels(6);
    // Starts after the meter and the pointer array exist, so their own allocations are not
    // counted.
    const VL::Test::AllocationCounter counter;
    for (std::size_t i = 0; i < programme[0].size(); i += 1024)
    {
        for (unsigned int c = 0; c < 6; ++c)
        {
            channels[c] = programme[c].data() + i;
        }
        meter.Add(channels.data(),
                  static_cast<unsigned int>(std::min<std::size_t>(1024, programme[0].size() - i)));
    }
    // Read before GetLufs, so the check covers Add alone.
    EXPECT_EQ(counter.GetCount(), 0u);
    EXPECT_TRUE(meter.GetLufs());
}

// The coefficients at 48 kHz are the published ones, redesigned from their
// own prototypes.
TEST(IntegratedLoudnessTest, DesignAt48kHzIsThePublishedFilter)
{
    const IntegratedLoudness::Biquad shelf = IntegratedLoudness::DesignShelf(48000.0);
    const IntegratedLoudness::Biquad highPass = IntegratedLoudness::DesignHighPass(48000.0);
    // Each row is b0, b1, b2, a1, a2 with a0 taken as 1, the shelf first. The order of the rows
    // and columns must match the arrays compared with them below.
    const double published[][5] = {
        {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
        {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};
    const IntegratedLoudness::Biquad* designed[] = {&shelf, &highPass};
    for (int s = 0; s < 2; ++s)
    {
        const double values[] = {designed[s]->mB0, designed[s]->mB1, designed[s]->mB2, designed[s]->mA1,
                                 designed[s]->mA2};
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_NEAR(values[k], published[s][k], 1e-12) << s << " " << k;
        }
    }
}

} // namespace
} // namespace VL::Host
