#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// An in-place processor on a track's signal path (fader, filter, meter, send).
class IAudioProcessor : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x8BC8CB9F, 0xC88A, 0x4EBD, {0x8C, 0x27, 0x41, 0xD2, 0x99, 0x7C, 0xDD, 0xBC}};

    /// An independent copy set up for the given rate, largest block and
    /// parameter-update interval.
    virtual InterfaceRef<IAudioProcessor> Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                                unsigned int inUpdateInterval) = 0;
    /// True when the output depends on earlier blocks (a clone then starts afresh).
    virtual bool IsStateful() = 0;
    /// Process the buffer's current length and channels in place.
    virtual void Process(AudioBuffer& ioBuffer) = 0;
};

/// A panner: converts one channel layout into another.
class IAudioPanProcessor : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x84720484, 0x5A2D, 0x43C3, {0xA7, 0x3E, 0x98, 0x0F, 0x7B, 0xBD, 0xEC, 0x39}};

    /// An independent copy set up for the given rate and update interval.
    virtual InterfaceRef<IAudioPanProcessor> Clone(const FrameRate& inSampleRate,
                                                   unsigned int inUpdateInterval) = 0;
    /// True when the output depends on earlier blocks.
    virtual bool IsStateful() = 0;
    /// The layout the panner reads.
    virtual AudioChannelType GetInputChannelType() = 0;
    /// The layout the panner writes.
    virtual AudioChannelType GetOutputChannelType() = 0;
    /// True when the signal passes unchanged; callers then render straight
    /// into their output and do not call Process.
    virtual bool IsPassThrough() = 0;
    /// Write the panned inInput into outOutput (same length).
    virtual void Process(const AudioBuffer& inInput, AudioBuffer& outOutput) = 0;
};

} // namespace VL
