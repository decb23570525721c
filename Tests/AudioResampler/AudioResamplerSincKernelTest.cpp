/*
 * Converts a made-up signal with each available sinc kernel and checks the output twice. The
 * scalar result is hashed and compared with a stored value, which catches a change in the scalar
 * arithmetic, and the wide kernels are then compared with that scalar result sample by sample.
 * Every conversion of a case uses the same signal, block sizes and frame count, so the kernel is
 * the one thing that differs.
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
            // Copying the bytes is the defined way to see a float's bits; reading it through an
            // integer pointer would break the aliasing rules.
            std::memcpy(&bits, &sample, sizeof(bits));
            for (int byte = 0; byte < 4; ++byte)
            {
                // Shifting takes the low byte first whatever the host's byte order, so the stored
                // hashes don't depend on it. The product wraps modulo 2^64.
                hash = (hash ^ ((bits >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
            }
        }
    }
    return hash;
}

// Depends on channel and frame alone, so block boundaries can't alter the input. The sine differs
// per channel, which exposes swapped channels, and the integer term adds jumps: channel 1, frame 1
// gives 7950 % 113 = 40, so 0.08 - 0.1 = -0.02. Any change here invalidates every mGolden.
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
    // Output frames per channel: 3000 at 15.37 to 1 span about 46110 input frames.
    std::size_t mFrames;
    // Of the scalar kernel's output, output frame 0 on input frame 0 and
    // silence before the stream.
    uint64_t mGolden;
};

// Both modes, both qualities, odd and even channel counts, ratios at both
// ends of the range; blocks of uneven sizes, so frames go to the output and
// to the overflow store, and refills land everywhere in a call.
const Case kCases[] = {
    {44100.0, 48000.0, false, 2, 20000, 0x06738930BDC6DCEFull},
    {48000.0, 44100.0, false, 2, 20000, 0x76F5593800002037ull},
    {24000.0, 48000.0, false, 1, 20000, 0x95D6C1627F319D7Eull},
    {44100.0, 48000.0, true, 2, 6000, 0x96BD7CC886CBF703ull},
    {48000.0, 44100.0, true, 3, 6000, 0xC286117984624C58ull},
    {48000.0, 44100.0, true, 2, 6000, 0xD21D4F4349EB15DCull},
    {96000.0, 48000.0, false, 1, 8000, 0x79C438A2E9229A77ull},
    {15.37, 1.0, false, 2, 3000, 0x958214135DB1EA9Dull},
    {1.0, 25.0, false, 5, 20000, 0xD8E4F687B1D30403ull},
};

std::vector<std::vector<float>> Convert(const Case& inCase, AudioResamplerSinc::Kernel inKernel)
{
    // A new resampler for each call, so no stream state passes from one kernel's run to the next.
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    sinc->Init(FrameRate(inCase.mSource), FrameRate(inCase.mDestination), inCase.mChannels,
               inCase.mHighQuality);
    sinc->SetKernel(inKernel);
    return Test::ConvertStream(*sinc, inCase.mChannels, Signal, {1024, 100, 1, 4096, 333, 7}, inCase.mFrames);
}

void ExpectSameBits(const std::vector<std::vector<float>>& inWide,
                    const std::vector<std::vector<float>>& inScalar)
{
    ASSERT_EQ(inWide.size(), inScalar.size());
    for (std::size_t ch = 0; ch < inScalar.size(); ++ch)
    {
        // Must precede the loop, which indexes both vectors by the scalar size.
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
        // Not fatal, so the wide kernels are still compared; the message gives the computed hash
        // in hex, as kCases writes it.
        EXPECT_EQ(HashBits(scalar), c.mGolden) << std::hex << HashBits(scalar);
        for (Kernel kernel : {Kernel::kSSE2, Kernel::kAVX2})
        {
            if (!AudioResamplerSinc::IsKernelAvailable(kernel))
            {
                continue;
            }
            SCOPED_TRACE(kernel == Kernel::kSSE2 ? "SSE2" : "AVX2");
            // A fatal failure inside returns from the helper only, and the loop goes on to the
            // next kernel.
            ExpectSameBits(Convert(c, kernel), scalar);
        }
    }
}

TEST(AudioResamplerSincKernelTest, BestKernelIsAvailable)
{
    EXPECT_TRUE(AudioResamplerSinc::IsKernelAvailable(AudioResamplerSinc::GetBestKernel()));
    // The test above runs the scalar kernel without asking whether it is available.
    EXPECT_TRUE(AudioResamplerSinc::IsKernelAvailable(AudioResamplerSinc::Kernel::kScalar));
}

} // namespace
} // namespace VL
