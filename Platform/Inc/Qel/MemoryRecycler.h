#pragma once

#include <cstddef>
#include <utility>

#include "Qel/ObjectPtr.h"
#include "Qel/PlatformExport.h"

namespace Qel
{

/// A block of sample storage handed out by the MemoryRecycler: 16-byte aligned,
/// at least GetSize() bytes. Moves, never copies; empty when default-made.
class VOREL_PLATFORM_API MemoryBuffer
{
public:
    MemoryBuffer() noexcept = default;
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;
    /// Takes inOther's memory.
    MemoryBuffer(MemoryBuffer&& inOther) noexcept
        : mData(std::exchange(inOther.mData, nullptr)), mSize(std::exchange(inOther.mSize, 0)),
          mSizeClass(std::exchange(inOther.mSizeClass, 0))
    {
    }
    /// Takes inOther's memory, giving its own back.
    MemoryBuffer& operator=(MemoryBuffer&& inOther) noexcept
    {
        std::swap(mData, inOther.mData);
        std::swap(mSize, inOther.mSize);
        std::swap(mSizeClass, inOther.mSizeClass);
        return *this;
    }
    /// A buffer still holding storage at destruction gives it back.
    ~MemoryBuffer();

    /// The memory.
    void* GetData() const noexcept { return mData; }
    /// Its size in bytes.
    std::size_t GetSize() const noexcept { return mSize; }
    /// True when no memory is held.
    bool IsEmpty() const noexcept { return mData == nullptr; }

private:
    friend class MemoryRecycler;
    void* mData = nullptr;
    std::size_t mSize = 0;
    unsigned int mSizeClass = 0;
};

/// Process-wide, thread-safe recycler of sample storage. Blocks are grouped in
/// power-of-two size classes; a recycled block is kept and handed out again to
/// the next request of its class instead of going back to the heap.
class VOREL_PLATFORM_API MemoryRecycler
{
public:
    /// The process-wide recycler.
    static ObjectPtr<MemoryRecycler> Instance();

    MemoryRecycler();
    ~MemoryRecycler();
    MemoryRecycler(const MemoryRecycler&) = delete;
    MemoryRecycler& operator=(const MemoryRecycler&) = delete;

    /// A block of at least inBytes bytes (an empty buffer for 0 bytes).
    /// Raises std::bad_alloc when memory is exhausted.
    MemoryBuffer AllocateBuffer(std::size_t inBytes);
    /// Takes the block back; ioBuffer is empty afterwards.
    void RecycleBuffer(MemoryBuffer& ioBuffer) noexcept;

    /// How many blocks are waiting for reuse (for tests and diagnostics).
    std::size_t GetCachedBlockCount() const;

private:
    struct Impl;
    Impl* mImpl;
};

} // namespace Qel
