#pragma once

// Base of every automated processor (fader, filter, send, panners).
//
// Holds the processor's host parameters, one keyframe cache per parameter and
// the current value of each. Values are stepped: the owning track calls
// UpdateParameters at update points, and the processor applies the values it
// holds for the whole update block; interpolation between keyframes is the
// host parameter's business.
//
// Parameters in a realtime top-level context are the host's own objects, so
// edits are heard at once. Everywhere else (offline, nested, or when the owner
// allows it) the context's registry hands out one frozen copy per host
// parameter, shared by every processor of that context.
//
// Lines (AutomationSmoothing::kLinear, for the owners that opt in with
// SetSmoothing: fader, send, panners): UpdateParameterRamps starts an update
// interval, giving the switch its value at the interval's start and every
// float parameter a line from its value at the start to its value at the
// interval's end. A parameter that answers IParameterCurve breaks the line at
// each bend inside the interval, so the interval is a row of segments, each
// a line between two evaluated values; the segments are shared by all float
// parameters of the owner (a bend of one breaks the line of all, which keeps
// them straight). The processor walks the segments with ForEachRampSegment
// while it processes, GetValue answering the value at the current segment's
// first frame and GetEndValue the value its line reaches mSpan frames on. An
// owner never given a line, or walked past its interval's end, holds its
// values flat.
//
// Use from a concrete class (one line answers ILiveAudioParameterOwner and
// this class's identifier at this sub-object):
//
//   class AudioFaderRenderer
//       : public Detail::RefCountedObject<AudioFaderRenderer, IAudioProcessor, ParameterOwnerMixin>
//
// Threads: UpdateParameters and the getters run on the graph's render thread
// and allocate nothing; GetLiveParameters is called by the host outside
// rendering.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "AudioBuffer/RampKernels.h"
#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/IParameterCurve.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "Ferro/KeyframeCacheBase.h"
#include "ObjectModel.h"

namespace VL
{

class ParameterOwnerMixin : public ILiveAudioParameterOwner
{
public:
    static constexpr InterfaceID kIID{
        0x7667D6D4, 0x9C50, 0x47E2, {0x83, 0x3F, 0x25, 0xAA, 0xEC, 0x15, 0x45, 0x77}};
    using AnsweredIDs = Detail::AnswerIDs<ILiveAudioParameterOwner, ParameterOwnerMixin>;
    using ParamList = std::vector<InterfaceRef<IRenderableAudioComponentParam>>;

    ParameterOwnerMixin(const ParameterOwnerMixin&) = delete;
    ParameterOwnerMixin& operator=(const ParameterOwnerMixin&) = delete;

    // Takes the parameters (or the context's shared copies of them), prepares
    // each and makes the caches. Called again, it detaches and releases the
    // parameters it held that the new list does not keep. inBoolParamIndex is the position of the one
    // switch parameter (none when outside the list). A context that is not
    // the library's, or an empty parameter, raises NullInterfaceException.
    int Init(const ParamList& inParams, const FrameRate& inSampleRate, int inBoolParamIndex,
             bool inPrepareFlag, InterfaceRef<IAudioRenderContext> inContext, bool inAllowParamCloning);

    // For the owners' Clone: with inCloneParams every parameter is cloned and
    // prepared, otherwise the parameter objects are shared. Values start at 0
    // and the caches anew.
    void CopyFrom(const ParameterOwnerMixin& inOther, bool inCloneParams, const FrameRate& inSampleRate,
                  unsigned int inUpdateInterval);

    // ILiveAudioParameterOwner: inserts the parameters that report themselves
    // live.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // Evaluates every parameter at inTime. Overrides call the base first.
    // With smoothing the values are then held flat.
    virtual void UpdateParameters(const TickTime& inTime);

    // Starts the update interval at parameter time inTime that spans
    // |inFrames| frames and ends at inTime + inFrames frames at inRate
    // (negative: backwards in time). Without smoothing: UpdateParameters. With
    // it, see above: each segment's line runs through the values at its first
    // frame and at the next segment's first (which it then starts from), or,
    // where a curve bends there, at its own last frame (so a held value that
    // jumps at a bend jumps between two frames, as the automation does).
    // Overrides call the base first.
    virtual void UpdateParameterRamps(const TickTime& inTime, long long inFrames, const FrameRate& inRate);

    // Smoothing is decided by the owner (from its context at Init) and copied
    // by CopyFrom.
    void SetSmoothing(bool inSmoothing) noexcept { mSmoothing = inSmoothing; }
    bool IsSmoothing() const noexcept { return mSmoothing; }

    // Where the next frames lie on the current segment.
    struct RampSegment
    {
        unsigned int mFrames = 0;   // frames of this piece
        unsigned int mPosition = 0; // of its first frame on the segment
        unsigned int mLength = 0;   // of the segment; 0 when the values are flat
        // Frames from the segment's first frame to where its line reaches
        // GetEndValue: its length, or one less; 0 when flat.
        unsigned int mSpan = 0;
    };
    // Calls inPiece(offset, segment) for consecutive pieces covering inFrames
    // frames, each inside one segment (GetValue and GetEndValue answering it
    // during the call), and moves the walk on by inFrames. Without smoothing:
    // one flat piece.
    template <class PieceT>
    void ForEachRampSegment(unsigned int inFrames, PieceT&& inPiece)
    {
        unsigned int offset = 0;
        while (offset < inFrames)
        {
            const RampSegment segment = NextRampSegment(inFrames - offset);
            inPiece(offset, segment);
            mSegmentPosition += segment.mFrames;
            offset += segment.mFrames;
        }
    }
    // Moves the walk on by inFrames frames without processing them.
    void SkipRamp(unsigned int inFrames)
    {
        ForEachRampSegment(inFrames, [](unsigned int, const RampSegment&) {});
    }
    // True when the walk's next inFrames frames are one flat piece: the plain
    // stepped processing applies to them.
    bool IsFlatFor(unsigned int inFrames)
    {
        Settle();
        return !mHasInterval || (mSegmentFlat && mSegmentEnd - mSegmentStart - mSegmentPosition >= inFrames);
    }
    // The line of float parameter inIndex over a piece: GetValue at the
    // segment's first frame, GetEndValue mSpan frames on.
    Detail::GainRamp GetRamp(std::size_t inIndex, const RampSegment& inSegment) const
    {
        return MakeRamp(mValues[inIndex], mEndValues[inIndex], inSegment);
    }
    static Detail::GainRamp MakeRamp(float inStart, float inEnd, const RampSegment& inSegment) noexcept
    {
        if (inSegment.mSpan == 0 || inStart == inEnd)
        {
            return {inStart, 0.0f, 0};
        }
        return {inStart, (inEnd - inStart) / static_cast<float>(inSegment.mSpan), inSegment.mPosition};
    }
    float GetEndValue(std::size_t inIndex) const { return mEndValues[inIndex]; }

    // The earliest next change of any parameter after inTime; kTime_Max when
    // none changes again.
    TickTime GetNextParameterChange(const TickTime& inTime);

    bool GetBoolValue() const noexcept { return mBoolValue; }
    float GetValue(std::size_t inIndex) const { return mValues[inIndex]; }
    std::size_t GetValueCount() const noexcept { return mValues.size(); }
    const ParamList& GetParameters() const noexcept { return mParams; }

    // Gives every effect parameter an AudioFilterControl on inFilter, so that
    // the parameter writes into that effect. Effect parameter numbers skip the
    // switch position.
    void AttachFilterControls(InterfaceRef<IAudioFilter> inFilter);

protected:
    ParameterOwnerMixin() = default;
    // Deletes the caches, detaches every parameter, then releases them.
    ~ParameterOwnerMixin() override;

private:
    bool IsSwitch(std::size_t inIndex) const noexcept
    {
        return mBoolParamIndex >= 0 && static_cast<uint64_t>(mBoolParamIndex) == inIndex;
    }
    void MakeValuesAndCaches();
    void EvaluateFloats(const TickTime& inTime, std::vector<float>& outValues);
    // Segments: the frame of the interval where the current segment ends.
    // outStraight: no curve bends past inFrom up to the frame after the
    // segment.
    unsigned int FindSegmentEnd(unsigned int inFrom, bool& outStraight);
    // The first bend of parameter inIndex past inFrom in the walk's
    // direction, from the last answer where it still holds.
    bool NextBend(std::size_t inIndex, const TickTime& inFrom, TickTime& outBend);
    void StartSegment(unsigned int inFrom);
    RampSegment NextRampSegment(unsigned int inFrames)
    {
        Settle();
        if (!mHasInterval)
        {
            mSegmentPosition = 0;
            return {inFrames, 0, 0, 0};
        }
        const unsigned int length = mSegmentEnd - mSegmentStart;
        return {std::min(inFrames, length - mSegmentPosition), mSegmentPosition, length, mSegmentSpan};
    }
    TickTime IntervalTime(unsigned int inFrame) const;
    // Moves to the next segment when the current one is used up, and to flat
    // values past the interval's end.
    void Settle()
    {
        if (mHasInterval && mSegmentPosition >= mSegmentEnd - mSegmentStart)
        {
            MoveOn();
        }
    }
    void MoveOn();
    // Drops the caches, detaches each held parameter inParams lacks, then
    // holds inParams.
    void ReplaceParameters(ParamList inParams);

    ParamList mParams;
    int64_t mBoolParamIndex = -1;
    bool mBoolValue = false;
    std::vector<float> mValues;
    std::vector<std::unique_ptr<Ferro::KeyframeCacheBase>> mCaches;

    // The lines (smoothing only). mValues holds the values at the current
    // segment's first frame, mEndValues those at its last; the segment covers
    // frames [mSegmentStart,
    // mSegmentEnd) of the interval of mIntervalFrames frames that starts at
    // mIntervalStart and moves at mIntervalRate, forwards or backwards.
    bool mSmoothing = false;
    std::vector<InterfaceRef<IParameterCurve>> mCurves;
    // Per parameter, its last answer to GetNextBend: asked from mFrom looking
    // up to mReach, it found mBend (when mFound).
    struct BendCache
    {
        TickTime mFrom;
        TickTime mReach;
        TickTime mBend;
        bool mFound = false;
        bool mValid = false;
        bool mBackwards = false;
    };
    std::vector<BendCache> mBends;
    std::vector<float> mEndValues;
    TickTime mIntervalStart;
    TickTime mIntervalEnd;
    FrameRate mIntervalRate;
    bool mBackwards = false;
    bool mHasInterval = false;
    unsigned int mIntervalFrames = 0;
    unsigned int mSegmentStart = 0;
    unsigned int mSegmentEnd = 0;
    unsigned int mSegmentPosition = 0;
    unsigned int mSegmentSpan = 0;
    // Every float parameter's line of the current segment stands still.
    bool mSegmentFlat = true;
    // Ticks per frame at mIntervalRate when a whole number, else 0.
    int64_t mFrameTicks = 0;
    bool mRateKnown = false;
    // mEndValues are the values at mEndTime (the next segment, starting
    // there, takes them as its start).
    bool mEndValid = false;
    TickTime mEndTime;
};

} // namespace VL
