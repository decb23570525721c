#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// A host source read by AudioStreamRenderer. It may also answer
/// IAsyncAudioSource (it can read ahead and serve what it read) and
/// IAudioSourceAvailability (not all of its audio may be readable yet); the
/// renderer asks for both at every block. Audio is delivered at the sample rate
/// of the renderer reading it; times are the source's own, kTime_Zero its first
/// frame. The engine calls it on the thread that renders the graph.
class IAudioSource : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xD4E648A5, 0xF12C, 0x466E, {0xA7, 0xAE, 0x82, 0x68, 0x4E, 0x9C, 0xAA, 0x4F}};

    /// The rate the source delivers its audio at. For the host's own use: the
    /// engine never calls it and relies on the rate given to the renderer.
    virtual FrameRate GetSampleRate() = 0;
    /// The channel layout of the audio ReadAudio delivers. The renderer asks at
    /// creation and again at every block.
    virtual AudioChannelType GetChannelType() = 0;
    /// The length of the source's audio from kTime_Zero (kTime_Max when it is
    /// open-ended). For the host's own use: the engine never calls it.
    virtual TickTime GetDuration() = 0;
    /// Fill every frame of ioBuffer (its current length, all its channels) with
    /// the audio from inStart and clear its silent flag (ClearSilent). ioBuffer
    /// may be a view into a larger block and may have no frames. The engine
    /// always passes false for inFlag, whose meaning is the host's. The result
    /// is a handle the host may share with whatever produced the audio; the
    /// engine releases it at once without looking at it, so it may be empty.
    virtual InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime& inStart,
                                               bool inFlag) = 0;
};

} // namespace VL
