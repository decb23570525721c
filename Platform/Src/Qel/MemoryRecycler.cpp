/*
 * Hands out memory buffers and keeps returned blocks for reuse in free lists, one per power-of-two
 * size class. AllocateBuffer takes a cached block if its class has one and otherwise asks the
 * heap. The MemoryBuffer destructor passes its block to the process-wide instance, whose
 * RecycleBuffer caches or frees it. One mutex guards the lists.
 */
#include "Qel/MemoryRecycler.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace Qel
{

namespace
{
// Size classes are powers of two from 64 bytes; blocks above the last class
// go straight to and from the heap.
constexpr unsigned int kMinClassShift = 6;
constexpr unsigned int kClassCount = 26;       // up to 2^31 bytes
constexpr std::size_t kMaxCachedPerClass = 64; // bounds what idle storage costs
constexpr unsigned int kUncachedClass = ~0u;
constexpr std::size_t kAlignment = 16;

// Finds the smallest class that holds the request: 64 bytes gives class 0, 100 bytes gives class 1
// with 128-byte blocks.
unsigned int SizeClassOf(std::size_t inBytes)
{
    unsigned int sizeClass = 0;
    while (sizeClass < kClassCount && (std::size_t(1) << (sizeClass + kMinClassShift)) < inBytes)
    {
        ++sizeClass;
    }
    return sizeClass < kClassCount ? sizeClass : kUncachedClass;
}
} // namespace

struct MemoryRecycler::Impl
{
    mutable std::mutex mMutex;
    std::vector<void*> mFree[kClassCount];
};

MemoryBuffer::~MemoryBuffer()
{
    if (mData != nullptr)
    {
        MemoryRecycler::Instance()->RecycleBuffer(*this);
    }
}

ObjectPtr<MemoryRecycler> MemoryRecycler::Instance()
{
    // Never destroyed: buffers in static storage of any module may be released
    // after this module's statics are gone.
    alignas(ObjectPtr<MemoryRecycler>) static unsigned char storage[sizeof(ObjectPtr<MemoryRecycler>)];
    static ObjectPtr<MemoryRecycler>* instance =
        new (storage) ObjectPtr<MemoryRecycler>(new MemoryRecycler());
    return *instance;
}

MemoryRecycler::MemoryRecycler() : mImpl(new Impl()) {}

MemoryRecycler::~MemoryRecycler()
{
    for (auto& list : mImpl->mFree)
    {
        for (void* block : list)
        {
            std::free(block);
        }
    }
    delete mImpl;
}

MemoryBuffer MemoryRecycler::AllocateBuffer(std::size_t inBytes)
{
    MemoryBuffer buffer;
    if (inBytes == 0)
    {
        return buffer;
    }
    const unsigned int sizeClass = SizeClassOf(inBytes);
    std::size_t blockSize = inBytes;
    if (sizeClass != kUncachedClass)
    {
        // The block gets the full class size even for a smaller request, because a later user of
        // the same class may need all of it.
        blockSize = std::size_t(1) << (sizeClass + kMinClassShift);
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        auto& list = mImpl->mFree[sizeClass];
        if (!list.empty())
        {
            // The block returned last is reused first, with its old contents still in it.
            buffer.mData = list.back();
            list.pop_back();
        }
    }
    if (buffer.mData == nullptr)
    {
        // Rounds uncached sizes up to a multiple of the alignment for aligned_alloc; class sizes
        // already are multiples.
        blockSize = (blockSize + kAlignment - 1) / kAlignment * kAlignment;
        buffer.mData = std::aligned_alloc(kAlignment, blockSize);
        if (buffer.mData == nullptr)
        {
            throw std::bad_alloc();
        }
    }
    // Records the requested size, not the block's: 100 bytes stays 100 in a 128-byte block.
    buffer.mSize = inBytes;
    buffer.mSizeClass = sizeClass;
    return buffer;
}

void MemoryRecycler::RecycleBuffer(MemoryBuffer& ioBuffer) noexcept
{
    void* block = ioBuffer.mData;
    const unsigned int sizeClass = ioBuffer.mSizeClass;
    // Emptying the buffer first keeps its destructor from returning the block a second time.
    ioBuffer.mData = nullptr;
    ioBuffer.mSize = 0;
    ioBuffer.mSizeClass = 0;
    if (block == nullptr)
    {
        return;
    }
    if (sizeClass != kUncachedClass)
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        auto& list = mImpl->mFree[sizeClass];
        if (list.size() < kMaxCachedPerClass)
        {
            try
            {
                // Growing the list can throw. The exception must not leave this noexcept method,
                // so the block falls through to free instead.
                list.push_back(block);
                return;
            }
            catch (...)
            {
            }
        }
    }
    std::free(block);
}

std::size_t MemoryRecycler::GetCachedBlockCount() const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    std::size_t count = 0;
    for (const auto& list : mImpl->mFree)
    {
        count += list.size();
    }
    return count;
}

} // namespace Qel
