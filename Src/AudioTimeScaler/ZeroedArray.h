/*
 * Gives one heap block a single owner: Allocate obtains it, a move hands it on, and the destructor
 * returns it. Pointer and size change together, so a null pointer goes with size 0.
 */
#pragma once

#include <cstddef>
#include <utility>

#include "AudioTimeScaler/ZeroedHeap.h"

namespace VL::Detail
{

// An owned, zero-filled array of trivially copyable T from the ZeroedHeap.
template <class T>
class ZeroedArray
{
public:
    ZeroedArray() = default;
    ~ZeroedArray() { Free(); }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    // The source is left empty, so its destructor has nothing to free.
    ZeroedArray(ZeroedArray&& inOther) noexcept
        : mData(std::exchange(inOther.mData, nullptr)), mSize(std::exchange(inOther.mSize, 0))
    {
    }
    ZeroedArray& operator=(ZeroedArray&& inOther) noexcept
    {
        // Without this test a self-move would free the block and leave the array empty.
        if (this != &inOther)
        {
            Free();
            mData = std::exchange(inOther.mData, nullptr);
            mSize = std::exchange(inOther.mSize, 0);
        }
        return *this;
    }

    // Replaces the contents by inCount zeros; false (and empty) on failure.
    bool Allocate(std::size_t inCount) noexcept
    {
        Free();
        // A count of 0 still gets a block, so it returns true with size 0.
        mData = static_cast<T*>(ZeroedHeap::Allocate(inCount * sizeof(T)));
        mSize = mData != nullptr ? inCount : 0;
        return mData != nullptr;
    }

    void Free() noexcept
    {
        ZeroedHeap::Free(mData);
        mData = nullptr;
        mSize = 0;
    }

    T* Get() const noexcept { return mData; }
    std::size_t GetSize() const noexcept { return mSize; }
    // No bounds check: inIndex must be below GetSize().
    T& operator[](std::size_t inIndex) const noexcept { return mData[inIndex]; }

private:
    T* mData = nullptr;
    std::size_t mSize = 0;
};

} // namespace VL::Detail
