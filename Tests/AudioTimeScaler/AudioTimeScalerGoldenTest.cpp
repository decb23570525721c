#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTimeScaler/AudioTimeScaler.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// FNV-1a over the bits of every sample.
uint64_t HashBits(const std::vector<float>& inSamples)
{
    uint64_t hash = 14695981039346656037ull;
    for (float sample : inSamples)
    {
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof(bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            hash = (hash ^ ((bits >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
        }
    }
    return hash;
}

// A tone with a slow level swell and a little noise-like pattern, so the
// level matching moves and no bin stays silent; a full-scale burst makes the
// output clip.
float Signal(unsigned int inChannel, long long inFrame)
{
    const double t = static_cast<double>(inFrame);
    const double swell = 0.3 + 0.25 * std::sin(t * 0.0003 + inChannel);
    float value = static_cast<float>(swell * std::sin(t * 0.05 * (inChannel + 1)) +
                                     static_cast<double>((inFrame * 7919 + inChannel * 17) % 97) * 0.0008);
    if (inFrame > 20000 && inFrame < 22000)
    {
        value = inFrame % 2 == 0 ? 1.0f : -1.0f;
    }
    return value;
}

struct Case
{
    double mRatio;
    double mRate;
    unsigned int mChannels;
    unsigned int mBlock;
    // Of the output with the time scaler's own arc tangent, sine and cosine
    // in the bin loops (the C library's differ from machine to machine).
    uint64_t mGolden;
};

TEST(AudioTimeScalerGoldenTest, OutputKeepsItsBits)
{
    const Case cases[] = {
        {0.8, 48000.0, 2, 1024, 0xBF26C2BD41018F23ull},
        {1.25, 48000.0, 2, 700, 0xB58A95EF3B8F56B7ull},
        {2.0, 48000.0, 1, 4096, 0xB99CB43301392416ull},
        {0.5, 48000.0, 1, 333, 0xE102F0BC2706010Bull},
        // Past 7 s of input and output the statistics' lengths stop at their caps.
        {0.8, 2000.0, 1, 512, 0xA6BAF3097EFAACE7ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "r " << c.mRatio << " channels " << c.mChannels);
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        ASSERT_EQ(scaler->Init(c.mRatio, FrameRate(c.mRate), c.mChannels, 1.0, 2048, 1), kResultSuccess);
        AudioBuffer input;
        input.Init(c.mChannels, scaler->GetMaxInputFrameCount(c.mBlock));
        AudioBuffer output;
        output.Init(c.mChannels, c.mBlock);
        std::vector<float> out;
        long long frame = 0;
        while (out.size() < 60000)
        {
            const unsigned int m = scaler->GetInputFrameCount(c.mBlock);
            for (unsigned int ch = 0; ch < c.mChannels; ++ch)
            {
                for (unsigned int j = 0; j < m; ++j)
                {
                    input.GetChannel(ch)[j] = Signal(ch, frame + j);
                }
            }
            frame += m;
            scaler->Process(input, output, m, c.mBlock);
            for (unsigned int ch = 0; ch < c.mChannels; ++ch)
            {
                out.insert(out.end(), output.GetChannel(ch), output.GetChannel(ch) + c.mBlock);
            }
        }
        EXPECT_EQ(HashBits(out), c.mGolden) << std::hex << HashBits(out);
    }
}

} // namespace
} // namespace VL
