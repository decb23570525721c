/*
 * Plays a file through two handles: the prefetch side decodes whole blocks into a shared ring, and
 * the render side copies out of it or reads the disk through its own handle. Both sides go through
 * Read, which leaves short reads and non-finite samples in atomics for GetFault and
 * GetFirstNonFiniteFrame. FillSlot and ReadPrefetchedAudio meet only in the slots' atomics, so
 * neither takes a lock. PrefetchFrames has to cover a range before it is played; otherwise that
 * range is silent or, with late reads on, fetched from disk.
 */
#include "Host/Source/StreamingFileSource.h"

#include <algorithm>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Support/ChannelLayout.h"

namespace VL::Host
{

Outcome<InterfaceRef<StreamingFileSource>> StreamingFileSource::Open(const std::filesystem::path& inPath,
                                                                     const FrameRate& inSampleRate,
                                                                     unsigned int inMaxFrames)
{
    Outcome<SoundFile> render = SoundFile::Open(inPath);
    if (!render)
    {
        return render.GetError();
    }
    // Nothing in this class converts, so the rates must be equal: a 44100 Hz file in a 48000 Hz
    // session is refused here.
    if (render->GetSampleRate() != inSampleRate.GetValue())
    {
        return HostError{"a streamed file must be at the session rate", inPath.string()};
    }
    // The second handle gives the prefetch thread a file and scratch room of its own, so its reads
    // need no coordination with those of the render thread.
    Outcome<SoundFile> prefetch = SoundFile::Open(inPath);
    if (!prefetch)
    {
        return prefetch.GetError();
    }
    return Kit::MakeRef<StreamingFileSource>(std::move(*render), std::move(*prefetch), inSampleRate,
                                             inMaxFrames, inPath);
}

// Members initialise in the order the class declares them: the channel count and layout are taken
// from inRenderFile before mRenderFile moves it away, so that order must stay. The cache is
// allocated whole here; for stereo it is 64 * 2 * 4096 = 524288 samples.
StreamingFileSource::StreamingFileSource(SoundFile inRenderFile, SoundFile inPrefetchFile,
                                         const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                         std::filesystem::path inPath)
    : mSampleRate(inSampleRate), mNumChannels(inRenderFile.GetNumChannels()),
      mChannelType(LayoutOfChannels(inRenderFile.GetNumChannels())), mRenderFile(std::move(inRenderFile)),
      mRenderInterleaved(mRenderFile.GetReadRoom(inMaxFrames)), mRenderPointers(mNumChannels),
      mPrefetchFile(std::move(inPrefetchFile)), mPrefetchInterleaved(mPrefetchFile.GetReadRoom(kBlockFrames)),
      mPrefetchPlanar(mNumChannels, std::vector<float>(kBlockFrames)), mPrefetchPointers(mNumChannels),
      mSlots(new Slot[kSlots]),
      mSamples(new std::atomic<float>[static_cast<std::size_t>(kSlots) * mNumChannels * kBlockFrames]),
      mPath(std::move(inPath))
{
    // The pointers stay valid because the planar rows are never resized after this.
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        mPrefetchPointers[c] = mPrefetchPlanar[c].data();
    }
}

// The flag is never cleared, so one short read on either thread marks the source for good. Relaxed
// order is enough, as the only other thing read here is the constant path.
std::optional<HostError> StreamingFileSource::GetFault() const
{
    if (!mFailed.load(std::memory_order_relaxed))
    {
        return std::nullopt;
    }
    return HostError{"audio file could not be read to its end while rendering (cut short or removed)",
                     mPath.string()};
}

void StreamingFileSource::Read(SoundFile& inFile, int64_t inFirstFrame, float* const* outChannels,
                               unsigned int inNumFrames, std::vector<float>& ioInterleaved)
{
    // Counts how many of the requested frames lie within the file, so that running past the end is
    // no fault. With 10000 frames in the file, a read of 4096 from 9000 must give 1000; one of 512
    // from -100 must give 412. Comparing against length - inNumFrames avoids adding to a very
    // large start.
    const int64_t length = inFile.GetNumFrames();
    const int64_t inside = (inFirstFrame > length - static_cast<int64_t>(inNumFrames)
                                ? length
                                : inFirstFrame + static_cast<int64_t>(inNumFrames)) -
                           std::max<int64_t>(inFirstFrame, 0);
    if (inFile.Read(inFirstFrame, outChannels, inNumFrames, ioInterleaved) < inside)
    {
        mFailed.store(true, std::memory_order_relaxed);
    }
    // Either thread may find one first; the earliest is kept.
    if (const int64_t bad = inFile.GetFirstNonFiniteFrame(); bad >= 0)
    {
        // A failed exchange reloads known, so the loop ends as soon as the other thread has stored
        // an earlier frame. If 900 is known and bad is 500, 500 goes in, unless 300 arrived
        // meanwhile, which then stays.
        int64_t known = mFirstNonFiniteFrame.load(std::memory_order_relaxed);
        while ((known < 0 || bad < known) &&
               !mFirstNonFiniteFrame.compare_exchange_weak(known, bad, std::memory_order_relaxed))
        {
        }
    }
}

std::optional<int64_t> StreamingFileSource::GetFirstNonFiniteFrame() const
{
    const int64_t frame = mFirstNonFiniteFrame.load(std::memory_order_relaxed);
    return frame < 0 ? std::nullopt : std::optional<int64_t>(frame);
}

TickTime StreamingFileSource::GetDuration()
{
    return TickTime(mRenderFile.GetNumFrames(), mSampleRate);
}

// Reads the disk on the calling thread and leaves the cache alone. Read fills every channel of the
// file, so a mono buffer for a stereo file is not read into at all and comes out silent, while a
// stereo buffer for a mono file gets channel 0 and a silent channel 1.
InterfaceRef<QelUnknown> StreamingFileSource::ReadAudio(AudioBuffer& ioBuffer, const TickTime& inStart, bool)
{
    // Room for the largest block was made at construction; a larger one
    // grows it once.
    if (ioBuffer.GetNumChannels() >= mNumChannels)
    {
        Read(mRenderFile, inStart.ToFrame64(mSampleRate), ioBuffer.GetChannels(), ioBuffer.GetNumFrames(),
             mRenderInterleaved);
    }
    // Channels the file does not have (or a buffer too narrow for it) are
    // silent.
    for (unsigned int c = ioBuffer.GetNumChannels() >= mNumChannels ? mNumChannels : 0;
         c < ioBuffer.GetNumChannels(); ++c)
    {
        std::fill_n(ioBuffer.GetChannel(c), ioBuffer.GetNumFrames(), 0.0f);
    }
    ioBuffer.ClearSilent();
    return {};
}

void StreamingFileSource::FillSlot(int64_t inBlock)
{
    Slot& slot = mSlots[static_cast<std::size_t>(inBlock % kSlots)];
    if (slot.mBlock.load(std::memory_order_relaxed) == inBlock)
    {
        return; // already cached; only this thread writes slots
    }
    // The disk read goes to private room first, so the slot is odd only for the length of a memory
    // copy and its old block stays playable until then.
    Read(mPrefetchFile, inBlock * kBlockFrames, mPrefetchPointers.data(), kBlockFrames, mPrefetchInterleaved);
    // Odd while rewriting: a reader that sees it, or sees it change, drops
    // what it copied.
    const uint64_t sequence = slot.mSequence.load(std::memory_order_relaxed);
    // The number goes from, say, 6 to 7 here and to 8 at the end. The release fence puts the 7
    // ahead of the new block number and samples: a reader that copied any of them finds the number
    // changed when it looks again.
    slot.mSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.mBlock.store(inBlock, std::memory_order_relaxed);
    std::atomic<float>* samples =
        &mSamples[static_cast<std::size_t>(inBlock % kSlots) * mNumChannels * kBlockFrames];
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        for (unsigned int i = 0; i < kBlockFrames; ++i)
        {
            samples[c * kBlockFrames + i].store(mPrefetchPlanar[c][i], std::memory_order_relaxed);
        }
    }
    // The release store publishes the samples: a reader that acquires this even number sees
    // everything written before it.
    slot.mSequence.store(sequence + 2, std::memory_order_release);
}

// Fills each block that the range touches, whole. From frame 5000 for 10000 frames, the end is
// 15000 and blocks 1, 2 and 3 are filled. At most kSlots blocks are taken, since one more would
// overwrite the first of the same request.
int StreamingFileSource::PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames)
{
    const int64_t first = std::max<int64_t>(0, inStart.ToFrame64(mSampleRate));
    const int64_t end = std::min<int64_t>(first + inNumFrames, mPrefetchFile.GetNumFrames());
    const int64_t lastBlock =
        std::min<int64_t>((end + kBlockFrames - 1) / kBlockFrames, first / kBlockFrames + kSlots);
    for (int64_t block = first / kBlockFrames; block < lastBlock; ++block)
    {
        FillSlot(block);
    }
    return kResultSuccess;
}

// Walks the buffer in spans that each stay within one cache block, so a span needs one slot and
// one sequence check.
void StreamingFileSource::ReadPrefetchedAudio(const TickTime& inStart, AudioBuffer& ioBuffer)
{
    const int64_t first = inStart.ToFrame64(mSampleRate);
    const unsigned int frames = ioBuffer.GetNumFrames();
    const int64_t length = mRenderFile.GetNumFrames();
    bool missed = false;
    bool late = false;
    for (unsigned int done = 0; done < frames;)
    {
        const int64_t frame = first + done;
        // Rounds down for negative frames too, where plain division would round towards zero:
        // frame -1 is in block -1 at offset 4095, so its span is one frame and the next starts
        // exactly at frame 0.
        const int64_t block = frame >= 0 ? frame / kBlockFrames : (frame - kBlockFrames + 1) / kBlockFrames;
        const unsigned int offset = static_cast<unsigned int>(frame - block * kBlockFrames);
        const unsigned int count = std::min(frames - done, kBlockFrames - offset);
        bool copied = false;
        if (frame >= 0 && frame < length)
        {
            Slot& slot = mSlots[static_cast<std::size_t>(block % kSlots)];
            const uint64_t before = slot.mSequence.load(std::memory_order_acquire);
            // An odd number means the slot is being rewritten; another block number means it was
            // not prefetched yet or its place was taken by a block a multiple of kSlots away.
            if ((before & 1) == 0 && slot.mBlock.load(std::memory_order_relaxed) == block)
            {
                const std::atomic<float>* samples =
                    &mSamples[static_cast<std::size_t>(block % kSlots) * mNumChannels * kBlockFrames];
                for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
                {
                    float* out = ioBuffer.GetChannel(c) + done;
                    for (unsigned int i = 0; i < count; ++i)
                    {
                        out[i] = c < mNumChannels
                                     ? samples[c * kBlockFrames + offset + i].load(std::memory_order_relaxed)
                                     : 0.0f;
                    }
                }
                // Keeps the sample loads ahead of the second look at the number; without the fence
                // a torn copy could pass as whole.
                std::atomic_thread_fence(std::memory_order_acquire);
                copied = slot.mSequence.load(std::memory_order_relaxed) == before;
            }
            // Read writes all of the file's channels, so a narrower buffer cannot take this path.
            // It overwrites whatever a torn copy left in the span.
            if (!copied && mWaitForLateReads && ioBuffer.GetNumChannels() >= mNumChannels)
            {
                for (unsigned int c = 0; c < mNumChannels; ++c)
                {
                    mRenderPointers[c] = ioBuffer.GetChannel(c) + done;
                }
                Read(mRenderFile, frame, mRenderPointers.data(), count, mRenderInterleaved);
                for (unsigned int c = mNumChannels; c < ioBuffer.GetNumChannels(); ++c)
                {
                    std::fill_n(ioBuffer.GetChannel(c) + done, count, 0.0f);
                }
                copied = true;
                late = true;
            }
            missed = missed || !copied;
        }
        // Reached for misses and for spans that start outside the file; only the former set
        // missed.
        if (!copied)
        {
            for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
            {
                std::fill_n(ioBuffer.GetChannel(c) + done, count, 0.0f);
            }
        }
        done += count;
    }
    // Adds at most one per call, however many spans were missed.
    if (missed)
    {
        mMisses.fetch_add(1, std::memory_order_relaxed);
    }
    if (late)
    {
        mLateReads.fetch_add(1, std::memory_order_relaxed);
    }
    ioBuffer.ClearSilent();
}

} // namespace VL::Host
