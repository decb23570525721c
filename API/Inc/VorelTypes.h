#pragma once

#include <cstdint>

#include "Basalt/UTF16String.h"
#include "Ferro/AudioChannelType.h"
#include "Ferro/Constants.h"
#include "Ferro/ITimeTransform.h"
#include "Qel/Allocated.h"
#include "Qel/AtomicValue.h"
#include "Qel/Exception.h"
#include "Qel/InterfaceID.h"
#include "Qel/InterfaceRef.h"
#include "Qel/ObjectPtr.h"
#include "Qel/QelUnknown.h"
#include "Tessel/FrameRate.h"
#include "Tessel/RenderQuality.h"
#include "Tessel/TickTime.h"
#include "VorelExport.h"

/// The platform names the engine uses, brought into its namespace so that host
/// code can write `using namespace VL;`.
namespace VL
{

using Qel::Allocated;
using Qel::AtomicValue;
using Qel::IllegalComparisonException;
using Qel::InterfaceID;
using Qel::InterfaceRef;
using Qel::NullInterfaceException;
using Qel::ObjectPtr;
using Qel::QelUnknown;

using Tessel::FrameRate;
using Tessel::kFrameRate_Audio44100;
using Tessel::kFrameRate_Audio48000;
using Tessel::kFrameRate_Audio96000;
using Tessel::kRenderQuality_Draft;
using Tessel::kRenderQuality_High;
using Tessel::kRenderQuality_Invalid;
using Tessel::kRenderQuality_Low;
using Tessel::kRenderQuality_Max;
using Tessel::kRenderQuality_Medium;
using Tessel::kTime_Max;
using Tessel::kTime_Min;
using Tessel::kTime_Zero;
using Tessel::RenderQuality;
using Tessel::TickTime;

using Ferro::AudioChannelType;
using Ferro::ITimeTransform;
using Ferro::kAudioChannelType_16Channel;
using Ferro::kAudioChannelType_4Channel;
using Ferro::kAudioChannelType_51;
using Ferro::kAudioChannelType_8Channel;
using Ferro::kAudioChannelType_Any;
using Ferro::kAudioChannelType_Mono;
using Ferro::kAudioChannelType_None;
using Ferro::kAudioChannelType_Stereo;

/// Result codes. A code with the top bit set is a failure.
inline constexpr int kResultSuccess = 0;
/// The object does not answer the interface asked for.
inline constexpr int kResultNoInterface = static_cast<int>(0xA00A0001u);
/// Arguments the call does not take.
inline constexpr int kResultNotSupported = static_cast<int>(0xA00F0001u);
/// A request cancelled, or its queue stopped, before it ran.
inline constexpr int kResultAborted = static_cast<int>(0xA00F000Bu);
/// A wait ended before its request completed; not a failure.
inline constexpr int kResultTimedOut = static_cast<int>(0x200F0002u);
/// A render failed inside (an exception from a renderer or a host object);
/// the block was filled with silence (Kit::RenderGuard).
inline constexpr int kResultRenderFailed = static_cast<int>(0xA00F0010u);

/// True for a failure code (top bit set).
inline constexpr bool IsFailure(int inResult) noexcept
{
    return inResult < 0;
}

/// A span of time, start included, end excluded.
struct TimeRange
{
    /// Start, included.
    TickTime mStart;
    /// End, excluded.
    TickTime mEnd;

    TimeRange() = default;
    /// The range from inStart to inEnd.
    TimeRange(const TickTime& inStart, const TickTime& inEnd) : mStart(inStart), mEnd(inEnd) {}

    /// Same start and end.
    friend bool operator==(const TimeRange& a, const TimeRange& b)
    {
        return a.mStart == b.mStart && a.mEnd == b.mEnd;
    }
    /// Start or end differ.
    friend bool operator!=(const TimeRange& a, const TimeRange& b) { return !(a == b); }
};

/// Channels of a layout: mono 1, stereo 2, 5.1 6, 16-channel 16, 4-channel 4,
/// 8-channel 8, anything else 0.
VOREL_API unsigned int GetNumChannels(AudioChannelType inChannelType) noexcept;

} // namespace VL
