#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "AudioRender/IAsyncAudioSource.h"
#include "AudioRender/IAudioSource.h"
#include "AudioRender/IAudioSourceAvailability.h"
#include "Host/Source/SoundFile.h"
#include "Host/Support/HostError.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// An audio file read from disk while it plays, for realtime renders: the
// library's prefetch queue reads ahead into a cache (PrefetchFrames, on its
// worker thread) and the render thread copies from the cache
// (ReadPrefetchedAudio) without waiting for the disk. Offline renders read
// the file directly (ReadAudio). The file must be at the session rate.
//
// The cache is a ring of kSlots blocks of kBlockFrames frames; block b lives
// in slot b mod kSlots:
//
//   slot:   [ 0 ][ 1 ][ 2 ] ... [ kSlots - 1 ]
//   block:   64   65   2  ...    63            (b, b + kSlots, ... share one)
//
// Each slot carries a sequence number, odd while the worker rewrites it. The
// reader takes the number, checks that the slot holds its block, copies and
// takes the number again: a block that changed meanwhile, or is not there,
// reads as silence and counts as a miss. Samples are relaxed atomics, so the
// copy races with nothing; the sequence's release/acquire orders them.
//
// A render into a file must not lose audio: with WaitForLateReads the render
// thread reads a block that is not there itself, from its own handle of the
// file, and counts it as late instead of missed.
class StreamingFileSource
    : public Kit::RefCounted<StreamingFileSource, IAudioSource, IAsyncAudioSource, IAudioSourceAvailability>
{
public:
    static constexpr InterfaceID kIID{
        0x8F26D1B3, 0x4C7A, 0x4F09, {0xB5, 0x3E, 0x71, 0xA8, 0x0C, 0x92, 0xDE, 0x46}};
    static constexpr unsigned int kBlockFrames = 4096;
    static constexpr unsigned int kSlots = 64;

    // inMaxFrames: the largest block the engine reads at once.
    static Outcome<InterfaceRef<StreamingFileSource>>
    Open(const std::filesystem::path& inPath, const FrameRate& inSampleRate, unsigned int inMaxFrames);

    // Blocks the render thread wanted and the cache did not have (played as
    // silence).
    uint64_t GetMisses() const { return mMisses.load(std::memory_order_relaxed); }
    // Reads a block the cache does not have on the render thread instead of
    // playing silence (for renders into a file). Set before rendering.
    void WaitForLateReads(bool inWait) { mWaitForLateReads = inWait; }
    // Blocks read so, late.
    uint64_t GetLateReads() const { return mLateReads.load(std::memory_order_relaxed); }
    // Set once a read gave fewer frames than the file had when it was opened
    // (it was cut short or its storage failed): what was rendered since is
    // not the file. Cheap enough to ask after every block.
    std::optional<HostError> GetFault() const;
    // The first frame read so far that held a sample that is not finite
    // (played as 0).
    std::optional<int64_t> GetFirstNonFiniteFrame() const;
    const std::filesystem::path& GetPath() const { return mPath; }

    // IAudioSource
    FrameRate GetSampleRate() override { return mSampleRate; }
    AudioChannelType GetChannelType() override { return mChannelType; }
    TickTime GetDuration() override;
    InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime& inStart, bool inFlag) override;
    // IAsyncAudioSource
    int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) override;
    void ReadPrefetchedAudio(const TickTime& inStart, AudioBuffer& ioBuffer) override;
    // IAudioSourceAvailability: a file on disk is complete.
    bool IsFullyAvailable(bool) override { return true; }
    TickTime GetAvailableEnd() override { return GetDuration(); }

    StreamingFileSource(SoundFile inRenderFile, SoundFile inPrefetchFile, const FrameRate& inSampleRate,
                        unsigned int inMaxFrames, std::filesystem::path inPath);

private:
    struct Slot
    {
        std::atomic<uint64_t> mSequence{0};
        std::atomic<int64_t> mBlock{-1};
    };

    void FillSlot(int64_t inBlock);
    // Reads through inFile, noting a read shorter than the file's length allows.
    void Read(SoundFile& inFile, int64_t inFirstFrame, float* const* outChannels, unsigned int inNumFrames,
              std::vector<float>& ioInterleaved);

    const FrameRate mSampleRate;
    const unsigned int mNumChannels;
    const AudioChannelType mChannelType;
    // The render thread's file and room, and the prefetch worker's.
    SoundFile mRenderFile;
    std::vector<float> mRenderInterleaved;
    std::vector<float*> mRenderPointers;
    bool mWaitForLateReads = false;
    SoundFile mPrefetchFile;
    std::vector<float> mPrefetchInterleaved;
    std::vector<std::vector<float>> mPrefetchPlanar;
    std::vector<float*> mPrefetchPointers;

    std::unique_ptr<Slot[]> mSlots;
    std::unique_ptr<std::atomic<float>[]> mSamples; // slot, channel, frame
    std::atomic<uint64_t> mMisses{0};
    std::atomic<uint64_t> mLateReads{0};
    const std::filesystem::path mPath;
    std::atomic<bool> mFailed{false};
    std::atomic<int64_t> mFirstNonFiniteFrame{-1};
};

} // namespace VL::Host
