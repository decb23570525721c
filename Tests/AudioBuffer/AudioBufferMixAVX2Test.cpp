/*
 * Compares the AVX2 mixing kernel with the scalar one, which serves as the reference. Each round
 * fills a destination and a source, copies the destination, lets one kernel add into each copy and
 * compares the bytes. On a machine without AVX2 the test skips itself.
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
TEST(AudioBufferMixAVX2Test, GivesTheScalarBitsAtAnyLengthAndOffset)
{
    if (!Detail::HasAVX2())
    {
        GTEST_SKIP() << "no AVX2 here";
    }
    // A fixed seed repeats the same samples on each run, so failures reproduce.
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
            // The two floats behind the mixed range, and the offset floats before it, keep -7
            // unless a kernel writes outside its range.
            std::vector<float> destination(length + offset + 2, -7.0f);
            std::vector<float> source(length + offset);
            for (unsigned int i = 0; i < length; ++i)
            {
                destination[offset + i] = sample(i);
                // The shift by one pairs different kinds of sample, and an infinity only meets
                // finite values, so no sum is NaN.
                source[offset + i] = sample(i + 1);
            }
            std::vector<float> expected = destination;
            Detail::MixScalar(expected.data() + offset, source.data() + offset, length);
            Detail::MixAVX2(destination.data() + offset, source.data() + offset, length);
            // Guards past the end included.
            EXPECT_EQ(std::memcmp(expected.data(), destination.data(), sizeof(float) * destination.size()),
                      0);
        }
    }
}

} // namespace
} // namespace VL
