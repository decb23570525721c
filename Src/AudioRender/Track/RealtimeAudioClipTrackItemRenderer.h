#pragma once

// One clip on a clip track, renderable in realtime: pulls the clip's
// generator, runs the clip's processors with their automation at the clip's
// own times and, at a speed other than 1.0, changes speed by resampling
// (varispeed: the pitch follows the speed).
//
// Render, for a block of N frames at track-item time T:
//   1. t = T + time offset, shifted back by one loop length when playback
//      loops and t lies past the loop's far end;
//   2. the parameter time p = time transform (t), or t without a transform;
//   3. the signal: straight into the output at t, or (varispeed) L input
//      frames from the read position into a scratch buffer. The read position
//      carries over from block to block so the resampler sees one continuous
//      signal, and is re-seated at t x speed only after a jump of more than
//      16 frames;
//   4. reversed play reverses the signal and runs the automation backwards
//      from the block's end;
//   5. the processors, in one pass when no parameter changes in the block,
//      else in update blocks counted across renders (ClipProcessorChain);
//   6. varispeed: the resampler turns the L frames into the N output frames.
//
// Threads: built on the graph's thread, rendered by one thread at a time; no
// lock. Everything the render path uses is declared at creation; Preroll is
// the only operation that allocates.

#include <set>
#include <vector>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/Track/ClipProcessorChain.h"
#include "AudioResampler/IAudioResampler.h"
#include "Ferro/ITimeTransform.h"
#include "ObjectModel.h"

namespace VL
{

class RealtimeAudioClipTrackItemRenderer
    : public Detail::RefCountedObject<RealtimeAudioClipTrackItemRenderer, IAudioGenerator,
                                      ILiveAudioParameterOwner, IAudioGeneratorPrivate,
                                      AudioTrackRenderableItemMixin>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0xEC4ECFBF, 0x13D1, 0x4BB4, {0x8A, 0x9D, 0x49, 0x8D, 0xA1, 0x00, 0x94, 0x54}};

    // A jump of the requested time by more than this many input frames
    // re-seats the varispeed read position.
    static constexpr long long kReadPositionTolerance = 16;

    RealtimeAudioClipTrackItemRenderer() = default;

    // inSecondRate is kept for clones and not used. An input without
    // IAudioGeneratorPrivate raises NullInterfaceException.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioGenerator> inInput,
             const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors, double inSpeed,
             const FrameRate& inSecondRate, InterfaceRef<Ferro::ITimeTransform> inTimeTransform,
             const TickTime& inTimeOffset);

    // IAudioGenerator
    // The clone registered for this item in the current cloning, or a new one.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    // Once: the input's Preroll, then the audio of the offset is rendered and
    // thrown away (a negative offset prerolls nothing).
    void Preroll() override;
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // ILiveAudioParameterOwner: the processors' live parameters.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override;
    FrameRate GetSampleRate() override { return mSampleRate; }

    bool IsResampling() const noexcept { return mResampling; }
    bool IsPrerolled() const noexcept { return mPrerolled; }
    TickTime GetReadPosition() const noexcept { return mReadPosition; }
    unsigned int GetUpdatePhase() const noexcept { return mProcessors.GetUpdatePhase(); }
    const InterfaceRef<IAudioResampler>& GetResampler() const noexcept { return mResampler; }
    const std::vector<InterfaceRef<IAudioProcessor>>& GetProcessors() const noexcept
    {
        return mProcessors.GetProcessors();
    }

private:
    // A cubic resampler set up for the speed.
    void MakeResampler();
    // The requested time plus the offset, wrapped into a looping range.
    TickTime RenderTime(const TickTime& inTime) const;
    // Reads the L input frames of inSignal from the read position on.
    void ReadVarispeed(AudioBuffer& inSignal, AudioSubBuffer& ioView);

    InterfaceRef<IAudioGenerator> mInput;
    Detail::ClipProcessorChain mProcessors;
    double mSpeed = 1.0;
    FrameRate mSecondRate;
    bool mResampling = false;
    InterfaceRef<Ferro::ITimeTransform> mTimeTransform;
    TickTime mTimeOffset;
    bool mPrerolled = false;
    TickTime mReadPosition = kTime_Min;
    InterfaceRef<IAudioResampler> mResampler;
    unsigned int mNumChannels = 0;
    // The render time the last block covered and its direction, so that the
    // processors' lines restart on a seek (smoothing only).
    TickTime mLastStart;
    TickTime mLastEnd;
    bool mLastReverse = false;
    bool mHasLast = false;
};

} // namespace VL
