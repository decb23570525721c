#pragma once

#include <atomic>
#include <cstdint>

namespace Qel
{

/// A shared atomic 32-bit signed integer. Used as the count of ObjectPtr and on
/// its own for values the host changes while a graph renders (mute states,
/// camera selection). All operations are sequentially consistent: the values
/// are read once per block, so the cost is irrelevant and the reasoning simple.
class AtomicValue
{
public:
    /// Starts at inValue.
    AtomicValue(int32_t inValue = 0) noexcept : mValue(inValue) {}
    AtomicValue(const AtomicValue&) = delete;
    AtomicValue& operator=(const AtomicValue&) = delete;

    /// The value (an atomic read).
    int32_t Get() const noexcept { return mValue.load(); }
    /// Atomic exchange; returns the previous value.
    int32_t Set(int32_t inValue) noexcept { return mValue.exchange(inValue); }
    /// Returns the new value.
    int32_t Increment() noexcept { return mValue.fetch_add(1) + 1; }
    /// Subtracts 1; returns the new value.
    int32_t Decrement() noexcept { return mValue.fetch_sub(1) - 1; }
    /// Adds inDelta; returns the new value.
    int32_t Add(int32_t inDelta) noexcept { return mValue.fetch_add(inDelta) + inDelta; }
    /// Sets inNew if the value is inExpected; returns the value found.
    int32_t CompareAndSwap(int32_t inExpected, int32_t inNew) noexcept
    {
        mValue.compare_exchange_strong(inExpected, inNew);
        return inExpected;
    }

private:
    std::atomic<int32_t> mValue;
};

} // namespace Qel
