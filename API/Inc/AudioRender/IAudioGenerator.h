#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// Anything that produces audio for a time. Rendering is a pull: the caller
/// asks for a block starting at a time, and the generator fills the buffer's
/// current length in all of the buffer's channels.
///
/// Threading: a graph is rendered by one thread at a time, and renderers take
/// no locks. Render, RenderToCache, MixCachedAudio and an asynchronous
/// Prefetch (which only queues) may run on that thread and allocate nothing;
/// Clone belongs to graph building. A block is at most the render context's
/// largest block.
class IAudioGenerator : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x9C4F4189, 0x382F, 0x40C8, {0xA7, 0x80, 0xD3, 0xE4, 0xD0, 0x56, 0x41, 0xFB}};

    /// A generator rendering the same audio with state of its own (a stateless
    /// one may return itself).
    virtual InterfaceRef<IAudioGenerator> Clone() = 0;
    /// True when this generator or anything it pulls through keeps state from
    /// one render to the next.
    virtual bool IsStateful() = 0;
    /// One-time preparation before the first render. The host calls it on the
    /// root once, after the context's EndConstruction and before the first
    /// Render, on the thread that built the graph (never while it renders);
    /// each generator passes it to its inputs. It may read ahead and wait.
    virtual void Preroll() = 0;
    /// Read ahead the audio of inRange: on the calling thread when
    /// inSynchronous, else on the prefetch queue.
    virtual void Prefetch(const TimeRange& inRange, bool inSynchronous) = 0;
    /// Fill ioBuffer with the audio starting at inTime; with inReverse the same
    /// frames in reverse order. Silence is written with AudioBuffer::Zero.
    virtual void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) = 0;
};

/// The format a generator renders.
class IAudioGeneratorPrivate : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x278BF28C, 0x0216, 0x4D4F, {0xA0, 0x5E, 0x88, 0x17, 0x16, 0x4E, 0x87, 0x8C}};

    /// The layout the generator renders.
    virtual AudioChannelType GetChannelType() = 0;
    /// The rate the generator renders at.
    virtual FrameRate GetSampleRate() = 0;
};

/// A generator owning a cache that another renderer of the graph mixes in later.
class ICachedAudioGenerator : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xF4E9C68E, 0x5D8B, 0x4EB6, {0xBB, 0x1B, 0x2F, 0x4B, 0xCD, 0xE3, 0x97, 0xFF}};

    /// Length = min(inNumFrames, capacity), then Render into the cache.
    virtual void RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse) = 0;
    /// Unless the cache is silent, add it into ioBuffer and clear its silent flag.
    virtual void MixCachedAudio(AudioBuffer& ioBuffer) = 0;
};

} // namespace VL
