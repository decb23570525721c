/*
 * Holds the sinc resampler's kernels to identical output over a fixed set of conversions. Convert
 * feeds a synthetic signal through a chosen kernel in uneven blocks. The scalar result is hashed
 * and compared with a stored value, then serves as the reference for each wide kernel the machine
 * can run. The stored hashes depend on the signal, block list, frame counts and channel order
 * together, so changing one of these invalidates them.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResamplerSinc.h"
#include "AudioResampler/ResamplerStream.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// FNV-1a over the bits of every sample, channel after channel.
uint64_t HashBits(const std::vector<std::vector<float>>& inChannels)
{
    uint64_t hash = 14695981039346656037ull;
    for (const std::vector<float>& channel : inChannels)
    {
        for (float sample : channel)
        {
            uint32_t bits;
            std::memcpy(&bits, &sample, sizeof(bits));
            // Bytes are taken from the lowest upwards by shifting, so the hash does not depend on
            // the machine's byte order. Working on bits also separates 0.0 from -0.0, which a
            // float comparison treats as equal.
            for (int byte = 0; byte < 4; ++byte)
            {
                hash = (hash ^ ((bits >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
            }
        }
    }
    return hash;
}

// The sine frequency rises with the channel and the modulo term jumps from frame to frame, so
// swapped channels or misplaced frames alter the output.
float Signal(unsigned int inChannel, long long inFrame)
{
    return static_cast<float>(std::sin(0.021 * static_cast<double>(inFrame) * (inChannel + 1))) * 0.6f +
           static_cast<float>((inFrame * 7919 + inChannel * 31) % 113) * 0.002f - 0.1f;
}

struct Case
{
    double mSource;
    double mDestination;
    bool mHighQuality;
    unsigned int mChannels;
    std::size_t mFrames;
    // Of the output of the code before the four-wide frame kernel.
    uint64_t mGolden;
};

// Both modes, both qualities, odd and even channel counts, ratios at both
// ends of the range; blocks of uneven sizes, so frames go to the output and
// to the overflow store, and refills land everywhere in a call.
const Case kCases[] = {
    {44100.0, 48000.0, false, 2, 20000, 0x9EAC100ECCF108BEull},
    {48000.0, 44100.0, false, 2, 20000, 0x1E854BEB1F0FB554ull},
    {24000.0, 48000.0, false, 1, 20000, 0x3B4333EA991E7E85ull},
    {44100.0, 48000.0, true, 2, 6000, 0x4865D6B2C21A7710ull},
    {48000.0, 44100.0, true, 3, 6000, 0x10A3ABE1A5254F3Dull},
    {96000.0, 48000.0, false, 1, 8000, 0xCDC4ABF57A320257ull},
    {15.37, 1.0, false, 2, 3000, 0x2A93356012F07472ull},
    {1.0, 25.0, false, 5, 20000, 0x3EED577CBD404270ull},
};

std::vector<std::vector<float>> Convert(const Case& inCase, AudioResamplerSinc::Kernel inKernel)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    sinc->Init(FrameRate(inCase.mSource), FrameRate(inCase.mDestination), inCase.mChannels,
               inCase.mHighQuality);
    // The kernel is chosen after Init and before the first frame, so the whole stream comes from
    // one kernel.
    sinc->SetKernel(inKernel);
    return Test::ConvertStream(*sinc, inCase.mChannels, Signal, {1024, 100, 1, 4096, 333, 7}, inCase.mFrames);
}

void ExpectSameBits(const std::vector<std::vector<float>>& inWide,
                    const std::vector<std::vector<float>>& inScalar)
{
    // The sizes are asserted before any indexing. A failed assertion leaves only this helper, so
    // the caller goes on to the next kernel.
    ASSERT_EQ(inWide.size(), inScalar.size());
    for (std::size_t ch = 0; ch < inScalar.size(); ++ch)
    {
        ASSERT_EQ(inWide[ch].size(), inScalar[ch].size());
        for (std::size_t i = 0; i < inScalar[ch].size(); ++i)
        {
            ASSERT_EQ(inWide[ch][i], inScalar[ch][i]) << "channel " << ch << " frame " << i;
        }
    }
}

TEST(AudioResamplerSincKernelTest, WideKernelsGiveTheScalarBitsAndTheEarlierOutput)
{
    using Kernel = AudioResamplerSinc::Kernel;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.mSource << " -> " << c.mDestination << " hq " << c.mHighQuality
                                        << " channels " << c.mChannels);
        const std::vector<std::vector<float>> scalar = Convert(c, Kernel::kScalar);
        EXPECT_EQ(HashBits(scalar), c.mGolden) << std::hex << HashBits(scalar);
        for (Kernel kernel : {Kernel::kSSE2, Kernel::kAVX2})
        {
            // A kernel that the processor cannot run is passed over, so on such a machine the test
            // covers fewer kernels and still passes.
            if (!AudioResamplerSinc::IsKernelAvailable(kernel))
            {
                continue;
            }
            SCOPED_TRACE(kernel == Kernel::kSSE2 ? "SSE2" : "AVX2");
            ExpectSameBits(Convert(c, kernel), scalar);
        }
    }
}

TEST(AudioResamplerSincKernelTest, BestKernelIsAvailable)
{
    // The automatic choice must be one that this machine can execute.
    EXPECT_TRUE(AudioResamplerSinc::IsKernelAvailable(AudioResamplerSinc::GetBestKernel()));
    EXPECT_TRUE(AudioResamplerSinc::IsKernelAvailable(AudioResamplerSinc::Kernel::kScalar));
}

} // namespace
} // namespace VL
