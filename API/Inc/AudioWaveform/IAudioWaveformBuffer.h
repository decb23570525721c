#pragma once

#include <cstdint>
#include <vector>

#include "Basalt/SmallBlockAllocator.h"
#include "Qel/ImmutableString.h"
#include "VorelTypes.h"

namespace VL
{

using Qel::ImmutableString;

/// The values of one channel, and the arrays of all channels.
using AudioWaveformChannel = std::vector<float, Basalt::STLAllocator<float>>;
/// The peaks of one channel.
using AudioWaveformChannelData =
    std::vector<AudioWaveformChannel, Basalt::STLAllocator<AudioWaveformChannel>>;

/// The container a waveform generator fills: one array of values per channel,
/// a 64-bit user value, four flags, a process-unique serial number and a
/// messaging station. Made by AudioWaveformQueue::CreateAudioWaveformBuffer.
///
/// Any thread may call it. The signal and latch flags and the count are
/// atomic; the arrays, the user value, the mark, the active flag and the
/// station are plain: the host orders access to them (with the flags or a gate
/// holder, for example). The engine stores what it is given and reads nothing.
class IAudioWaveformBuffer : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xFAD2F21E, 0x4553, 0x4D4A, {0xBA, 0xCB, 0xBF, 0x99, 0x9F, 0x6B, 0x78, 0xFC}};

    /// A copy of the station identifier; empty until SetStation.
    virtual ImmutableString GetStation() = 0;
    /// 1 for the first buffer of the process, one more for each later one.
    virtual unsigned int GetSerialNumber() = 0;
    /// The number of channel arrays.
    virtual uint64_t GetChannelCount() = 0;
    /// The number of values in the first array; 0 without arrays.
    virtual uint64_t GetChannelLength() = 0;
    /// The low 32 bits of the user value.
    virtual unsigned int GetUserValue() = 0;
    /// The arrays themselves, to read, resize and fill.
    virtual AudioWaveformChannelData& GetChannelData() = 0;
    /// True once the buffer holds its final contents.
    virtual bool IsLatched() = 0;
    /// Clears the signal flag (set at creation); returns its previous value,
    /// 1 or 0. Of several threads taking a set flag exactly one sees 1.
    virtual int32_t TakeSignal() = 0;
    /// The host's mark.
    virtual bool GetMark() = 0;
    /// Sets the host's mark.
    virtual void SetMark(bool inMark) = 0;
    /// Sets the latch flag (clear at creation); returns its previous value,
    /// 0 or 1. Of several threads latching a clear flag exactly one sees 0.
    virtual int32_t Latch() = 0;
    /// True once the buffer's gate was signalled.
    virtual bool IsSignalled() = 0;
    /// Stores all 64 bits.
    virtual void SetUserValue(unsigned long long inValue) = 0;
    /// A non-empty inStation is kept as given; an empty one gives the buffer a
    /// new unique station that it registers itself. A station the buffer
    /// registered is disposed of when it is replaced and when the buffer goes.
    virtual void SetStation(const ImmutableString& inStation) = 0;
    /// True at creation.
    virtual void SetActive(bool inActive) = 0;
    /// True while a request fills the buffer.
    virtual bool IsActive() = 0;
    /// A counted reference to the object itself.
    virtual InterfaceRef<QelUnknown> AsUnknown() = 0;
};

} // namespace VL
