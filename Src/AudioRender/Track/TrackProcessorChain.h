#pragma once

// The signal tail the clip and mix tracks share: the processors in signal
// order, then the panner, run in parameter-update blocks whose position
// (the update phase) carries from one render to the next.
//
// Process(signal, panOutput, N, p), with U the update interval:
//   1. next = kTime_Max; forwards, the earliest next change after p of every
//      processor, then of the panner, that owns parameters; in reverse,
//      next = p, so a reverse render always runs in update blocks.
//   2. next later than p + N frames (nothing changes inside the block): the
//      owners take their values at p, one piece of N frames runs and the
//      phase restarts at 0.
//   3. otherwise, pieces up to the update points: at phase 0 the owners take
//      their values at p and p moves by U frames (backwards for a track whose
//      reverse render counts from the block's end); a piece is
//      min(U - phase, left) frames; the views move on after it. A block cut
//      by the end of one render is finished by the next without a new
//      evaluation.
// With smoothing (the context's AutomationSmoothing::kLinear) step 2 is not
// taken and step 1 not asked: every block walks the update blocks, whose
// phase then never restarts, so the update points lie where they lie for any
// cut of the render into blocks; at each the owners start a line to their
// values one interval on (ParameterOwnerMixin::UpdateParameterRamps), along
// the frames' own times (backwards in any reverse render). A block
// that does not follow on from the last one (more than a frame away) inside
// an interval draws the rest of it afresh from its own time.
// A piece runs each processor on the signal (the k-th send on the delayed
// copy of compensating delay k when that delay is active, so that what it
// feeds stays aligned while the signal itself is not delayed), then, when a
// pan output is given, the panner from the signal into it.
//
// A stereo chain of a fader (or none) followed by sends, in front of the
// balance panner, runs a piece in one pass where every one of them would
// apply one plain factor to a non-silent signal (no line, no mute, sends
// through pass-through panners into regions that hold the piece, no active
// send delay): per sample the fader's product, written back, then each send's
// product into its region and the panner's into the pan output. These are
// the products the processors make one after the other, so the bits are the
// same; any other piece takes the processors one by one.
//
// Set up once by Init or CloneFrom (allocating); Process allocates nothing.

#include <set>
#include <vector>

#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"
#include "AudioRender/IAudioProcessor.h"
#include "VorelTypes.h"

namespace VL
{
class AudioFaderRenderer;
class AudioSendRenderer;
class AudioPannerStereoToStereo;
} // namespace VL

namespace VL::Detail
{

class TrackProcessorChain
{
public:
    using ProcessorList = std::vector<InterfaceRef<IAudioProcessor>>;

    // Which way p moves from one update point to the next.
    enum class UpdateStep
    {
        kForwards,
        kBackwardsInReverse
    };
    // Whether each piece clears the silent flag of what the signal views.
    enum class SilentFlag
    {
        kKeep,
        kClear
    };

    struct Settings
    {
        FrameRate mSampleRate;
        unsigned int mUpdateInterval = 0;
        UpdateStep mUpdateStep = UpdateStep::kForwards;
        SilentFlag mSilentFlag = SilentFlag::kKeep;
        bool mSmoothing = false;
    };

    TrackProcessorChain() = default;
    TrackProcessorChain(const TrackProcessorChain&) = delete;
    TrackProcessorChain& operator=(const TrackProcessorChain&) = delete;

    // An empty panner raises NullInterfaceException. Empty processors are kept
    // and raise it when they are run.
    void Init(const ProcessorList& inProcessors, InterfaceRef<IAudioPanProcessor> inPanProcessor,
              const Settings& inSettings);
    // Clones of inOther's processors (for inMaxFrames and the interval of
    // inSettings) and panner, with its update phase.
    void CloneFrom(const TrackProcessorChain& inOther, unsigned int inMaxFrames, const Settings& inSettings);

    // Processors that are sends: one compensating delay each.
    unsigned int GetSendCount() const noexcept { return mSendCount; }
    bool HasProcessors() const noexcept { return !mProcessors.empty(); }
    const ProcessorList& GetProcessors() const noexcept { return mProcessors; }
    IAudioPanProcessor& GetPanProcessor() const { return *mPanProcessor; }
    unsigned int GetUpdatePhase() const noexcept { return mUpdatePhase; }

    // Any processor's answer, else the panner's.
    bool IsStateful() const;
    // The panner's parameters, then each processor's.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) const;

    // The output delay runs on the caller's buffer, in the panner's output
    // layout: made for that many channels when the track's layout differs, so
    // that no output channel is left undelayed.
    void ShapeOutputDelay(CompensatingDelayOwnerMixin& ioDelays, unsigned int inMaxFrames) const;

    // Runs the chain over inNumFrames frames of ioSignal from processing time
    // inTime (steps 1 to 3). With ioPanOutput the panner writes it; without,
    // the panner is neither asked, updated nor run. Both views are moved
    // through the block and left at its last piece.
    void Process(AudioSubBuffer& ioSignal, AudioSubBuffer* ioPanOutput, unsigned int inNumFrames,
                 TickTime inTime, bool inReverse, CompensatingDelayOwnerMixin& ioDelays);

private:
    void Setup(const Settings& inSettings);
    void UpdateParameters(const TickTime& inTime, bool inWithPanner) const;
    void UpdateParameterRamps(const TickTime& inTime, long long inFrames, bool inWithPanner) const;
    // inTime moved by inFrames frames at the chain's rate.
    TickTime FramesOn(const TickTime& inTime, long long inFrames) const;
    void ProcessPiece(AudioSubBuffer& ioSignal, AudioSubBuffer* ioPanOutput, unsigned int inNumFrames,
                      CompensatingDelayOwnerMixin& ioDelays) const;
    // The one-pass piece; false (nothing done) where a processor would not
    // apply a plain factor to it.
    bool ProcessPlainPiece(AudioSubBuffer& ioSignal, AudioSubBuffer& ioPanOutput, unsigned int inNumFrames,
                           CompensatingDelayOwnerMixin& ioDelays) const;

    ProcessorList mProcessors;
    InterfaceRef<IAudioPanProcessor> mPanProcessor;
    // Per processor: its parameters (empty when it has none) and its send
    // number (kNotASend otherwise); found once so rendering queries nothing.
    std::vector<InterfaceRef<ParameterOwnerMixin>> mProcessorParameters;
    std::vector<unsigned int> mSendIndices;
    InterfaceRef<ParameterOwnerMixin> mPannerParameters;
    unsigned int mSendCount = 0;
    unsigned int mUpdatePhase = 0;
    Settings mSettings;
    // Ticks a frame at the rate when a whole number, else 0.
    int64_t mFrameTicks = 0;
    // Ticks of one frame at the rate, rounded up.
    int64_t mFrameSpan = 1;
    // With smoothing: where the frame after the last block lies in processing
    // time, so that a render that does not follow on (a seek, or a clone's
    // first) restarts the lines of its unfinished interval.
    TickTime mNextOrigin;
    bool mHasNextOrigin = false;

    // The chain's fader, sends and balance panner, when it has that shape
    // (mBalance null otherwise).
    AudioFaderRenderer* mFader = nullptr;
    std::vector<AudioSendRenderer*> mSends;
    AudioPannerStereoToStereo* mBalance = nullptr;

    static constexpr unsigned int kNotASend = ~0u;
    // Sends a one-pass piece takes at most.
    static constexpr std::size_t kMaxPlainSends = 8;
};

} // namespace VL::Detail
