#pragma once

#include "Qel/ImmutableString.h"
#include "VorelTypes.h"

namespace VL
{

/// The render context of one graph: created first by the host
/// (VorelFactory::CreateAudioRenderContext), given to every factory function of
/// the graph and kept while the graph renders. While the graph is built it
/// brackets nested sequences (iterations) and levels; EndConstruction ends that
/// phase for good. Construction happens on one thread.
class IAudioRenderContext : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xD95ED7F9, 0xDE48, 0x4D3A, {0x84, 0x6B, 0x48, 0x16, 0x4D, 0x4A, 0x8B, 0xAA}};

    /// Brackets the building of a nested sequence; renderers built inside
    /// render offline. EndIteration without an open iteration is reported as a
    /// contract violation and changes nothing.
    virtual void BeginIteration() = 0;
    /// Ends what BeginIteration began.
    virtual void EndIteration() = 0;
    /// Brackets a level within the current iteration. EndLevel at level 0 is
    /// reported as a contract violation and changes nothing.
    virtual void BeginLevel() = 0;
    /// Ends what BeginLevel began.
    virtual void EndLevel() = 0;
    /// Drops everything needed only while building (registries, counters, name,
    /// processor flags). Afterwards the four bracketing calls above raise
    /// NullInterfaceException.
    virtual void EndConstruction() = 0;

    /// True for a render that must keep pace (playback).
    virtual bool GetIsRealtime() = 0;
    /// True inside an iteration or when the render is not realtime: renderers
    /// built now copy the host's mutable state instead of following it live.
    /// After EndConstruction only the realtime setting counts.
    virtual bool GetIsOffline() = 0;
    /// True when a record range is armed.
    virtual bool GetRecordEnabled() = 0;
    /// Start of the record range.
    virtual TickTime GetRecordStart() = 0;
    /// End of the record range.
    virtual TickTime GetRecordEnd() = 0;
    /// The name given at creation; empty after EndConstruction.
    virtual Qel::ImmutableString GetName() = 0;
    /// A flag the host keeps in the context; false at creation.
    virtual bool GetHostFlag() = 0;
    /// Sets the host's flag.
    virtual void SetHostFlag(bool inFlag) = 0;
};

} // namespace VL
