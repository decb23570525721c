#pragma once

#include <cstddef>

namespace VL::Detail
{

// The time scaler's storage: zero-filled, 16-byte aligned blocks, taken only
// while a scaler is set up (never on the render path). Allocate returns null
// when memory is exhausted. Thread-safe.
class ZeroedHeap
{
public:
    static void* Allocate(std::size_t inBytes) noexcept;
    static void Free(void* inBlock) noexcept;
};

} // namespace VL::Detail
