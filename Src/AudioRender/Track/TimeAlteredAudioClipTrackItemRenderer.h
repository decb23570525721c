#pragma once

// A clip played at a changed speed, forwards or backwards, for renders that
// need not keep pace (never in a realtime context). A streaming renderer: it
// keeps its own read position in the input and continues from it at every
// Render, whatever time is asked for, so it is rendered once, block after
// block from the item's start.
//
// Modes, fixed at creation (S the speed, D the time scaler's speed):
//   resample            input -> scratch -> processors -> sinc (S) -> output
//   scale (S = D)       input -> scaler input -> processors -> scaler (D) -> output
//   scale and resample  input -> scratch -> processors -> sinc (S / D)
//                             -> scaler input -> scaler (D) -> output
// The buffer the input is read into (scratch, or the scaler input when
// scaling only) is the read buffer. Resampling at S = 1 makes no sinc: the
// read buffer is copied out as it is, so speed 1 (reversed or not) plays the
// input's own samples.
//
// Render, per block of N output frames:
//   1. t = T + render offset; the first render before zero fixes the start
//      shift at t x S (negated when reversed): the input is read from there;
//   2. K = the scaler's input count for N (or N), L = the resampler's input
//      count for K (or K): L input frames are read and processed;
//   3. reversed play first moves the read position back by L frames, and a
//      read position below zero yields leading silence;
//   4. the processors run in update blocks on a parameter clock of their own
//      that advances at rate x S / D;
//   5. the speed change, then the read position moves on (forwards).
//
// Threads: one render at a time; no lock. Scratch buffers are declared and
// the scaler input allocated at creation; Render allocates nothing.

#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/Track/ClipProcessorChain.h"
#include "AudioResampler/IAudioResampler.h"
#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "Ferro/ITimeTransform.h"
#include "ObjectModel.h"

namespace VL
{

class TimeAlteredAudioClipTrackItemRenderer
    : public Detail::RefCountedObject<TimeAlteredAudioClipTrackItemRenderer, IAudioGenerator,
                                      IAudioGeneratorPrivate>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0x0F7FA865, 0x5FAD, 0x4134, {0xB6, 0xBF, 0x67, 0x32, 0xD1, 0xD3, 0x1F, 0xF8}};

    // Speeds above this (and NaN) get the input layout's silent renderer
    // instead of this class.
    static constexpr double kMaxSpeed = 10.0;

    enum class Mode
    {
        kResample,
        kScale,
        kScaleAndResample
    };

    TimeAlteredAudioClipTrackItemRenderer() = default;

    // Creation in a realtime context is reported ("GetIsRealtime() == false")
    // and goes on. With inUseTimeScaler and no time-scaler factory installed,
    // or one that makes nothing, NullInterfaceException. inEndTime minus
    // inParameterBase, times S / D, is where reversed play starts reading.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioGenerator> inInput,
             const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors, double inSpeed, bool inReversed,
             bool inUseTimeScaler, InterfaceRef<Ferro::ITimeTransform> inTimeTransform,
             const TickTime& inRenderOffset, double inTimeScalerSpeed, const TickTime& inParameterBase,
             const TickTime& inEndTime);

    // IAudioGenerator
    // Cannot be cloned: an empty reference.
    InterfaceRef<IAudioGenerator> Clone() override { return InterfaceRef<IAudioGenerator>(); }
    bool IsStateful() override { return true; }
    void Preroll() override { mInput->Preroll(); }
    // Reads only as it streams.
    void Prefetch(const TimeRange&, bool) override {}
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override;
    FrameRate GetSampleRate() override { return mSampleRate; }

    Mode GetMode() const noexcept;
    // Resampling at a speed of exactly 1: no resampler, the read block is the
    // output.
    bool PlaysAtUnitSpeed() const noexcept;
    TickTime GetReadPosition() const noexcept { return mReadPosition; }
    TickTime GetParameterPosition() const noexcept { return mParameterPosition; }
    TickTime GetStartShift() const noexcept { return mStartShift; }
    unsigned int GetUpdatePhase() const noexcept { return mProcessors.GetUpdatePhase(); }
    FrameRate GetParameterRate() const noexcept { return mParameterRate; }
    const InterfaceRef<IAudioResampler>& GetResampler() const noexcept { return mResampler; }
    const InterfaceRef<IAudioTimeScaler>& GetTimeScaler() const noexcept { return mTimeScaler; }
    const AudioBuffer& GetScalerInput() const noexcept { return mScalerInput; }
    // Frames of the scratch buffer declared at creation.
    unsigned int GetDeclaredScratchFrames() const noexcept { return mDeclaredScratchFrames; }

private:
    // Fills the read buffer with its length of input frames from the input
    // time inStart on, starting at frame inOffset, in chunks of at most M.
    void ReadInput(AudioBuffer& ioReadBuffer, unsigned int inOffset, TickTime inStart,
                   AudioSubBuffer& ioView);

    InterfaceRef<IAudioGenerator> mInput;
    Detail::ClipProcessorChain mProcessors;
    double mSpeed = 1.0;
    double mSpeedRatio = 1.0;
    bool mUseTimeScaler = false;
    bool mReversed = false;
    bool mScaleAndResample = false;
    InterfaceRef<Ferro::ITimeTransform> mTimeTransform;
    TickTime mRenderOffset;
    TickTime mParameterBase;
    TickTime mReadPosition;
    TickTime mParameterPosition;
    TickTime mStartShift;
    InterfaceRef<IAudioResampler> mResampler;
    InterfaceRef<IAudioTimeScaler> mTimeScaler;
    AudioBuffer mScalerInput;
    FrameRate mParameterRate;
    unsigned int mNumChannels = 0;
    unsigned int mDeclaredScratchFrames = 0;
};

} // namespace VL
