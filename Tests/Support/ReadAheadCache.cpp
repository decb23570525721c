/*
 * Keeps blocks of samples in a fixed set of slots and copies frames out of them without waiting. A
 * slot's atomic state decides who may touch its samples: TakeSlotForWriting moves it from empty or
 * ready to writing, Read from ready to reading and back. Both claim by compare-exchange, so
 * whoever loses a slot moves on instead of blocking. Frames that Read gets from no slot come out
 * as zeros and are missing from its count.
 */
#include "Support/ReadAheadCache.h"

#include <algorithm>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

ReadAheadCache::ReadAheadCache(unsigned int inChannels, unsigned int inBlockFrames, unsigned int inNumSlots)
    : mChannels(std::min(inChannels, kMaxChannels)), mBlockFrames(std::max(inBlockFrames, 1u)),
      mSlots(std::max(inNumSlots, 1u))
{
    for (Slot& slot : mSlots)
    {
        // One block for each cached channel, allocated up front so that Read only copies.
        slot.mSamples = std::make_unique<float[]>(static_cast<size_t>(mChannels) * mBlockFrames);
    }
}

int64_t ReadAheadCache::BlockOf(int64_t inFrame) const noexcept
{
    // Rounds down for frames before the source's zero too.
    const auto size = static_cast<int64_t>(mBlockFrames);
    // With blocks of 4, frames -1 and -4 both give -1 and frame -5 gives -2. Plain division would
    // put frame -1 into block 0.
    return inFrame >= 0 ? inFrame / size : -((-inFrame + size - 1) / size);
}

bool ReadAheadCache::IsCached(int64_t inBlock) const noexcept
{
    for (const Slot& slot : mSlots)
    {
        // A slot being written may still show the block it is replacing.
        const int state = slot.mState.load(std::memory_order_acquire);
        // A slot being read still holds its block. The answer is only a snapshot, as a writer may
        // claim the slot right after.
        if ((state == kReady || state == kReading) && slot.mBlock.load(std::memory_order_relaxed) == inBlock)
        {
            return true;
        }
    }
    return false;
}

ReadAheadCache::Slot* ReadAheadCache::TakeSlotForWriting() noexcept
{
    // An empty slot first, else the ready slot filled longest ago. A slot that
    // changes state meanwhile is passed over; a few rounds settle it.
    for (int round = 0; round < 4; ++round)
    {
        for (Slot& slot : mSlots)
        {
            int expected = kEmpty;
            if (slot.mState.compare_exchange_strong(expected, kWriting, std::memory_order_acquire))
            {
                return &slot;
            }
        }
        Slot* oldest = nullptr;
        uint64_t oldestStamp = UINT64_MAX;
        for (Slot& slot : mSlots)
        {
            const uint64_t stamp = slot.mStamp.load(std::memory_order_relaxed);
            if (slot.mState.load(std::memory_order_relaxed) == kReady && stamp < oldestStamp)
            {
                oldest = &slot;
                oldestStamp = stamp;
            }
        }
        if (oldest == nullptr)
        {
            continue;
        }
        int expected = kReady;
        // Fails when a reader or another writer claimed the slot since the look above; the next
        // round then searches afresh.
        if (oldest->mState.compare_exchange_strong(expected, kWriting, std::memory_order_acquire))
        {
            return oldest;
        }
    }
    // Four rounds claimed nothing, and no slot's state was changed.
    return nullptr;
}

unsigned int ReadAheadCache::Read(int64_t inFirst, AudioBuffer& ioBuffer)
{
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    const unsigned int numChannels = ioBuffer.GetNumChannels();
    unsigned int found = 0;
    unsigned int done = 0;
    while (done < numFrames)
    {
        const int64_t frame = inFirst + done;
        const int64_t block = BlockOf(frame);
        // Lies between 0 and mBlockFrames - 1 before zero too: with blocks of 4, frame -1 is
        // offset 3 of block -1.
        const auto offset = static_cast<unsigned int>(frame - block * static_cast<int64_t>(mBlockFrames));
        // Ends at the block's edge: with blocks of 512, offset 500 and 100 frames to go, this run
        // is 12 and the next starts a new block.
        const unsigned int run = std::min(numFrames - done, mBlockFrames - offset);
        bool copied = false;
        for (Slot& slot : mSlots)
        {
            if (slot.mState.load(std::memory_order_relaxed) != kReady ||
                slot.mBlock.load(std::memory_order_relaxed) != block)
            {
                continue;
            }
            int expected = kReady;
            // Acquires what the Fill that made the slot ready wrote.
            if (!slot.mState.compare_exchange_strong(expected, kReading, std::memory_order_acquire))
            {
                // A slot held by another reader is passed over like one being written; unless
                // another slot has the block, the run becomes zeros.
                continue;
            }
            // Refilled with another block between the look and the take.
            if (slot.mBlock.load(std::memory_order_relaxed) == block)
            {
                for (unsigned int c = 0; c < numChannels; ++c)
                {
                    float* destination = ioBuffer.GetChannel(c) + done;
                    if (c < mChannels)
                    {
                        std::copy_n(SamplesOf(slot, c) + offset, run, destination);
                    }
                    else
                    {
                        // Channels beyond the cached ones are silent, yet the run still counts as
                        // found.
                        std::fill_n(destination, run, 0.0f);
                    }
                }
                copied = true;
            }
            // Given back even when the block did not match. The release lets the next writer's
            // acquire see the copying finished before it overwrites the samples.
            slot.mState.store(kReady, std::memory_order_release);
            if (copied)
            {
                break;
            }
        }
        if (copied)
        {
            found += run;
        }
        else
        {
            for (unsigned int c = 0; c < numChannels; ++c)
            {
                std::fill_n(ioBuffer.GetChannel(c) + done, run, 0.0f);
            }
        }
        done += run;
    }
    if (found > 0)
    {
        ioBuffer.ClearSilent();
    }
    else
    {
        ioBuffer.Zero();
    }
    return found;
}

} // namespace VL::Test
