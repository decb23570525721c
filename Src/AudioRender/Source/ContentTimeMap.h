#pragma once

// The timeline-to-content time mapping of the content renderers and the
// render that goes with it. A block of N frames at timeline time T is the
// block of N frames at content time
//
//   Tc = T x scale (only when scale != 1.0) + start offset (only with offsets)
//
// The frame count is never scaled. The part of a block before content time
// zero is silence, and the input is asked only for the rest:
//
//   forward   [ zeros: L frames | input from content 0, N - L frames ]
//   reverse   [ input from content 0 reversed, N - L    | zeros: L   ]
//
// with L = -(Tc in frames, rounded down). The view that carries the input's
// share is the renderer's scratch sub-buffer, declared at creation, or for a
// block wider or narrower than the renderer's layout a view the renderer owns;
// either way rendering allocates nothing.

#include "AudioRender/Source/HeadOfSilenceView.h"
#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;
class AudioSubBuffer;
class AudioRenderContextClient;
class IAudioGenerator;

namespace Detail
{

class ContentTimeMap
{
public:
    ContentTimeMap() = default;
    // inSampleRate is the renderer's rate, inContentRate the content's; the
    // scale is their ratio when they differ.
    ContentTimeMap(const FrameRate& inSampleRate, const FrameRate& inContentRate, bool inHasOffsets,
                   const TickTime& inStartOffset, const TickTime& inEndOffset);

    // Only the scale; a NaN scale counts as one to apply.
    TickTime Scale(const TickTime& inTime) const;
    // Scale, then the start offset.
    TickTime ToContentTime(const TickTime& inTime) const;

    // Renders inInput's block for timeline time inTime into ioBuffer, silent
    // before content time zero. inClient owns the scratch sub-buffer of
    // inLayoutChannels channels (NullInterfaceException when none was
    // declared and a block of that width needs it); ioAnyWidthView shows
    // blocks of other widths.
    void Render(IAudioGenerator& inInput, const AudioRenderContextClient& inClient,
                unsigned int inLayoutChannels, HeadOfSilenceView& ioAnyWidthView, const TickTime& inTime,
                AudioBuffer& ioBuffer, bool inReverse) const;

    double GetTimeScale() const noexcept { return mTimeScale; }
    bool HasOffsets() const noexcept { return mHasOffsets; }
    const TickTime& GetStartOffset() const noexcept { return mStartOffset; }
    const TickTime& GetEndOffset() const noexcept { return mEndOffset; }

private:
    static void RenderAfterLead(IAudioGenerator& inInput, AudioSubBuffer& ioView, AudioBuffer& ioBuffer,
                                unsigned int inLead, bool inReverse);

    double mTimeScale = 1.0;
    bool mHasOffsets = false;
    TickTime mStartOffset;
    TickTime mEndOffset;
};

} // namespace Detail
} // namespace VL
