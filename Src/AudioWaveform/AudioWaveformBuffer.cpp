/*
 * Implements the waveform buffer that CreateAudioWaveformBuffer hands out behind its interface:
 * channel samples, a station name, a serial number and some flags. The station is either the
 * caller's or one registered here, and only the latter is disposed of by the buffer. The signalled
 * and latched flags are atomic; the other fields have no lock, so threads sharing them must take
 * turns.
 */
#include <atomic>

#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "ObjectModel.h"
#include "Qel/StationRegistry.h"

namespace VL
{

namespace
{

// Serial numbers: the first buffer of the process gets 1. Relaxed: only
// uniqueness and order of creation matter, not what else is visible.
std::atomic<uint32_t> gLastSerialNumber{0};

// Reachable only through IAudioWaveformBuffer.
class AudioWaveformBuffer : public Detail::RefCountedObject<AudioWaveformBuffer, IAudioWaveformBuffer>
{
public:
    static constexpr InterfaceID kIID{
        0x6C1E032B, 0xFBAF, 0x40A6, {0x8D, 0x6F, 0xE1, 0xDD, 0x25, 0xA3, 0xE8, 0x00}};

    // fetch_add returns the value before the addition, hence the + 1: the count goes from 0 to 1
    // and the first buffer gets 1.
    AudioWaveformBuffer() : mSerialNumber(gLastSerialNumber.fetch_add(1, std::memory_order_relaxed) + 1) {}

    ~AudioWaveformBuffer() override
    {
        if (mOwnsStation)
        {
            Qel::StationRegistry::DisposeStation(mStation);
        }
    }

    ImmutableString GetStation() override { return mStation; }
    unsigned int GetSerialNumber() override { return mSerialNumber; }
    uint64_t GetChannelCount() override { return mChannels.size(); }
    // Only the first channel is measured; with no channels the length is 0.
    uint64_t GetChannelLength() override { return mChannels.empty() ? 0 : mChannels.front().size(); }
    // Keeps the low bits only: with a 32-bit unsigned int, 0x100000005 comes back as 5.
    unsigned int GetUserValue() override { return static_cast<unsigned int>(mUserValue); }
    // Hands out the member itself, so writes through it change the channel count and length, and
    // the reference must not outlive the buffer.
    AudioWaveformChannelData& GetChannelData() override { return mChannels; }
    bool IsLatched() override { return mLatched.load() != 0; }
    int32_t TakeSignal() override { return mSignalled.exchange(0); }
    bool GetMark() override { return mMark; }
    void SetMark(bool inMark) override { mMark = inMark; }
    // Returns the earlier state: 0 to the first caller, 1 to later ones. Nothing in this class
    // clears it.
    int32_t Latch() override { return mLatched.exchange(1); }
    bool IsSignalled() override { return mSignalled.load() != 0; }
    void SetUserValue(unsigned long long inValue) override { mUserValue = inValue; }
    void SetActive(bool inActive) override { mActive = inActive; }
    bool IsActive() override { return mActive; }

    void SetStation(const ImmutableString& inStation) override
    {
        // The old name must be disposed of before it is overwritten, as it is what identifies the
        // station to the registry.
        if (!mStation.empty() && mOwnsStation)
        {
            Qel::StationRegistry::DisposeStation(mStation);
            mOwnsStation = false;
        }
        if (!inStation.empty())
        {
            mStation = inStation;
            return;
        }
        // An empty name asks for a station of the buffer's own, and a second such call replaces
        // the first station with a new one.
        mOwnsStation = true;
        mStation = Qel::StationRegistry::RegisterUniqueStation();
    }

    InterfaceRef<QelUnknown> AsUnknown() override
    {
        // Qualified, since a plain call would enter this override again without end.
        return Detail::RefCountedObject<AudioWaveformBuffer, IAudioWaveformBuffer>::AsUnknown();
    }

private:
    AudioWaveformChannelData mChannels;
    unsigned long long mUserValue = 0;
    bool mMark = false;
    // Sequentially consistent exchanges: exactly one taker sees the set flag,
    // exactly one latcher the clear one, whatever the threads.
    std::atomic<int32_t> mSignalled{1};
    std::atomic<int32_t> mLatched{0};
    ImmutableString mStation;
    const unsigned int mSerialNumber;
    bool mActive = true;
    bool mOwnsStation = false;
};

} // namespace

InterfaceRef<IAudioWaveformBuffer> AudioWaveformQueue::CreateAudioWaveformBuffer()
{
    InterfaceRef<AudioWaveformBuffer> created(new AudioWaveformBuffer());
    return InterfaceRef<IAudioWaveformBuffer>(created);
}

} // namespace VL
