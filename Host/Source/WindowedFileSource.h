#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "AudioRender/IBufferedAudioSource.h"
#include "Host/Source/SoundFile.h"
#include "Host/Support/HostError.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

class SoxrStream;

// An audio file read from disk in blocks as an offline render reaches it,
// never decoded whole: a window of kSlots blocks of kBlockFrames frames at
// the session rate, the least recently used one refilled on a miss. Clips
// that play forwards, backwards or at another speed read what they need
// around their position, so the memory is the window's whatever the file's
// length. A file at another rate is converted as it is read, in order,
// through libsoxr (the same converter and settings as a whole-file
// conversion, and the same samples); a read before what was converted
// starts the conversion over.
//
// Reads are on the render thread and wait for the disk (offline only); the
// kernel reads ahead of a file read in order.
class WindowedFileSource : public Kit::RefCounted<WindowedFileSource, IBufferedAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x3B7E52C1, 0x9D04, 0x4A6F, {0x8E, 0x21, 0xC5, 0x6A, 0x13, 0xF0, 0x7B, 0x94}};
    static constexpr unsigned int kBlockFrames = 8192;
    static constexpr unsigned int kSlots = 4;

    // inConvert: the file is at another rate and converts through libsoxr.
    // Empty when the file's header claims more frames than it holds (found
    // by reading its last frame): the caller decodes it whole, which names
    // what it holds.
    static std::optional<InterfaceRef<WindowedFileSource>>
    Open(SoundFile inFile, const FrameRate& inSampleRate, bool inConvert);

    // Frames at the session rate.
    int64_t GetNumFrames() const { return mNumFrames; }
    unsigned int GetNumChannels() const { return mNumChannels; }
    const std::filesystem::path& GetPath() const { return mFile.GetPath(); }
    // Set once a read gave fewer frames than the file had when it was opened.
    std::optional<HostError> GetFault() const;
    // The first frame read so far that held a sample that is not finite
    // (played as 0).
    std::optional<int64_t> GetFirstNonFiniteFrame() const;

    // IBufferedAudioSource
    int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) override;
    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool inWait) override;

    WindowedFileSource(SoundFile inFile, const FrameRate& inSampleRate, bool inConvert);
    ~WindowedFileSource() override;

private:
    struct Slot
    {
        int64_t mBlock = -1;
        uint64_t mUsed = 0;
    };

    // The slot that holds block inBlock, filled if it did not.
    unsigned int Fetch(int64_t inBlock);
    void Decode(int64_t inBlock, float* const* outChannels);
    void Convert(int64_t inBlock, unsigned int inSlot);
    float* SlotChannel(unsigned int inSlot, unsigned int inChannel)
    {
        return mSamples.data() + (static_cast<std::size_t>(inSlot) * mNumChannels + inChannel) * kBlockFrames;
    }

    SoundFile mFile;
    const FrameRate mSampleRate;
    const unsigned int mNumChannels;
    int64_t mNumFrames = 0;
    std::vector<float> mSamples; // slot, channel, frame
    Slot mSlots[kSlots];
    uint64_t mClock = 0;
    std::vector<float> mInterleaved;
    std::vector<float*> mPointers;
    bool mFailed = false;

    // Conversion: the converter, the next block it makes, the next input
    // frame it reads, and its input block.
    std::unique_ptr<SoxrStream> mConverter;
    int64_t mNextBlock = 0;
    int64_t mNextInput = 0;
    std::vector<std::vector<float>> mInput;
    std::vector<const float*> mInputPointers;
    unsigned int mInputFrames = 0;
    unsigned int mInputUsed = 0;
};

} // namespace VL::Host
