#pragma once

#include <set>

#include "AudioRender/IRenderableAudioComponentParam.h"
#include "VorelTypes.h"

namespace VL
{

/// Owners of parameters that may be live (changed by the host during
/// realtime playback).
class ILiveAudioParameterOwner : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x4C970A09, 0xFC24, 0x430E, {0x88, 0x80, 0x20, 0xDC, 0x71, 0x49, 0x9E, 0xEC}};

    /// Inserts those of the owner's parameters that report themselves live.
    virtual void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) = 0;
};

/// Passes a record-completion notice down the graph. The notice is the host's
/// object; the engine only hands it on.
class IAudioRecordCompletion : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x96B65707, 0x8981, 0x4CF1, {0xB2, 0x45, 0x25, 0xE8, 0x2A, 0xCB, 0x16, 0xC5}};

    /// Tells the object that recording ended, with the host's completion object.
    virtual void CompleteRecord(const InterfaceRef<QelUnknown>& inCompletion) = 0;
};

/// Renderers whose read position in their source can be moved.
class IOffsetablePreview : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xF909FE69, 0x7E6A, 0x40C3, {0xA9, 0x1E, 0x60, 0x30, 0x5B, 0x73, 0x43, 0x77}};

    /// Shifts the preview by inOffset.
    virtual void OffsetPreview(const TickTime& inOffset) = 0;
};

} // namespace VL
