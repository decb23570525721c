#pragma once

// A read-ahead cache of a source's audio, for host sources that serve
// realtime renders from what a background thread read before.
//
//   source frames  [ block k-1 | block k | block k+1 | ... ]   kBlockFrames each
//   slots          { k+1 } { k-1 } { empty } { k }             filled in any order
//
// Fill (any thread, the prefetch queue's usually) reads whole blocks into
// slots, taking an empty slot or else the one filled longest ago; Read (the
// render thread) copies frames out of the slots holding their blocks, and
// frames of blocks it does not find read as silence. Neither waits for the
// other and neither allocates: every slot is made at construction, and a slot
// changes hands through its atomic state alone:
//
//   empty --Fill--> writing --> ready --Read--> reading --> ready
//                                 \--Fill (evicts)--> writing
//
// A Fill never takes a slot being read, and a Read never takes one being
// written, so neither sees half a block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace VL
{
class AudioBuffer;
}

namespace VL::Test
{

class ReadAheadCache
{
public:
    // Makes inNumSlots slots of inChannels x inBlockFrames samples.
    ReadAheadCache(unsigned int inChannels, unsigned int inBlockFrames, unsigned int inNumSlots);
    ReadAheadCache(const ReadAheadCache&) = delete;
    ReadAheadCache& operator=(const ReadAheadCache&) = delete;

    unsigned int GetBlockFrames() const noexcept { return mBlockFrames; }

    // Makes sure the blocks holding frames [inFirst, inFirst + inCount) are
    // cached, asking inProduce(first frame, inBlockFrames, channel pointers)
    // for each block it has to read. With more blocks than slots the later
    // ones stay. Callable from several threads at once.
    template <class Producer>
    void Fill(int64_t inFirst, uint64_t inCount, Producer&& inProduce);

    // Copies frames [inFirst, inFirst + length) into ioBuffer's channels (the
    // cache's channels, further ones get silence); frames of blocks not cached
    // are zero. Clears ioBuffer's silent flag when anything was found, else
    // zeroes it. Returns the number of frames found.
    unsigned int Read(int64_t inFirst, AudioBuffer& ioBuffer);

private:
    enum State : int
    {
        kEmpty,
        kWriting,
        kReady,
        kReading
    };

    struct Slot
    {
        std::atomic<int> mState{kEmpty};
        // The block held; changes only while the slot is being written.
        std::atomic<int64_t> mBlock{0};
        // Fill order, for eviction.
        std::atomic<uint64_t> mStamp{0};
        std::unique_ptr<float[]> mSamples;
    };

    int64_t BlockOf(int64_t inFrame) const noexcept;
    bool IsCached(int64_t inBlock) const noexcept;
    // A slot taken for writing (state kWriting), or null when every slot is
    // being used.
    Slot* TakeSlotForWriting() noexcept;
    float* SamplesOf(Slot& inSlot, unsigned int inChannel) const noexcept
    {
        return inSlot.mSamples.get() + static_cast<size_t>(inChannel) * mBlockFrames;
    }

    const unsigned int mChannels;
    const unsigned int mBlockFrames;
    std::vector<Slot> mSlots;
    std::atomic<uint64_t> mNextStamp{1};
    // The producer's channel table lives on the stack, sized for the widest
    // layout; further channels are not cached.
    static constexpr unsigned int kMaxChannels = 16;
};

template <class Producer>
void ReadAheadCache::Fill(int64_t inFirst, uint64_t inCount, Producer&& inProduce)
{
    if (inCount == 0)
    {
        return;
    }
    const int64_t firstBlock = BlockOf(inFirst);
    const int64_t lastBlock = BlockOf(inFirst + static_cast<int64_t>(inCount - 1));
    for (int64_t block = firstBlock; block <= lastBlock; ++block)
    {
        if (IsCached(block))
        {
            continue;
        }
        Slot* slot = TakeSlotForWriting();
        if (slot == nullptr)
        {
            return;
        }
        slot->mBlock.store(block, std::memory_order_relaxed);
        float* channels[kMaxChannels];
        for (unsigned int c = 0; c < mChannels; ++c)
        {
            channels[c] = SamplesOf(*slot, c);
        }
        inProduce(block * static_cast<int64_t>(mBlockFrames), mBlockFrames, channels);
        slot->mStamp.store(mNextStamp.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
        // Publishes the samples and the block number to the Read that takes
        // the slot next (its acquiring exchange).
        slot->mState.store(kReady, std::memory_order_release);
    }
}

} // namespace VL::Test
