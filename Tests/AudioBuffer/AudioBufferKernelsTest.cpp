/*
 * Compares the fast sample routines with the scalar kernels on reproducible random data. The SSE2
 * kernels are called directly on aligned storage, the buffer operations go through sub-buffers at
 * shifted offsets, and the int32 conversion runs in place. In each case the scalar result is
 * computed separately from the same input and then compared by its bits.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBufferKernels.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// Zero covers the empty call; the others fall on and around multiples of four. For example, 1023
// is 255 steps of four and 3 samples left over.
constexpr unsigned int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 64, 1023};

// Floats over many magnitudes: ordinary values, denormals, huge values that
// overflow to infinity when summed, and infinities. No NaN in the destination,
// so no result depends on which of two NaN payloads the hardware keeps.
std::vector<float> RandomSamples(std::size_t inCount, unsigned int inSeed)
{
    // The caller's seed fixes the sequence, so a failure can be repeated with the same samples.
    std::mt19937 engine(inSeed);
    std::uniform_real_distribution<float> ordinary(-2.0f, 2.0f);
    // The upper bound is the bit pattern of the largest finite float, so no pattern drawn here is
    // an infinity or a NaN.
    std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFFu);
    std::vector<float> samples(inCount);
    for (std::size_t i = 0; i < inCount; ++i)
    {
        switch (i % 5)
        {
        case 0:
        case 1:
            samples[i] = ordinary(engine);
            break;
        case 2:
        {
            // The distribution leaves the top bit clear, so a second draw supplies the sign.
            const uint32_t pattern = bits(engine) | (engine() & 0x80000000u);
            std::memcpy(&samples[i], &pattern, sizeof(float));
            break;
        }
        case 3:
            // At most 999 times the smallest denormal, far below the 2^23 multiples at which
            // normal numbers begin. Zero can occur too.
            samples[i] = std::numeric_limits<float>::denorm_min() * static_cast<float>(engine() % 1000);
            break;
        default:
            // The infinity is only ever negative: adding two samples may overflow, but never meets
            // infinities of opposite sign, which would give a NaN.
            samples[i] =
                (engine() & 1) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::infinity();
            break;
        }
    }
    return samples;
}

::testing::AssertionResult SameBits(const float* inExpected, const float* inActual, std::size_t inCount)
{
    // Goes sample by sample instead of through one large memcmp, so that a failure names the first
    // differing index.
    for (std::size_t i = 0; i < inCount; ++i)
    {
        // A comparison with == would accept 0.0f for -0.0f and reject a NaN that matches exactly.
        if (std::memcmp(&inExpected[i], &inActual[i], sizeof(float)) != 0)
        {
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << inExpected[i] << " vs " << inActual[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Aligned storage with 4 guard floats behind the data.
struct AlignedBlock
{
    // Eight spare floats allow for the shift to the boundary and four for the guards. The fill
    // value also becomes the guards' value, since the copy below covers only the samples.
    explicit AlignedBlock(const std::vector<float>& inSamples) : mStorage(inSamples.size() + 8 + 4, -7.0f)
    {
        float* base = mStorage.data();
        // Each move is four bytes, so three at most reach a 16-byte boundary: an address ending in
        // hex 4 passes 8 and C before it gets to 0.
        while ((reinterpret_cast<std::uintptr_t>(base) & 15u) != 0)
        {
            ++base;
        }
        mData = base;
        std::copy(inSamples.begin(), inSamples.end(), mData);
    }
    // Owns the floats that mData points into, so the pointer holds only while this vector is
    // neither resized nor destroyed.
    std::vector<float> mStorage;
    float* mData;
};

TEST(AudioBufferKernelsTest, SSE2KernelsMatchTheirScalarTwinsBitForBit)
{
    for (unsigned int length : kLengths)
    {
        SCOPED_TRACE(::testing::Message() << "length " << length);
        const std::vector<float> destination = RandomSamples(length, 11 + length);
        std::vector<float> source = RandomSamples(length, 97 + length);
        // The NaN goes into the source alone, so no addition has two payloads to choose from. At
        // length 3 it sits at index 1, in the leftover samples; at length 1023 it sits at index
        // 511, inside a step of four.
        if (length > 2)
        {
            source[length / 2] = std::numeric_limits<float>::quiet_NaN();
        }
        const float gain = 0.70710677f;

        std::vector<float> expected = destination;
        AlignedBlock actual(destination);
        AlignedBlock input(source);

        Detail::MixScalar(expected.data(), source.data(), length);
        Detail::MixSSE2(actual.mData, input.mData, length);
        EXPECT_TRUE(SameBits(expected.data(), actual.mData, length)) << "Mix";

        // Scales the mixed result, including its NaN and any sum that overflowed. CopyScale
        // afterwards starts again from the source.
        Detail::ScaleScalar(expected.data(), gain, length);
        Detail::ScaleSSE2(actual.mData, gain, length);
        EXPECT_TRUE(SameBits(expected.data(), actual.mData, length)) << "Scale";

        Detail::CopyScaleScalar(expected.data(), source.data(), -gain, length);
        Detail::CopyScaleSSE2(actual.mData, input.mData, -gain, length);
        EXPECT_TRUE(SameBits(expected.data(), actual.mData, length)) << "CopyScale";

        // A kernel that rounded length 5 up to two whole steps would write indices 5 to 7 and
        // destroy the first three guards.
        for (unsigned int guard = 0; guard < 4; ++guard)
        {
            EXPECT_EQ(actual.mData[length + guard], -7.0f) << "guard " << guard;
        }
    }
}

// The buffer operations on every pairing of aligned and misaligned channels
// (sub-buffers at offsets 0..3, a shell) give the scalar reference's bits.
TEST(AudioBufferKernelsTest, BufferOperationsGiveTheScalarBitsOnAlignedAndMisalignedChannels)
{
    // Has to hold the longest run at the largest offset, 1024 + 3 = 1027 frames.
    constexpr unsigned int kCapacity = 1040;
    for (unsigned int length : {1u, 3u, 4u, 7u, 13u, 1023u, 1024u})
    {
        for (unsigned int destinationOffset = 0; destinationOffset < 4; ++destinationOffset)
        {
            // Of four neighbouring float positions just one lies on a 16-byte boundary, so the
            // sixteen pairs include both channels aligned, only one of them, and neither.
            for (unsigned int sourceOffset = 0; sourceOffset < 4; ++sourceOffset)
            {
                SCOPED_TRACE(::testing::Message() << "length " << length << " offsets " << destinationOffset
                                                  << "/" << sourceOffset);
                AudioBuffer destinationParent;
                destinationParent.Init(2, kCapacity);
                AudioBuffer sourceParent;
                sourceParent.Init(2, kCapacity);
                for (unsigned int k = 0; k < 2; ++k)
                {
                    const auto d = RandomSamples(kCapacity, 3 * k + length);
                    const auto s = RandomSamples(kCapacity, 5 * k + length + 1000);
                    std::memcpy(destinationParent.GetChannel(k), d.data(), sizeof(float) * kCapacity);
                    std::memcpy(sourceParent.GetChannel(k), s.data(), sizeof(float) * kCapacity);
                }
                AudioSubBuffer destination;
                destination.Init(2);
                destination.Assign(destinationParent, destinationOffset);
                // Only the destination is cut to the tested length; the source keeps the frame
                // count that Assign gives it.
                destination.SetNumFrames(length);
                AudioSubBuffer source;
                source.Init(2);
                source.Assign(sourceParent, sourceOffset);

                // Built before the buffer operations run, because they overwrite the destination
                // samples the reference starts from.
                std::vector<float> expected[2];
                for (unsigned int k = 0; k < 2; ++k)
                {
                    expected[k].assign(destination.GetChannel(k), destination.GetChannel(k) + length);
                    Detail::MixScalar(expected[k].data(), source.GetChannel(k), length);
                    Detail::ScaleScalar(expected[k].data(), 1.5f, length);
                }
                destination.Mix(source);
                destination *= 1.5f;
                for (unsigned int k = 0; k < 2; ++k)
                {
                    EXPECT_TRUE(SameBits(expected[k].data(), destination.GetChannel(k), length))
                        << "Mix, *= " << k;
                    // Once this channel's mixed samples have been compared, its reference can be
                    // reused for the next operation.
                    Detail::CopyScaleScalar(expected[k].data(), source.GetChannel(k), 0.1f, length);
                }
                destination.CopyFromScale(source, 0.1f);
                for (unsigned int k = 0; k < 2; ++k)
                {
                    EXPECT_TRUE(SameBits(expected[k].data(), destination.GetChannel(k), length))
                        << "CopyFromScale";
                }
            }
        }
    }
}

TEST(AudioBufferKernelsTest, Int32ConversionFourWideMatchesScalarForEveryRemainder)
{
    std::mt19937 engine(5);
    for (unsigned int count : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 1001u})
    {
        // The two offsets are four bytes apart, so at least one of them starts the data off a
        // 16-byte boundary.
        for (unsigned int offset : {0u, 1u})
        {
            SCOPED_TRACE(::testing::Message() << "count " << count << " offset " << offset);
            // The extra element at the end is a guard, and with offset 1 so is the first one.
            std::vector<int32_t> values(count + offset + 1, 0x5A5A5A5A);
            for (unsigned int i = 0; i < count; ++i)
            {
                // Every third value comes from the table: index 0 takes INT32_MIN, 3 takes
                // INT32_MAX, and 18 starts the table again. Steps of three against groups of four
                // bring these values to each lane in turn. INT32_MAX has no exact float form, so
                // its rounding is compared too.
                const int32_t special[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 0x40000000};
                values[offset + i] = (i % 3 == 0) ? special[(i / 3) % 6] : static_cast<int32_t>(engine());
            }
            std::vector<int32_t> reference = values;
            ConvertInt32ToFloat32InPlace(values.data() + offset, count);
            Detail::ConvertInt32ToFloat32Scalar(reference.data() + offset, count);
            // The converted floats lie in int32_t storage, so the bytes are compared, guards
            // included.
            EXPECT_EQ(std::memcmp(values.data(), reference.data(), sizeof(int32_t) * values.size()), 0);
            // Checked against the constant as well, since an overrun made by both forms alike
            // would pass the comparison above.
            EXPECT_EQ(values.back(), 0x5A5A5A5A);
        }
    }
}

} // namespace
} // namespace VL
