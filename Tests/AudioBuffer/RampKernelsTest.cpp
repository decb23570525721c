/*
 * Compares the gain ramp kernels bit for bit: first each SSE2 and AVX2 form against the scalar
 * form, then a ramp rendered in pieces against the whole, and a flat ramp against the constant
 * gain kernels. A table brings the kernels to one signature so that a single loop can drive them
 * over the same inputs. Exact bits matter because audio may be cut into blocks of any size and
 * must not change with the cut.
 */
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBufferKernels.h"
#include "AudioBuffer/RampKernels.h"
#include "SimdKernel.h"

namespace VL
{
namespace
{

using RampFunction = void (*)(float*, const float*, const Detail::GainRamp&, unsigned int);

// The three kernels under one signature (the gain's source is ignored).
struct Kernel
{
    const char* mName;
    RampFunction mScalar;
    RampFunction mSSE2;
    RampFunction mAVX2;
};

// The kernel is a template argument, so each instance is an ordinary function whose address fits
// the table. The unnamed parameter drops the source that a gain in place does not need.
template <void (*kGain)(float*, const Detail::GainRamp&, unsigned int) noexcept>
void GainAdapter(float* ioDestination, const float*, const Detail::GainRamp& inRamp, unsigned int inCount)
{
    kGain(ioDestination, inRamp, inCount);
}

template <void (*kKernel)(float*, const float*, const Detail::GainRamp&, unsigned int) noexcept>
void Adapter(float* ioDestination, const float* inSource, const Detail::GainRamp& inRamp,
             unsigned int inCount)
{
    kKernel(ioDestination, inSource, inRamp, inCount);
}

// Listing an AVX2 function only takes its address; the test decides at run time whether it may be
// called.
const Kernel kKernels[] = {
    {"RampGain", &GainAdapter<Detail::RampGainScalar>, &GainAdapter<Detail::RampGainSSE2>,
     &GainAdapter<Detail::RampGainAVX2>},
    {"RampCopyScale", &Adapter<Detail::RampCopyScaleScalar>, &Adapter<Detail::RampCopyScaleSSE2>,
     &Adapter<Detail::RampCopyScaleAVX2>},
    {"RampMix", &Adapter<Detail::RampMixScalar>, &Adapter<Detail::RampMixSSE2>,
     &Adapter<Detail::RampMixAVX2>},
};

// Every SIMD form against its scalar twin, bit for bit: every length around
// the four- and eight-wide steps, every misalignment, lines that rise, fall,
// stand still or start far along, over ordinary values, denormals and
// infinities; guards past the end stay untouched.
TEST(RampKernelsTest, SimdFormsGiveTheScalarBitsAtAnyLengthOffsetAndLine)
{
    // A fixed seed keeps the samples, and thus a failure, repeatable.
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> ordinary(-2.0f, 2.0f);
    auto sample = [&](std::size_t inIndex)
    {
        // Of every five indices, one gives a denormal or zero, one the largest float or minus
        // infinity, and three an ordinary value.
        switch (inIndex % 5)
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
    const Detail::GainRamp lines[] = {
        {0.0f, 1.0f / 256.0f, 0}, {1.0f, -1.0f / 200.0f, 17}, {0.5f, 0.0f, 3}, {-0.25f, 3.0e-7f, 8388000u}};
    // Running AVX2 code on a processor without it would end the test program, so those calls
    // depend on this answer.
    const bool avx2 = Detail::IsKernelAvailable(Detail::SimdKernel::kAVX2);
    for (const Kernel& kernel : kKernels)
    {
        for (const Detail::GainRamp& line : lines)
        {
            for (unsigned int length : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 33u, 256u, 1023u})
            {
                for (unsigned int offset = 0; offset < 4; ++offset)
                {
                    SCOPED_TRACE(::testing::Message() << kernel.mName << " length " << length << " offset "
                                                      << offset << " first " << line.mFirst);
                    // Everything outside the processed range holds -7: the offset's samples in
                    // front and two guards behind.
                    std::vector<float> destination(length + offset + 2, -7.0f);
                    std::vector<float> source(length + offset);
                    for (unsigned int i = 0; i < length; ++i)
                    {
                        destination[offset + i] = sample(i);
                        // Shifting the index by 2 keeps the special values apart: where the
                        // destination holds a denormal or an extreme, the source holds an ordinary
                        // value, and the other way round.
                        source[offset + i] = sample(i + 2);
                    }
                    // Each form gets its own copy of the starting samples, because the kernels
                    // work on the destination in place.
                    std::vector<float> expected = destination;
                    kernel.mScalar(expected.data() + offset, source.data() + offset, line, length);
                    std::vector<float> actual = destination;
                    kernel.mSSE2(actual.data() + offset, source.data() + offset, line, length);
                    // Comparing bytes tells 0 from -0 and accepts equal NaN bits, which == would
                    // not, and it takes in the guards as well.
                    EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * actual.size()), 0)
                        << "SSE2";
                    if (avx2)
                    {
                        actual = destination;
                        kernel.mAVX2(actual.data() + offset, source.data() + offset, line, length);
                        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * actual.size()),
                                  0)
                            << "AVX2";
                    }
                }
            }
        }
    }
}

// A line cut into pieces of any length gives the bits of the whole line; a
// line that stands still gives the plain kernels' bits.
TEST(RampKernelsTest, PiecesOfALineGiveTheWholeLineAndAFlatLineThePlainKernels)
{
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> ordinary(-1.0f, 1.0f);
    std::vector<float> source(1000);
    for (float& value : source)
    {
        value = ordinary(engine);
    }
    const Detail::GainRamp line{0.125f, 0.75f / 1000.0f, 0};
    // Starts from 0.25 rather than zero, so the mix really adds and its rounding is part of the
    // comparison.
    std::vector<float> whole(source.size(), 0.25f);
    Detail::RampMix(whole.data(), source.data(), line, 1000);
    std::vector<float> pieces(source.size(), 0.25f);
    unsigned int at = 0;
    // The pieces begin at 0, 1, 8, 72, 75 and 575 and add up to 1000, so most of them start off a
    // multiple of eight.
    for (unsigned int piece : {1u, 7u, 64u, 3u, 500u, 425u})
    {
        // Each piece is derived from the whole line by its absolute start, not from the piece
        // before it, so no rounding builds up from cut to cut.
        Detail::RampMix(pieces.data() + at, source.data() + at, line.After(at), piece);
        at += piece;
    }
    ASSERT_EQ(at, 1000u);
    EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), sizeof(float) * whole.size()), 0);

    // With a step of zero the gain is 0.3 wherever the line starts, so the 123 must make no
    // difference.
    const Detail::GainRamp flat{0.3f, 0.0f, 123};
    std::vector<float> plain(source.size());
    Detail::CopyScaleScalar(plain.data(), source.data(), 0.3f, 1000);
    std::vector<float> ramped(source.size());
    Detail::RampCopyScale(ramped.data(), source.data(), flat, 1000);
    EXPECT_EQ(std::memcmp(plain.data(), ramped.data(), sizeof(float) * plain.size()), 0);
    // Scales the results of the copies a second time, in place; both sides begin from the same
    // bits only if the comparison above held.
    Detail::ScaleScalar(plain.data(), 0.3f, 1000);
    Detail::RampGain(ramped.data(), flat, 1000);
    EXPECT_EQ(std::memcmp(plain.data(), ramped.data(), sizeof(float) * plain.size()), 0);
}

} // namespace
} // namespace VL
