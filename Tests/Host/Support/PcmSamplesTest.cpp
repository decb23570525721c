#include "Host/Support/PcmSamples.h"

#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

float FromBits(uint32_t inBits)
{
    float value;
    std::memcpy(&value, &inBits, sizeof value);
    return value;
}

// The four-wide quantiser against its double twin, at both scales: every
// 2039th bit pattern (all signs, exponents, NaNs and infinities among them)
// and the values where rounding and clipping decide: ties either side of
// each integer near zero and near the bounds, the bounds, one step past
// them, signed zeros. An odd count leaves a scalar tail.
TEST(PcmSamplesTest, FourWideQuantizeGivesTheDoublePathsIntegers)
{
    for (const double scale : {32768.0, 8388608.0})
    {
        SCOPED_TRACE(scale);
        std::vector<float> samples;
        for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 2039)
        {
            samples.push_back(FromBits(static_cast<uint32_t>(bits)));
        }
        for (const double step : {0.0, 1.0, 2.0, 3.0, scale - 2.0, scale - 1.0, scale, scale + 1.0})
        {
            for (const double offset : {-0.5, -0.25, 0.0, 0.25, 0.5})
            {
                for (const double sign : {1.0, -1.0})
                {
                    samples.push_back(static_cast<float>(sign * (step + offset) / scale));
                }
            }
        }
        samples.push_back(-0.0f);
        samples.push_back(std::numeric_limits<float>::infinity());
        samples.push_back(-std::numeric_limits<float>::infinity());
        samples.push_back(std::numeric_limits<float>::quiet_NaN());
        samples.push_back(std::numeric_limits<float>::denorm_min());
        samples.push_back(0.5f);
        std::vector<int32_t> fast(samples.size());
        std::vector<int32_t> reference(samples.size());
        PcmSamples::Quantize(samples.data(), nullptr, samples.size(), scale, fast.data());
        PcmSamples::QuantizeScalar(samples.data(), nullptr, samples.size(), scale, reference.data());
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            ASSERT_EQ(fast[i], reference[i]) << "sample " << samples[i];
        }
        // The rules themselves, at a few values.
        const float probes[] = {
            0.5f / static_cast<float>(scale),       1.5f / static_cast<float>(scale), 1.0f, -1.0f, -2.0f,
            std::numeric_limits<float>::quiet_NaN()};
        int32_t rounded[6];
        PcmSamples::Quantize(probes, nullptr, 6, scale, rounded);
        const int32_t top = static_cast<int32_t>(scale) - 1;
        const int32_t bottom = -static_cast<int32_t>(scale);
        EXPECT_EQ(std::vector<int32_t>(rounded, rounded + 6),
                  (std::vector<int32_t>{0, 2, top, bottom, bottom, 0}));
    }
}

// Pack and Decode are inverse on the grid, in both byte orders and for the
// channel counts that take different loops; the bytes are those of the
// format (little or big endian, two's complement).
TEST(PcmSamplesTest, PackedBytesDecodeToTheirSamples)
{
    for (const unsigned int bytes : {2u, 3u})
    {
        for (const auto order : {PcmSamples::ByteOrder::kLittle, PcmSamples::ByteOrder::kBig})
        {
            for (const unsigned int channels : {1u, 2u, 3u})
            {
                SCOPED_TRACE(testing::Message() << bytes << " bytes, " << channels << " channels, "
                                                << (order == PcmSamples::ByteOrder::kBig ? "big" : "little"));
                const int32_t top = bytes == 2 ? 32767 : 8388607;
                const std::size_t frames = 7;
                std::vector<std::vector<int32_t>> samples(channels);
                for (unsigned int c = 0; c < channels; ++c)
                {
                    samples[c] = {-top - 1, -1, 0, 1, top, 0x1234 * static_cast<int32_t>(c + 1), -0x0102};
                }
                std::vector<const int32_t*> pointers;
                for (const auto& channel : samples)
                {
                    pointers.push_back(channel.data());
                }
                std::vector<unsigned char> data(frames * channels * bytes + PcmSamples::kReadPadding, 0xEE);
                PcmSamples::Pack(pointers.data(), bytes, order, channels, frames, data.data());
                EXPECT_EQ(data.back(), 0xEE) << "wrote past the end";
                // The first sample, -2^(8 bytes - 1): 0x80 then zeros.
                EXPECT_EQ(data[order == PcmSamples::ByteOrder::kBig ? 0 : bytes - 1], 0x80);
                std::vector<std::vector<float>> decoded(channels, std::vector<float>(frames));
                std::vector<float*> out;
                for (auto& channel : decoded)
                {
                    out.push_back(channel.data());
                }
                PcmSamples::Decode(data.data(), bytes, order, channels, frames, out.data());
                for (unsigned int c = 0; c < channels; ++c)
                {
                    for (std::size_t i = 0; i < frames; ++i)
                    {
                        EXPECT_EQ(decoded[c][i],
                                  static_cast<float>(samples[c][i]) / static_cast<float>(top + 1));
                    }
                }
            }
        }
    }
}

// The vector paths against their scalar twins, bit for bit, on random
// bytes: every count of frames up to 21 (tails of every length, loops that
// must stop short of the end) and a long run, for the channel counts and
// widths that take them and some that do not. The byte after the data is a
// guard the packer must not touch.
TEST(PcmSamplesTest, VectorPathsGiveTheScalarBits)
{
    uint32_t state = 99;
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (const unsigned int channels : {1u, 2u, 3u})
    {
        for (const unsigned int bytes : {2u, 3u, 4u})
        {
            std::vector<std::size_t> counts;
            for (std::size_t n = 0; n <= 21; ++n)
            {
                counts.push_back(n);
            }
            counts.push_back(4099);
            for (const std::size_t frames : counts)
            {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, " << bytes << " bytes, " << frames);
                std::vector<unsigned char> data(frames * channels * bytes + PcmSamples::kReadPadding);
                for (unsigned char& byte : data)
                {
                    byte = static_cast<unsigned char>(next() >> 24);
                }
                std::vector<std::vector<float>> fast(channels, std::vector<float>(frames + 1, -7.0f));
                std::vector<std::vector<float>> reference = fast;
                std::vector<float*> fastPointers;
                std::vector<float*> referencePointers;
                for (unsigned int c = 0; c < channels; ++c)
                {
                    fastPointers.push_back(fast[c].data());
                    referencePointers.push_back(reference[c].data());
                }
                PcmSamples::Decode(data.data(), bytes, PcmSamples::ByteOrder::kLittle, channels, frames,
                                   fastPointers.data());
                PcmSamples::DecodeScalar(data.data(), bytes, PcmSamples::ByteOrder::kLittle, channels, frames,
                                         referencePointers.data());
                for (unsigned int c = 0; c < channels; ++c)
                {
                    ASSERT_EQ(0,
                              std::memcmp(fast[c].data(), reference[c].data(), (frames + 1) * sizeof(float)));
                }
                if (bytes == 4)
                {
                    continue;
                }
                // Quantised samples of the width, packed both ways.
                const int shift = 32 - 8 * static_cast<int>(bytes);
                std::vector<std::vector<int32_t>> samples(channels, std::vector<int32_t>(frames));
                std::vector<const int32_t*> samplePointers;
                for (std::vector<int32_t>& channel : samples)
                {
                    for (int32_t& sample : channel)
                    {
                        sample = static_cast<int32_t>(next()) >> shift;
                    }
                    samplePointers.push_back(channel.data());
                }
                std::vector<unsigned char> packed(frames * channels * bytes + 1, 0xA5);
                std::vector<unsigned char> packedReference = packed;
                PcmSamples::Pack(samplePointers.data(), bytes, PcmSamples::ByteOrder::kLittle, channels,
                                 frames, packed.data());
                PcmSamples::PackScalar(samplePointers.data(), bytes, PcmSamples::ByteOrder::kLittle, channels,
                                       frames, packedReference.data());
                ASSERT_EQ(packed, packedReference);
                EXPECT_EQ(packed.back(), 0xA5);
            }
        }
    }
}

} // namespace
} // namespace VL::Host
