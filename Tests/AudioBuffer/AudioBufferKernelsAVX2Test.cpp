/*
 * Holds the AVX2 mix, scale and copy-scale kernels to their scalar forms, bit for bit. For each
 * length and offset, both forms get their own copy of one destination and run the three operations
 * in turn, with a comparison after each.
 */
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBufferKernels.h"

namespace VL
{
namespace
{

// Ordinary values, denormals, overflowing sums and infinities, at every
// length around the eight-wide steps and at every misalignment.
TEST(AudioBufferKernelsAVX2Test, GiveTheScalarBitsAtAnyLengthAndOffset)
{
    // Executing AVX2 instructions on a processor without them would end the whole test program, so
    // the check must precede any kernel call.
    if (!Detail::HasAVX2())
    {
        GTEST_SKIP() << "no AVX2 here";
    }
    std::mt19937 engine(3);
    std::uniform_real_distribution<float> ordinary(-2.0f, 2.0f);
    auto sample = [&](std::size_t inIndex)
    {
        switch (inIndex % 4)
        {
        case 0:
            return std::numeric_limits<float>::denorm_min() * static_cast<float>(engine() % 1000);
        case 1:
            return (engine() & 1) ? std::numeric_limits<float>::max()
                                  : -std::numeric_limits<float>::infinity();
        default:
            return ordinary(engine);
        }
    };
    for (unsigned int length : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 1023u})
    {
        for (unsigned int offset = 0; offset < 4; ++offset)
        {
            SCOPED_TRACE(::testing::Message() << "length " << length << " offset " << offset);
            // The offset floats in front and the two behind keep -7.0f, so a write outside the
            // range shows up in the comparison.
            std::vector<float> destination(length + offset + 2, -7.0f);
            std::vector<float> source(length + offset);
            for (unsigned int i = 0; i < length; ++i)
            {
                destination[offset + i] = sample(i);
                // The source is one place ahead in the cycle of kinds: frame 0 adds a huge value
                // or minus infinity to a denormal, frame 3 a denormal to an ordinary value.
                source[offset + i] = sample(i + 1);
            }
            const float gain = -0.70710677f;
            std::vector<float> expected = destination;
            std::vector<float> actual = destination;
            // Guards past the end included.
            auto same = [&]
            { return std::memcmp(expected.data(), actual.data(), sizeof(float) * actual.size()) == 0; };
            Detail::MixScalar(expected.data() + offset, source.data() + offset, length);
            Detail::MixAVX2(actual.data() + offset, source.data() + offset, length);
            EXPECT_TRUE(same()) << "Mix";
            // Works on the mixed samples, as nothing is reset between the operations.
            Detail::ScaleScalar(expected.data() + offset, gain, length);
            Detail::ScaleAVX2(actual.data() + offset, gain, length);
            EXPECT_TRUE(same()) << "Scale";
            Detail::CopyScaleScalar(expected.data() + offset, source.data() + offset, gain, length);
            Detail::CopyScaleAVX2(actual.data() + offset, source.data() + offset, gain, length);
            EXPECT_TRUE(same()) << "CopyScale";
        }
    }
}

} // namespace
} // namespace VL
