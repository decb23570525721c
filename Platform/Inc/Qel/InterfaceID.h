#pragma once

#include <cstdint>

namespace Qel
{

/// A 128-bit identifier laid out as a GUID: a 32-bit field, two 16-bit fields,
/// then eight bytes. Two identifiers are compared as two 64-bit halves of that
/// little-endian layout.
struct InterfaceID
{
    /// The first GUID field.
    uint32_t mData1;
    /// The second GUID field.
    uint16_t mData2;
    /// The third GUID field.
    uint16_t mData3;
    /// The last eight bytes.
    uint8_t mData4[8];

    /// The first eight bytes as one number (for comparing).
    constexpr uint64_t GetLowHalf() const
    {
        return uint64_t(mData1) | (uint64_t(mData2) << 32) | (uint64_t(mData3) << 48);
    }

    /// The last eight bytes as one number (for comparing).
    constexpr uint64_t GetHighHalf() const
    {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
        {
            value = (value << 8) | mData4[i];
        }
        return value;
    }

    /// Both halves equal.
    friend constexpr bool operator==(const InterfaceID& inLeft, const InterfaceID& inRight)
    {
        return inLeft.GetLowHalf() == inRight.GetLowHalf() && inLeft.GetHighHalf() == inRight.GetHighHalf();
    }

    /// A half differs.
    friend constexpr bool operator!=(const InterfaceID& inLeft, const InterfaceID& inRight)
    {
        return !(inLeft == inRight);
    }
};

} // namespace Qel
