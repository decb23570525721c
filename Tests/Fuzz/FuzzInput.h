#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VL::Test
{

// Reads choices from a fuzzer's byte string; past its end every read is 0,
// so every input is a whole program.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* inData, std::size_t inSize) : mData(inData), mSize(inSize) {}

    bool IsEmpty() const { return mOffset >= mSize; }

    uint32_t Bits(unsigned int inBytes)
    {
        uint32_t value = 0;
        for (unsigned int i = 0; i < inBytes; ++i)
        {
            value = (value << 8) | (mOffset < mSize ? mData[mOffset++] : 0u);
        }
        return value;
    }

    // A value in [inLow, inHigh].
    uint32_t Range(uint32_t inLow, uint32_t inHigh)
    {
        const uint32_t span = inHigh - inLow;
        const unsigned int bytes = span < 0x100u ? 1 : span < 0x10000u ? 2 : 4;
        const uint64_t value = Bits(bytes);
        return inLow + static_cast<uint32_t>(span == 0xFFFFFFFFu ? value : value % (uint64_t{span} + 1));
    }

    bool Flag() { return (Bits(1) & 1u) != 0; }

    // Any float bit pattern, NaN and infinities included.
    float AnyFloat()
    {
        const uint32_t bits = Bits(4);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A sample in [-1, 1], or now and then one far outside it.
    float Sample()
    {
        const uint32_t bits = Bits(2);
        if ((bits & 0xFF00u) == 0xFF00u)
        {
            return AnyFloat();
        }
        return static_cast<float>(static_cast<int32_t>(bits) - 32768) / 32768.0f;
    }

private:
    const uint8_t* mData;
    std::size_t mSize;
    std::size_t mOffset = 0;
};

} // namespace VL::Test
