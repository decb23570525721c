/*
 * Serves reads at the session rate from a small window of blocks. ReadAudio cuts a request at
 * block edges and gets a slot for each from Fetch; on a miss Fetch either decodes the block
 * directly, in any order, or runs Convert, which only moves forward. mNextBlock, mNextInput and
 * the input block describe the converter's position and must change together with it. A short read
 * does not stop the render but sets mFailed for GetFault. Nothing is locked, so an object serves
 * one thread at a time.
 */
#include "Host/Source/WindowedFileSource.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Source/SoxrStream.h"

namespace VL::Host
{

namespace
{

// Session-rate frames of a file converted from inSourceRate: as many as a
// whole-file conversion makes.
int64_t ConvertedFrames(int64_t inFrames, double inSourceRate, double inDestinationRate)
{
    // Rounds up so that a last partial frame is kept: 1000 frames from 44100 to 48000 Hz are
    // 1088.4, hence 1089.
    return static_cast<int64_t>(std::ceil(static_cast<long double>(inFrames) * inDestinationRate /
                                          static_cast<long double>(inSourceRate)));
}

} // namespace

std::optional<InterfaceRef<WindowedFileSource>>
WindowedFileSource::Open(SoundFile inFile, const FrameRate& inSampleRate, bool inConvert)
{
    // An empty file has no last frame to test and is accepted with a length of 0.
    if (inFile.GetNumFrames() > 0)
    {
        // A header that claims more than the file holds shows at its last frame.
        std::vector<float> last(inFile.GetNumChannels());
        std::vector<float*> pointers(inFile.GetNumChannels());
        for (std::size_t c = 0; c < last.size(); ++c)
        {
            pointers[c] = &last[c];
        }
        std::vector<float> room;
        if (inFile.Read(inFile.GetNumFrames() - 1, pointers.data(), 1, room) != 1)
        {
            return std::nullopt;
        }
    }
    return Kit::MakeRef<WindowedFileSource>(std::move(inFile), inSampleRate, inConvert);
}

// mFile is declared before the members sized from it, so they ask the moved-in file rather than
// the emptied parameter.
WindowedFileSource::WindowedFileSource(SoundFile inFile, const FrameRate& inSampleRate, bool inConvert)
    : mFile(std::move(inFile)), mSampleRate(inSampleRate), mNumChannels(mFile.GetNumChannels()),
      mSamples(static_cast<std::size_t>(kSlots) * mNumChannels * kBlockFrames),
      mInterleaved(mFile.GetReadRoom(kBlockFrames)), mPointers(mNumChannels)
{
    mNumFrames = mFile.GetNumFrames();
    if (inConvert)
    {
        mConverter =
            std::make_unique<SoxrStream>(mFile.GetSampleRate(), inSampleRate.GetValue(), mNumChannels);
        // From here on the length counts converted frames, while mFile.GetNumFrames() still counts
        // the file's own.
        mNumFrames = ConvertedFrames(mFile.GetNumFrames(), mFile.GetSampleRate(), inSampleRate.GetValue());
        mInput.assign(mNumChannels, std::vector<float>(kBlockFrames));
        mInputPointers.resize(mNumChannels);
        // libsoxr makes its buffers over its first blocks: here, not while
        // rendering.
        for (int64_t block = 0; block < 3; ++block)
        {
            Fetch(block);
        }
    }
}

WindowedFileSource::~WindowedFileSource() = default;

std::optional<HostError> WindowedFileSource::GetFault() const
{
    if (!mFailed)
    {
        return std::nullopt;
    }
    return HostError{"audio file could not be read to its end while rendering (cut short or removed)",
                     GetPath().string()};
}

std::optional<int64_t> WindowedFileSource::GetFirstNonFiniteFrame() const
{
    const int64_t frame = mFile.GetFirstNonFiniteFrame();
    return frame < 0 ? std::nullopt : std::optional<int64_t>(frame);
}

// There is nothing to do ahead of time: ReadAudio loads its blocks itself.
int WindowedFileSource::PrefetchFrames(const TickTime&, uint32_t)
{
    return kResultSuccess;
}

void WindowedFileSource::Decode(int64_t inBlock, float* const* outChannels)
{
    const int64_t first = inBlock * kBlockFrames;
    // The last block is usually partial: in a file of 10000 frames, block 1 starts at 8192 and
    // only 1808 frames are expected, so fewer than kBlockFrames is no fault there.
    const int64_t inside = std::min<int64_t>(kBlockFrames, mFile.GetNumFrames() - first);
    if (mFile.Read(first, outChannels, kBlockFrames, mInterleaved) < inside)
    {
        mFailed = true;
    }
}

// Makes the converter's next output block in the given slot. It does not seek: inBlock only sets
// how many frames are wanted, and Fetch must call it for consecutive blocks.
void WindowedFileSource::Convert(int64_t inBlock, unsigned int inSlot)
{
    const int64_t fileFrames = mFile.GetNumFrames();
    const std::size_t wanted =
        static_cast<std::size_t>(std::clamp<int64_t>(mNumFrames - inBlock * kBlockFrames, 0, kBlockFrames));
    std::size_t made = 0;
    while (made < wanted)
    {
        // Refills only once the converter has taken the whole input block; what it left over is
        // offered again on the next pass or in the next call.
        if (mInputUsed == mInputFrames && mNextInput < fileFrames)
        {
            const unsigned int frames =
                static_cast<unsigned int>(std::min<int64_t>(kBlockFrames, fileFrames - mNextInput));
            for (unsigned int c = 0; c < mNumChannels; ++c)
            {
                mPointers[c] = mInput[c].data();
            }
            if (mFile.Read(mNextInput, mPointers.data(), frames, mInterleaved) < frames)
            {
                mFailed = true;
            }
            // Advances by the frames asked for even after a short read, so the audio that follows
            // keeps its place in time.
            mNextInput += frames;
            mInputFrames = frames;
            mInputUsed = 0;
        }
        // Set anew on each pass, because both positions move and the file read above borrows
        // mPointers for its own output.
        for (unsigned int c = 0; c < mNumChannels; ++c)
        {
            mInputPointers[c] = mInput[c].data() + mInputUsed;
            mPointers[c] = SlotChannel(inSlot, c) + made;
        }
        // No input left: the converter empties what it holds.
        const std::size_t available = mInputFrames - mInputUsed;
        std::size_t taken = 0;
        std::size_t out = 0;
        mConverter->Process(mInputPointers.data(), available, taken, mPointers.data(), wanted - made, out);
        mInputUsed += static_cast<unsigned int>(taken);
        made += out;
        // No output alone is not the end: the converter may take input for a while before it makes
        // any. Only with no input left does it mean that it is empty.
        if (available == 0 && out == 0)
        {
            break; // emptied: the rest of the output is silent
        }
    }
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        std::fill(SlotChannel(inSlot, c) + made, SlotChannel(inSlot, c) + kBlockFrames, 0.0f);
    }
}

// The returned slot is good only until the next call, which may refill it. inBlock must not be
// negative, since -1 marks an empty slot.
unsigned int WindowedFileSource::Fetch(int64_t inBlock)
{
    ++mClock;
    for (unsigned int s = 0; s < kSlots; ++s)
    {
        if (mSlots[s].mBlock == inBlock)
        {
            mSlots[s].mUsed = mClock;
            return s;
        }
    }
    const auto leastRecent = [this]
    {
        unsigned int oldest = 0;
        for (unsigned int s = 1; s < kSlots; ++s)
        {
            // On equal use the lower index wins, so a new window fills from slot 0 upwards.
            oldest = mSlots[s].mUsed < mSlots[oldest].mUsed ? s : oldest;
        }
        return oldest;
    };
    if (!mConverter)
    {
        const unsigned int slot = leastRecent();
        for (unsigned int c = 0; c < mNumChannels; ++c)
        {
            mPointers[c] = SlotChannel(slot, c);
        }
        Decode(inBlock, mPointers.data());
        mSlots[slot] = {inBlock, mClock};
        return slot;
    }
    // The converter goes in order: from the start again for an earlier block.
    if (inBlock < mNextBlock)
    {
        mConverter->Restart();
        mNextBlock = 0;
        mNextInput = 0;
        mInputFrames = 0;
        mInputUsed = 0;
    }
    unsigned int slot = 0;
    // Blocks on the way are converted too, since the converter cannot skip. After a restart, block
    // 3 costs blocks 0, 1, 2 and 3. The loop runs at least once, as mNextBlock is never past
    // inBlock here, and its last pass sets the slot returned.
    for (; mNextBlock <= inBlock; ++mNextBlock)
    {
        // Should Convert throw, the slot is left marked empty and cannot pass for its old block.
        slot = leastRecent();
        mSlots[slot].mBlock = -1; // while it is rewritten
        Convert(mNextBlock, slot);
        mSlots[slot] = {mNextBlock, mClock};
    }
    return slot;
}

int WindowedFileSource::ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool)
{
    const int64_t first = inStart.ToFrame64(mSampleRate);
    const unsigned int frames = ioBuffer.GetNumFrames();
    const unsigned int channels = ioBuffer.GetNumChannels();
    // Limits the request to the file. For 512 frames from -100 in a file of 300, from is 0 and to
    // is 300: the first 100 output frames are silent, 300 are copied and the last 112 are silent.
    const int64_t from = std::clamp<int64_t>(first, 0, mNumFrames);
    const int64_t to = std::clamp<int64_t>(first + frames, 0, mNumFrames);
    // Silence where the file is not, and in the channels it does not have.
    for (unsigned int c = 0; c < channels; ++c)
    {
        float* out = ioBuffer.GetChannel(c);
        if (c >= mNumChannels || from >= to)
        {
            std::fill(out, out + frames, 0.0f);
            continue;
        }
        std::fill(out, out + (from - first), 0.0f);
        std::fill(out + (to - first), out + frames, 0.0f);
    }
    for (int64_t frame = from; frame < to;)
    {
        const int64_t block = frame / kBlockFrames;
        const unsigned int offset = static_cast<unsigned int>(frame - block * kBlockFrames);
        const unsigned int count =
            static_cast<unsigned int>(std::min<int64_t>(kBlockFrames - offset, to - frame));
        const unsigned int slot = Fetch(block);
        // Copies the channels both sides have: a narrower buffer gets the file's first ones, a
        // wider one keeps the silence written above in the rest.
        for (unsigned int c = 0; c < std::min(channels, mNumChannels); ++c)
        {
            const float* samples = SlotChannel(slot, c) + offset;
            std::copy(samples, samples + count, ioBuffer.GetChannel(c) + (frame - first));
        }
        frame += count;
    }
    ioBuffer.ClearSilent();
    return kResultSuccess;
}

} // namespace VL::Host
