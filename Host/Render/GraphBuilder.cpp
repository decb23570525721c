#include "Host/Render/GraphBuilder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <utility>

#include "Host/Automation/ShiftedTimeTransform.h"
#include "Host/Effect/BalanceFilter.h"
#include "Host/Meter/MeterTap.h"
#include "Host/Render/NestedInstanceCount.h"
#include "Host/Render/PannerRoute.h"
#include "Host/Render/PlacedItem.h"
#include "Host/Render/ProjectParameter.h"
#include "Host/Render/RenderAhead.h"
#include "Host/Render/TrackEffect.h"
#include "Host/Source/SourceLoader.h"
#include "Host/Support/ChannelLayout.h"
#include "Kit/AutomationParameter.h"
#include "Kit/CrossfadeTransition.h"
#include "Kit/DelayPlan.h"
#include "Kit/MemoryAudioSource.h"
#include "Kit/Owner.h"
#include "Vorel.h"

namespace VL::Host
{

namespace
{

using ParamList = std::vector<InterfaceRef<IRenderableAudioComponentParam>>;
using ProcessorList = std::vector<InterfaceRef<IAudioProcessor>>;

// Thrown inside the builder only; Build turns it into the result.
struct BuildFailure
{
    // Errors of the file and stream classes are put in here as they come, so their own text and
    // place reach the caller.
    HostError mError;
};

// Since this does not return, code after a failed test may rely on the test: Lv2Filter
// dereferences its result right after such a call.
[[noreturn]] void Fail(const std::string& inWhat, const std::string& inWhere)
{
    throw BuildFailure{HostError{inWhat, inWhere}};
}

void Check(int inResult, const char* inWhat, const std::string& inWhere)
{
    // The cast to unsigned makes a negative code print as eight hex digits: -2147467259 appears as
    // 0x80004005. With the prefix and the final zero that takes 11 of the 16 characters.
    if (IsFailure(inResult))
    {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned int>(inResult));
        Fail(std::string("the engine refused ") + inWhat + " (" + code + ")", inWhere);
    }
}

// Pan -1..1 as the engine's panners take it: 0 left, 0.5 centre, 1 right.
Automation ToPannerPosition(const Automation& inPan)
{
    Automation position{(inPan.mConstant + 1.0f) / 2.0f, inPan.mKeyframes};
    for (Kit::Keyframe& key : position.mKeyframes)
    {
        key.mValue = (key.mValue + 1.0f) / 2.0f;
    }
    return position;
}

// How far the silent fillers of a clip track reach: from this long before
// time zero (a render may start before it), and this many frames past the
// last clip or transition, so that every time a render asks for falls in an
// item.
constexpr double kLeadingSilenceSeconds = 60.0;
constexpr long long kTrailingSilenceFrames = 0xF0000000ll;

// A bracket of the context's construction (BeginLevel/EndLevel,
// BeginIteration/EndIteration) around the renderers made while it lives,
// closed on every way out: a build that fails inside it must give the
// enclosing levels back their own count as it unwinds.
template <void (IAudioRenderContext::*Begin)(), void (IAudioRenderContext::*End)()>
class ContextBracket
{
public:
    explicit ContextBracket(const InterfaceRef<IAudioRenderContext>& inContext) : mContext(inContext)
    {
        (mContext.Get()->*Begin)();
    }
    ~ContextBracket() { (mContext.Get()->*End)(); }
    ContextBracket(const ContextBracket&) = delete;
    ContextBracket& operator=(const ContextBracket&) = delete;

private:
    const InterfaceRef<IAudioRenderContext>& mContext;
};

// One level deeper: a renderer that holds a scratch buffer while its input
// renders must not share it.
using Deeper = ContextBracket<&IAudioRenderContext::BeginLevel, &IAudioRenderContext::EndLevel>;
// An iteration of its own (a nested sequence's).
using OwnIteration = ContextBracket<&IAudioRenderContext::BeginIteration, &IAudioRenderContext::EndIteration>;

class Builder
{
public:
    Builder(const Project& inProject, const GraphSettings& inSettings, RenderGraph& outGraph)
        : mProject(inProject), mSettings(inSettings), mGraph(outGraph), mRate(inProject.GetSampleRate()),
          mNestedCount(inProject)
    {
    }

    void Build()
    {
        mGraph.mSampleRate = mRate;
        mGraph.mLayout = mProject.mLayout;
        mGraph.mBlockFrames = mSettings.mBlockFrames;
        mGraph.mPrefetcher = std::make_unique<Prefetcher>();
        if (mProject.mLoop)
        {
            mGraph.mPrefetcher->mIsLooping = true;
            mGraph.mPrefetcher->mLoopStart = mProject.mLoop->mStart;
            mGraph.mPrefetcher->mLoopEnd = mProject.mLoop->mEnd;
        }
        Check(VorelFactory::CreateAudioRenderContext(
                  mSettings.mBlockFrames, mSettings.mRealtime, false, kTime_Zero, kTime_Zero,
                  mSettings.mUpdateInterval, kTime_Zero, mGraph.mPrefetcher.get(), Qel::ImmutableString(),
                  false, false, false, false, mSettings.mAutomation.value_or(mProject.mAutomation),
                  &mGraph.mContext),
              "the render context", "");
        CheckNestedInstances();
        LoadSources();
        mSequenceLatency.assign(mProject.mSequences.size(), 0);
        mStreamsWithin.resize(mProject.mSequences.size());
        mGraph.mRoot = BuildSequence(mProject.mMain, true);
        mGraph.mContext->EndConstruction();
        mGraph.mRoot->Preroll();
    }

private:
    InterfaceRef<QelUnknown> NewOwner()
    {
        // An identity the host owns for one of its objects (a track, a send,
        // a source, a sequence): the engine's registries key on it.
        InterfaceRef<QelUnknown> owner = Kit::Owner::Make();
        mGraph.mOwners.push_back(owner);
        return owner;
    }

    // inName: a track or bus of the main sequence, whose mute a player may
    // change while it plays; empty otherwise.
    ObjectPtr<AtomicValue> NewMute(bool inMuted, const std::string& inName = {})
    {
        // The renderer and the graph share this one value, 1 for muted and 0 for audible, so a
        // change made through the graph reaches the renderer without a rebuild.
        ObjectPtr<AtomicValue> mute(new AtomicValue(inMuted ? 1 : 0));
        mGraph.mMutes.push_back(mute);
        if (!inName.empty())
        {
            mGraph.mTrackMutes.push_back({inName, mute});
        }
        return mute;
    }

    // 1.
    void LoadSources()
    {
        const SourceLoader loader({mRate, mSettings.mRealtime, mSettings.mBlockFrames,
                                   mSettings.mConverter.value_or(mProject.mConverter)});
        for (std::size_t index = 0; index < mProject.mSources.size(); ++index)
        {
            const SourceSpec& spec = mProject.mSources[index];
            LoadedSource loaded;
            loaded.mLayout = LayoutOfChannels(spec.mNumChannels);
            loaded.mOwner = NewOwner();
            Outcome<ReadySource> ready =
                spec.mKind == SourceSpec::Kind::kSignal
                    ? loader.LoadSignal(spec.mSignal)
                    : loader.LoadFile(spec.mFile, spec.mSampleRate, IsTimeAltered(index));
            if (!ready)
            {
                throw BuildFailure{ready.GetError()};
            }
            loaded.mSource = ready->mBuffered;
            if (ready->mStream)
            {
                loaded.mStream = InterfaceRef<IAudioSource>(ready->mStream.Get());
                mGraph.mStreams.push_back(ready->mStream);
            }
            if (ready->mWindowed)
            {
                mGraph.mWindowedFiles.push_back(ready->mWindowed);
            }
            if (ready->mConversion != RateConverter::Method::kNone)
            {
                mGraph.mConversions.push_back({spec.mName, ready->mFileRate, ready->mConversion});
            }
            if (ready->mWarning)
            {
                mGraph.mWarnings.push_back(*ready->mWarning);
            }
            mSources.push_back(std::move(loaded));
        }
    }

    InterfaceRef<IAudioGenerator> SourceRenderer(std::size_t inSource)
    {
        // Makes a new renderer at each call, but passes the owner that belongs to the source, so
        // that all renderers of one source carry the same identity. The caller sets the level
        // first, as ClipGenerator and Multicam do.
        LoadedSource& source = mSources[inSource];
        InterfaceRef<IAudioGenerator> generator;
        if (source.mStream)
        {
            Check(VorelFactory::CreateAudioStreamRenderer(mGraph.mContext, mRate, source.mStream, -1, 0.0,
                                                          source.mOwner, &generator),
                  "a stream renderer", mProject.mSources[inSource].mName);
            return generator;
        }
        Check(VorelFactory::CreateAudioSourceRenderer(mGraph.mContext, mRate, source.mSource, source.mLayout,
                                                      -1, 0.0, source.mOwner, &generator),
              "a source renderer", mProject.mSources[inSource].mName);
        return generator;
    }

    // A multicam clip's content: one source renderer per camera, the one
    // playing chosen by the graph's camera selection at every block.
    InterfaceRef<IAudioGenerator> Multicam(const ClipSpec& inClip, const std::string& inWhere)
    {
        std::vector<InterfaceRef<IAudioGenerator>> cameras;
        {
            // The cameras are made one level deeper than the multicam renderer that reads them,
            // which is why this scope closes before that renderer is created.
            Deeper inner(mGraph.mContext);
            for (const std::size_t source : inClip.mCameras)
            {
                cameras.push_back(SourceRenderer(source));
            }
        }
        // The graph reports the largest number of cameras in one clip: clips with 2 and 4 cameras
        // give 4. All multicam renderers get the same mGraph.mCamera, so one selection switches
        // them together.
        mGraph.mCameraCount = std::max(mGraph.mCameraCount, static_cast<unsigned int>(cameras.size()));
        InterfaceRef<IAudioGenerator> multicam;
        Check(VorelFactory::CreateAudioContentMulticamRenderer(mGraph.mContext, mRate, mRate, cameras,
                                                               mGraph.mCamera, false, kTime_Zero, kTime_Zero,
                                                               &multicam),
              "a multicam clip", inWhere);
        return multicam;
    }

    // Every nested instance is built and renders every block: a project that
    // asks for more than GraphBuilder::kMaxNestedInstances is refused before
    // anything is built, with how many it asks for.
    void CheckNestedInstances()
    {
        const uint64_t instances = mNestedCount.GetTotal(mProject.mMain);
        if (instances > GraphBuilder::kMaxNestedInstances)
        {
            Fail("the project asks for " +
                     (instances == NestedInstanceCount::kSaturated ? "more than " : std::string()) +
                     std::to_string(instances) +
                     " nested sequence instances (every use of a sequence inside another, through every "
                     "level); at most " +
                     std::to_string(GraphBuilder::kMaxNestedInstances) + " are built",
                 "sequence '" + mProject.GetMainSequence().mName + "'");
        }
    }

    // A nested sequence as a generator: built in an iteration of its own at
    // its first use at each depth, cloned (or shared) by the engine for later
    // ones at that depth (a group serves uses at its own depth only); built
    // again for every use where it streams (StreamsWithin). A
    // sequence that keeps state (effects, delays) cannot be shared, and the
    // engine makes at most GetMaxNestableSequenceInstances() copies of one
    // (silence past them): more uses are refused here.
    InterfaceRef<IAudioGenerator> NestedSequence(std::size_t inSequence)
    {
        const OwnIteration iteration(mGraph.mContext);
        ++mNesting;
        struct Back
        {
            unsigned int& mNesting;
            ~Back() { --mNesting; }
        } back{mNesting};
        InterfaceRef<IAudioGenerator> group;
        const bool clones = mSettings.mRealtime || !StreamsWithin(inSequence);
        if (const auto built = mBuilt.find({inSequence, mNesting}); clones && built != mBuilt.end())
        {
            const unsigned int limit = GetMaxNestableSequenceInstances();
            const uint64_t uses = mNestedCount.GetDirectUses(inSequence);
            if (uses > limit && built->second.mGroup->IsStateful())
            {
                Fail("nested sequence '" + mProject.mSequences[inSequence].mName + "' is used " +
                         std::to_string(uses) +
                         " times, but it keeps state (effects, "
                         "delays) and the engine renders at most " +
                         std::to_string(limit) + " instances of such a sequence",
                     "sequence '" + mProject.mSequences[inSequence].mName + "'");
            }
            Check(VorelFactory::CreateAudioTrackGroupRendererViaCloning(mGraph.mContext, mRate,
                                                                        built->second.mOwner, &group),
                  "another use of a nested sequence", mProject.mSequences[inSequence].mName);
        }
        else
        {
            group = BuildSequence(inSequence, false);
        }
        return group;
    }

    // Beyond the stretch a clip at another speed plays, what its resampler
    // or time scaler reads on either side.
    static constexpr int64_t kAheadMarginFrames = 4096;

    // A reversed clip reads its sequence backwards, and what keeps state in
    // there (a filter, a limiter's delay, a resampler, a stream) would carry
    // it from the later block into the earlier one. So the stretch the clip
    // plays is rendered forwards into memory once, and the clip reads that.
    // ioOffset: where the clip's in point falls in what the input plays.
    InterfaceRef<IAudioGenerator> ReversedSequenceInput(const ClipSpec& inClip, TickTime& ioOffset,
                                                        const std::string& inWhere)
    {
        const std::size_t sequence = *inClip.mSequence;
        const unsigned int channels = GetNumChannels(mProject.mLayout);
        const int64_t margin = inClip.mSpeed != 1.0 ? kAheadMarginFrames : 0;
        TickTime start = kTime_Zero;
        int64_t first = 0;
        std::shared_ptr<Kit::PlanarAudio> audio = RenderedAhead(
            [&]
            {
                InterfaceRef<IAudioGenerator> group = NestedSequence(sequence);
                // The nested mix leaves its group late by its own latency,
                // known once the group is built.
                start = ioOffset + TickTime(mSequenceLatency[sequence], mRate);
                first = start.ToFrame64(mRate) - margin;
                const int64_t last = (start + inClip.mDuration * inClip.mSpeed).ToFrame64(mRate) + margin;
                return Ahead{group, first, last + 1 - first};
            },
            channels, "a nested sequence a reversed clip plays", inWhere);
        ioOffset = start - TickTime(first, mRate);
        InterfaceRef<IBufferedAudioSource> source(
            Kit::MakeRef<Kit::MemoryAudioSource>(std::move(audio), mRate).Get());
        InterfaceRef<IAudioGenerator> input;
        Check(VorelFactory::CreateAudioSourceRenderer(mGraph.mContext, mRate, source, mProject.mLayout, -1,
                                                      0.0, NewOwner(), &input),
              "a source renderer", inWhere);
        return input;
    }

    // The clip's generator: a clip renderer over its source or sequence.
    InterfaceRef<IAudioGenerator> ClipGenerator(const ClipSpec& inClip, const TrackSpec& inTrack,
                                                const std::string& inWhere)
    {
        Deeper level(mGraph.mContext);
        InterfaceRef<IAudioGenerator> input;
        unsigned int inputChannels = 0;
        TickTime offset = inClip.mInPoint;
        {
            Deeper inner(mGraph.mContext);
            if (inClip.mCameras.size() > 1)
            {
                input = Multicam(inClip, inWhere);
                inputChannels = mProject.mSources[*inClip.mSource].mNumChannels;
            }
            else if (inClip.mSource)
            {
                input = SourceRenderer(*inClip.mSource);
                inputChannels = mProject.mSources[*inClip.mSource].mNumChannels;
            }
            else if (inClip.mReverse)
            {
                input = ReversedSequenceInput(inClip, offset, inWhere);
                inputChannels = GetNumChannels(mProject.mLayout);
            }
            else
            {
                input = NestedSequence(*inClip.mSequence);
                inputChannels = GetNumChannels(mProject.mLayout);
                // The nested mix leaves its group late by its own latency.
                offset += TickTime(mSequenceLatency[*inClip.mSequence], mRate);
            }
        }
        AudioClipChannelMap map;
        const unsigned int outputs = GetNumChannels(inTrack.mLayout);
        if (!inClip.mChannelMap.empty())
        {
            for (std::size_t o = 0; o < inClip.mChannelMap.size(); ++o)
            {
                map[o] = inClip.mChannelMap[o];
            }
        }
        else
        {
            // Channel to channel; a mono input feeds every channel.
            for (unsigned int o = 0; o < outputs && (inputChannels == 1 || o < inputChannels); ++o)
            {
                map[o] = inputChannels == 1 ? 0 : o;
            }
        }
        AudioClipInputMap inputs;
        inputs.emplace(input, std::move(map));
        const float gain = inClip.mGainAutomation.IsConstant() ? inClip.mGainAutomation.mConstant : 1.0f;
        InterfaceRef<IAudioGenerator> clip;
        Check(VorelFactory::CreateAudioClipRenderer(mGraph.mContext, mRate, inputs, inTrack.mLayout, offset,
                                                    gain, 1.0, &clip),
              "a clip renderer", inWhere);
        return clip;
    }

    // The clip's own processors: a fader for gain keyframes, a balance for pan.
    ProcessorList ClipProcessors(const ClipSpec& inClip, const std::string& inWhere)
    {
        ProcessorList processors;
        if (!inClip.mGainAutomation.IsConstant())
        {
            InterfaceRef<IAudioProcessor> fader;
            Check(
                VorelFactory::CreateAudioFaderRenderer(mGraph.mContext, mRate,
                                                       {AsParam(MakeParameter(inClip.mGainAutomation)),
                                                        AsParam(Kit::AutomationParameter::MakeSwitch(false))},
                                                       &fader),
                "a clip fader", inWhere);
            processors.push_back(fader);
        }
        const Automation& pan = inClip.mPanAutomation;
        if (!pan.IsConstant() || pan.mConstant != 0.0f)
        {
            InterfaceRef<BalanceFilter> balance = Kit::MakeRef<BalanceFilter>(pan.mConstant);
            InterfaceRef<Kit::AutomationParameter> position = MakeParameter(pan);
            position->BindToEffect(InterfaceRef<IAudioFilter>(balance.Get()), 0);
            InterfaceRef<IAudioProcessor> filter;
            Check(VorelFactory::CreateAudioFilterRenderer(
                      mGraph.mContext, mRate, InterfaceRef<IAudioFilter>(balance.Get()),
                      {AsParam(Kit::AutomationParameter::MakeSwitch(false)), AsParam(position)}, &filter),
                  "a clip pan", inWhere);
            processors.push_back(filter);
        }
        return processors;
    }

    // At speed 1 there is no pitch to keep, and the time scaler is no
    // identity: such a clip plays the source itself.
    static bool ScalesTime(const ClipSpec& inClip) { return inClip.mKeepPitch && inClip.mSpeed != 1.0; }
    static bool Streams(const ClipSpec& inClip) { return inClip.mReverse || ScalesTime(inClip); }

    // Whether a reversed or pitch-kept clip anywhere plays the source: in a
    // realtime graph such clips are rendered ahead from memory, so their
    // sources are decoded into memory rather than streamed.
    bool IsTimeAltered(std::size_t inSource) const
    {
        for (const SequenceSpec& sequence : mProject.mSequences)
        {
            for (const TrackSpec& track : sequence.mTracks)
            {
                for (const ClipSpec& clip : track.mClips)
                {
                    const bool plays = clip.mSource == inSource ||
                                       std::find(clip.mCameras.begin(), clip.mCameras.end(), inSource) !=
                                           clip.mCameras.end();
                    if (plays && Streams(clip))
                    {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // Whether a clip that inHolds plays inside inSequence, at any level;
    // ioKnown keeps each sequence's answer.
    template <typename Holds>
    bool Within(std::size_t inSequence, std::vector<std::optional<bool>>& ioKnown, const Holds& inHolds)
    {
        std::optional<bool>& known = ioKnown[inSequence];
        if (!known)
        {
            bool holds = false;
            for (const TrackSpec& track : mProject.mSequences[inSequence].mTracks)
            {
                for (const ClipSpec& clip : track.mClips)
                {
                    holds = holds || inHolds(clip) ||
                            (clip.mSequence && Within(*clip.mSequence, ioKnown, inHolds));
                }
            }
            known = holds;
        }
        return *known;
    }

    // Whether a reversed or pitch-kept clip plays inside inSequence, at any
    // level. Offline such a clip streams from its start, and a stream has no
    // second instance: the engine cannot clone a sequence that holds one.
    bool StreamsWithin(std::size_t inSequence) { return Within(inSequence, mStreamsWithin, Streams); }

    // What to render ahead, and which frames of it.
    struct Ahead
    {
        InterfaceRef<IAudioGenerator> mGenerator;
        int64_t mFirstFrame = 0;
        int64_t mFrames = 0;
    };

    // What inBuild makes (an Ahead), built in an offline context of its own
    // and rendered there into memory once, in inChannels. The context holds none of the graph's nested
    // sequences to clone; nested sequences made there are not the graph's
    // to clone either. inWhat names what is rendered in the error.
    template <typename Build>
    std::shared_ptr<Kit::PlanarAudio> RenderedAhead(const Build& inBuild, unsigned int inChannels,
                                                    const std::string& inWhat, const std::string& inWhere)
    {
        InterfaceRef<IAudioRenderContext> offline;
        Check(VorelFactory::CreateAudioRenderContext(mSettings.mBlockFrames, false, false, kTime_Zero,
                                                     kTime_Zero, mSettings.mUpdateInterval, kTime_Zero,
                                                     mGraph.mPrefetcher.get(), Qel::ImmutableString(), false,
                                                     false, false, false, &offline),
              "an offline context", inWhere);
        struct Swap
        {
            Builder& mBuilder;
            InterfaceRef<IAudioRenderContext>& mOther;
            std::map<SequenceDepth, BuiltSequence> mBuilt;
            ~Swap()
            {
                std::swap(mBuilder.mGraph.mContext, mOther);
                mBuilder.mBuilt = std::move(mBuilt);
            }
        };
        Ahead ahead;
        {
            std::swap(mGraph.mContext, offline);
            const Swap back{*this, offline, std::exchange(mBuilt, {})};
            ahead = inBuild();
            mGraph.mContext->EndConstruction();
        }
        Outcome<Kit::PlanarAudio> rendered = RenderAhead(ahead.mGenerator, inChannels, ahead.mFirstFrame,
                                                         ahead.mFrames, mSettings.mBlockFrames, mRate);
        if (!rendered)
        {
            Fail("rendering " + inWhat + " ahead failed (" + rendered.GetError().mWhat + ")", inWhere);
        }
        return std::make_shared<Kit::PlanarAudio>(std::move(*rendered));
    }

    // A reversed or pitch-kept clip in a realtime graph. The engine renders
    // such clips offline only (they stream from their start), so the clip is
    // rendered once, here, through an offline context of its own, into
    // memory; it then plays from there as a plain clip does, from any time
    // and in a loop. Its processors and gain are in what was rendered; a
    // multicam clip keeps the first camera.
    InterfaceRef<IAudioGenerator> PrerenderedItem(const ClipSpec& inClip, const TrackSpec& inTrack,
                                                  const std::string& inWhere)
    {
        const unsigned int channels = GetNumChannels(inTrack.mLayout);
        const int64_t frames =
            std::max<int64_t>(inClip.GetEnd().ToFrame64(mRate) - inClip.mPosition.ToFrame64(mRate), 0) + 1;
        std::shared_ptr<Kit::PlanarAudio> audio = RenderedAhead(
            [&] {
                return Ahead{TimeAlteredItem(inClip, inTrack, inWhere), 0, frames};
            },
            channels, "a reversed or pitch-kept clip", inWhere);
        Deeper level(mGraph.mContext);
        InterfaceRef<IAudioGenerator> input;
        {
            Deeper inner(mGraph.mContext);
            InterfaceRef<IBufferedAudioSource> source(
                Kit::MakeRef<Kit::MemoryAudioSource>(std::move(audio), mRate).Get());
            Check(VorelFactory::CreateAudioSourceRenderer(mGraph.mContext, mRate, source, inTrack.mLayout, -1,
                                                          0.0, NewOwner(), &input),
                  "a source renderer", inWhere);
        }
        AudioClipChannelMap map;
        for (unsigned int c = 0; c < channels; ++c)
        {
            map[c] = c;
        }
        AudioClipInputMap inputs;
        inputs.emplace(input, std::move(map));
        InterfaceRef<IAudioGenerator> clip;
        Check(VorelFactory::CreateAudioClipRenderer(mGraph.mContext, mRate, inputs, inTrack.mLayout,
                                                    kTime_Zero, 1.0f, 1.0, &clip),
              "a clip renderer", inWhere);
        InterfaceRef<ITimeTransform> clock(Kit::MakeRef<ShiftedTimeTransform>(kTime_Zero).Get());
        InterfaceRef<IAudioGenerator> item;
        Check(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(mGraph.mContext, mRate, clip, {}, 1.0,
                                                                     mRate, clock, kTime_Zero, &item),
              "a clip item", inWhere);
        return item;
    }

    // The engine's time-altered item for a reversed or pitch-kept clip, in an
    // offline context.
    InterfaceRef<IAudioGenerator> TimeAlteredItem(const ClipSpec& inClip, const TrackSpec& inTrack,
                                                  const std::string& inWhere)
    {
        Deeper level(mGraph.mContext);
        InterfaceRef<IAudioGenerator> generator = ClipGenerator(inClip, inTrack, inWhere);
        const ProcessorList processors = ClipProcessors(inClip, inWhere);
        InterfaceRef<ITimeTransform> clock(Kit::MakeRef<ShiftedTimeTransform>(kTime_Zero).Get());
        const bool scales = ScalesTime(inClip);
        const double scalerSpeed = scales ? inClip.mSpeed : 1.0;
        // Reversed, the read starts at the clip's extent in the source.
        const TickTime end = inClip.mDuration * scalerSpeed;
        InterfaceRef<IAudioGenerator> item;
        Check(VorelFactory::CreateTimeAlteredAudioClipTrackItemRenderer(
                  mGraph.mContext, mRate, generator, processors, inClip.mSpeed, inClip.mReverse, scales,
                  clock, kTime_Zero, kTime_Zero, scalerSpeed, kTime_Zero, end, &item),
              "a time-altered clip item", inWhere);
        return item;
    }

    // 2. One item for a clip; placed by the caller.
    InterfaceRef<IAudioGenerator> ClipItem(const ClipSpec& inClip, const TrackSpec& inTrack,
                                           const std::string& inWhere)
    {
        if (Streams(inClip))
        {
            if (mSettings.mRealtime)
            {
                return PrerenderedItem(inClip, inTrack, inWhere);
            }
            mGraph.mHasStreamingClips = true;
            if (mNesting > 0)
            {
                // Inside a nested sequence (whose clones build nothing
                // again): the whole timeline.
                mGraph.mStartSpans.push_back(
                    {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()});
            }
            // The engine's time-altered item does not place itself on a track.
            return InterfaceRef<IAudioGenerator>(
                Kit::MakeRef<PlacedItem>(TimeAlteredItem(inClip, inTrack, inWhere)).Get());
        }
        Deeper level(mGraph.mContext);
        InterfaceRef<IAudioGenerator> generator = ClipGenerator(inClip, inTrack, inWhere);
        const ProcessorList processors = ClipProcessors(inClip, inWhere);
        InterfaceRef<ITimeTransform> clock(Kit::MakeRef<ShiftedTimeTransform>(kTime_Zero).Get());
        InterfaceRef<IAudioGenerator> item;
        Check(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(mGraph.mContext, mRate, generator,
                                                                     processors, inClip.mSpeed, mRate, clock,
                                                                     kTime_Zero, &item),
              "a clip item", inWhere);
        return item;
    }

    static void Place(const InterfaceRef<IAudioGenerator>& inItem, const TickTime& inStart,
                      const TickTime& inEnd, const TickTime& inOrigin, const FrameRate& inRate)
    {
        // The origin is given apart from the start because a transition can move the start. A clip
        // at 10 s whose start moved to 10.5 s keeps its origin at 10 s and so stays in step with
        // its content.
        InterfaceRef<IAudioTrackRenderableItem> placed(inItem);
        placed->SetPlacement(inStart, inEnd, inOrigin, inRate);
    }

    // A placed item on a track, from its start to its end.
    struct Span
    {
        TickTime mStart;
        TickTime mEnd;
        InterfaceRef<IAudioGenerator> mItem;
    };

    // The crossfade from inClip into inNext over inTransition, from inStart
    // (where inClip's item ends) to inEnd (where inNext's starts).
    Span TransitionSpan(const ClipSpec& inClip, const ClipSpec& inNext, const TransitionSpec& inTransition,
                        const TickTime& inStart, const TickTime& inEnd, const TrackSpec& inTrack,
                        const std::string& inWhere)
    {
        InterfaceRef<IAudioGenerator> fade;
        {
            Deeper level(mGraph.mContext);
            InterfaceRef<IAudioGenerator> a = ClipItem(inClip, inTrack, inWhere);
            InterfaceRef<IAudioGenerator> b = ClipItem(inNext, inTrack, inWhere);
            InterfaceRef<IAudioTransition> curve(
                Kit::MakeRef<Kit::CrossfadeTransition>(inTransition.mCurve).Get());
            Check(VorelFactory::CreateAudioTransitionRenderer(mGraph.mContext, mRate, curve, a, b,
                                                              inClip.mPosition, inNext.mPosition, inStart,
                                                              inTransition.mDuration, &fade),
                  "a transition", inWhere);
        }
        Place(fade, inStart, inEnd, inStart, mRate);
        return {inStart, inEnd, fade};
    }

    // inSpans in order with silence before, between and after, so that every
    // time falls in an item.
    std::vector<InterfaceRef<IAudioTrackRenderableItem>> WithSilence(const std::vector<Span>& inSpans) const
    {
        std::vector<InterfaceRef<IAudioTrackRenderableItem>> items;
        TickTime cursor = -TickTime::FromSeconds(kLeadingSilenceSeconds);
        for (const Span& span : inSpans)
        {
            if (cursor < span.mStart)
            {
                items.push_back(CreateSilentAudioTrackRenderableItem(cursor, span.mStart, mRate));
            }
            items.push_back(InterfaceRef<IAudioTrackRenderableItem>(span.mItem));
            cursor = span.mEnd;
        }
        const TickTime last = std::max(cursor, kTime_Zero);
        items.push_back(CreateSilentAudioTrackRenderableItem(
            last, TickTime(last.ToFrame64(mRate) + kTrailingSilenceFrames, mRate), mRate));
        return items;
    }

    // 3. The items of a clip track, end to end.
    std::vector<InterfaceRef<IAudioTrackRenderableItem>> TrackItems(const TrackSpec& inTrack,
                                                                    const std::string& inWhere)
    {
        std::vector<Span> spans;
        std::vector<TickTime> starts;
        std::vector<TickTime> ends;
        for (const ClipSpec& clip : inTrack.mClips)
        {
            starts.push_back(clip.mPosition);
            ends.push_back(clip.GetEnd());
        }
        std::map<std::size_t, const TransitionSpec*> transitionAfter;
        TickTime longestTransition = kTime_Zero;
        for (const TransitionSpec& transition : inTrack.mTransitions)
        {
            longestTransition = std::max(longestTransition, transition.mDuration);
            const TickTime half = TickTime::FromTicks(transition.mDuration.GetTicks() / 2);
            const TickTime cut = inTrack.mClips[transition.mAfterClip].GetEnd();
            if (Streams(inTrack.mClips[transition.mAfterClip]) ||
                Streams(inTrack.mClips[transition.mAfterClip + 1]))
            {
                Fail("a transition cannot join reversed or pitch-kept clips", inWhere);
            }
            ends[transition.mAfterClip] = cut - half;
            starts[transition.mAfterClip + 1] = cut - half + transition.mDuration;
            transitionAfter[transition.mAfterClip] = &transition;
        }
        for (std::size_t c = 0; c < inTrack.mClips.size(); ++c)
        {
            const ClipSpec& clip = inTrack.mClips[c];
            const std::string where = inWhere + ", clip " + std::to_string(c);
            if (!spans.empty() && starts[c] < spans.back().mEnd)
            {
                Fail("clips overlap; a track plays one clip at a time", where);
            }
            if (mNesting == 0 && (Streams(clip) || clip.mSequence || clip.mSpeed != 1.0 ||
                                  !clip.mGainAutomation.IsConstant() || !clip.mPanAutomation.IsConstant()))
            {
                // With the transitions that play it too.
                mGraph.mStartSpans.push_back({(starts[c] - longestTransition).ToFrame64(mRate),
                                              (ends[c] + longestTransition).ToFrame64(mRate)});
            }
            InterfaceRef<IAudioGenerator> item = ClipItem(clip, inTrack, where);
            Place(item, starts[c], ends[c], clip.mPosition, mRate);
            spans.push_back({starts[c], ends[c], item});
            if (const auto t = transitionAfter.find(c); t != transitionAfter.end())
            {
                spans.push_back(TransitionSpan(clip, inTrack.mClips[c + 1], *t->second, ends[c],
                                               starts[c + 1], inTrack, where));
            }
        }
        return WithSilence(spans);
    }

    // inSurround places a mono or stereo signal in a 5.1 destination.
    InterfaceRef<IAudioPanProcessor> Panner(AudioChannelType inFrom, AudioChannelType inTo,
                                            const Automation& inPan, const SurroundSpec& inSurround,
                                            const std::string& inWhere)
    {
        const std::optional<PannerRoute> route =
            PannerRoute::Find(inFrom, inTo, inPan.IsConstant() && inPan.mConstant == 0.0f);
        if (!route)
        {
            Fail(std::string("no panner from ") + LayoutAdjective(inFrom) + " to " + LayoutAdjective(inTo),
                 inWhere);
        }
        InterfaceRef<IAudioPanProcessor> panner;
        if (route->mInput == PannerRoute::Input::kAssignment)
        {
            std::vector<unsigned int> assignment(GetNumChannels(inFrom));
            std::iota(assignment.begin(), assignment.end(), 0u);
            Check(VorelFactory::CreateDirectAudioPanProcessorRenderer(mGraph.mContext, mRate, route->mType,
                                                                      assignment, &panner),
                  "a panner", inWhere);
            return panner;
        }
        ParamList params;
        if (route->mInput != PannerRoute::Input::kNothing)
        {
            params.push_back(AsParam(MakeParameter(ToPannerPosition(inPan))));
        }
        if (route->mInput == PannerRoute::Input::kSurround)
        {
            for (const Automation* value : {&inSurround.mFrontRear, &inSurround.mCentre, &inSurround.mLfe})
            {
                params.push_back(AsParam(MakeParameter(*value)));
            }
        }
        Check(VorelFactory::CreateAudioPanProcessorRenderer(mGraph.mContext, mRate, route->mType, params,
                                                            &panner),
              "a panner", inWhere);
        return panner;
    }

    // The joints' check finds where kUnderivedSettleSeconds was not enough.
    int64_t UnderivedSettleFrames() const
    {
        return static_cast<int64_t>(std::ceil(GraphBuilder::kUnderivedSettleSeconds * mRate.GetValue()));
    }

    // A panner into 5.1 feeds the LFE through the engine's low-pass.
    int64_t PannerSettleFrames(AudioChannelType inFrom, AudioChannelType inTo) const
    {
        const unsigned int from = GetNumChannels(inFrom);
        return GetNumChannels(inTo) == 6 && (from == 1 || from == 2) ? UnderivedSettleFrames() : 0;
    }

    static int64_t AddSettle(int64_t inA, int64_t inB)
    {
        return inA > std::numeric_limits<int64_t>::max() - inB ? std::numeric_limits<int64_t>::max()
                                                               : inA + inB;
    }

    struct TrackPlan
    {
        ProcessorList mProcessors;
        unsigned int mLatency = 0;
        // RenderGraph::mSettleFrames of the effects in turn.
        int64_t mSettleFrames = 0;
        std::vector<std::size_t> mSendTargets; // group indices
    };

    // A destination without a bus means the master.
    AudioChannelType DestinationLayout(const SequenceSpec& inSequence, const Destination& inDestination) const
    {
        return inDestination.mBus ? inSequence.mBuses[*inDestination.mBus].mLayout
                                  : inSequence.mMaster.mLayout;
    }

    // 3./4. Effects, fader, meter, sends.
    TrackPlan Processors(const SequenceSpec& inSequence, const TrackSpec& inTrack, bool inMeter,
                         const std::string& inWhere)
    {
        TrackPlan plan;
        const unsigned int channels = GetNumChannels(inTrack.mLayout);
        for (const EffectSpec& effect : inTrack.mEffects)
        {
            Outcome<TrackEffect> made = TrackEffect::Make(effect, channels, mRate);
            if (!made)
            {
                Fail(made.GetError().mWhat, inWhere);
            }
            ParamList params{AsParam(Kit::AutomationParameter::MakeSwitch(effect.mBypass))};
            params.insert(params.end(), made->mParameters.begin(), made->mParameters.end());
            plan.mLatency += made->mLatencyFrames;
            const int64_t settle = made->mSettleFrames.value_or(UnderivedSettleFrames());
            InterfaceRef<IAudioProcessor> processor;
            Check(VorelFactory::CreateAudioFilterRenderer(mGraph.mContext, mRate, made->mFilter, params,
                                                          &processor),
                  "an effect", inWhere);
            plan.mProcessors.push_back(processor);
            plan.mSettleFrames = AddSettle(plan.mSettleFrames, effect.mBypass ? 0 : settle);
        }
        if (!inTrack.mGain.IsConstant() || inTrack.mGain.mConstant != 1.0f)
        {
            InterfaceRef<IAudioProcessor> fader;
            Check(
                VorelFactory::CreateAudioFaderRenderer(mGraph.mContext, mRate,
                                                       {AsParam(MakeParameter(inTrack.mGain)),
                                                        AsParam(Kit::AutomationParameter::MakeSwitch(false))},
                                                       &fader),
                "a fader", inWhere);
            plan.mProcessors.push_back(fader);
        }
        if (inMeter && mSettings.mMeters)
        {
            InterfaceRef<TrackMeter> meter = Kit::MakeRef<TrackMeter>();
            InterfaceRef<IAudioProcessor> processor;
            if (mSettings.mRealtime)
            {
                Check(VorelFactory::CreateAudioMeterRenderer(
                          mGraph.mContext, mRate, InterfaceRef<IAudioMeterSetter>(meter.Get()), &processor),
                      "a meter", inWhere);
            }
            else
            {
                InterfaceRef<IAudioFilter> tap(
                    Kit::MakeRef<MeterTap>(InterfaceRef<IAudioMeterSetter>(meter.Get())).Get());
                Check(VorelFactory::CreateAudioFilterRenderer(
                          mGraph.mContext, mRate, tap, {AsParam(Kit::AutomationParameter::MakeSwitch(false))},
                          &processor),
                      "a meter", inWhere);
            }
            plan.mProcessors.push_back(processor);
            mGraph.mMeters.push_back({inTrack.mName, meter});
        }
        for (const SendSpec& send : inTrack.mSends)
        {
            const InterfaceRef<QelUnknown> owner = NewOwner();
            const AudioChannelType to = DestinationLayout(inSequence, send.mTo);
            InterfaceRef<IAudioProcessor> processor;
            Check(VorelFactory::CreateAudioSendRenderer(
                      mGraph.mContext, mRate, owner,
                      {AsParam(MakeParameter(send.mLevel)),
                       AsParam(Kit::AutomationParameter::MakeSwitch(send.mMute))},
                      Panner(inTrack.mLayout, to, Automation{}, SurroundSpec{}, inWhere), &processor),
                  "a send", inWhere);
            plan.mProcessors.push_back(processor);
            mSendOwners.push_back({send.mTo, owner});
        }
        return plan;
    }

    // What the wiring of one sequence collects while its tracks are made.
    struct SequenceWiring
    {
        SequenceWiring(const SequenceSpec& inSequence, bool inIsMain)
            : mSequence(inSequence), mWhere("sequence '" + inSequence.mName + "'"), mIsMain(inIsMain),
              mOutputsTo(inSequence.mBuses.size() + 1), mSendsTo(inSequence.mBuses.size() + 1)
        {
        }

        const SequenceSpec& mSequence;
        const std::string mWhere;
        const bool mIsMain;
        // The group's tracks (clip tracks, buses, the master) and their entries
        // in the delay plan.
        std::vector<InterfaceRef<IAudioGenerator>> mTracks;
        std::vector<Kit::DelayPlan::Track> mLatencies;
        // Who feeds each bus (the master last), outputs and sends apart, each
        // in the order it was made; sends are sorted in as a bus needs them.
        std::vector<std::vector<InterfaceRef<QelUnknown>>> mOutputsTo;
        std::vector<std::vector<InterfaceRef<QelUnknown>>> mSendsTo;
        std::size_t mSendsSorted = 0;
        // RenderGraph::mSettleFrames: the longest of the clip tracks', and
        // every bus's and the master's after it, whichever feeds which.
        int64_t mTrackSettle = 0;
        int64_t mBusSettle = 0;

        // Where a destination's inputs gather: its bus, or the master last.
        std::size_t SlotOf(const Destination& inDestination) const
        {
            return inDestination.mBus ? *inDestination.mBus : mSequence.mBuses.size();
        }
        // A destination's place among the group's tracks.
        std::size_t GroupIndexOf(const Destination& inDestination) const
        {
            return mSequence.mTracks.size() + SlotOf(inDestination);
        }
    };

    // 3. One clip track of the sequence.
    void AddClipTrack(SequenceWiring& ioWiring, const TrackSpec& inTrack)
    {
        const SequenceSpec& sequence = ioWiring.mSequence;
        const std::string where = ioWiring.mWhere + ", track '" + inTrack.mName + "'";
        const std::vector<InterfaceRef<IAudioTrackRenderableItem>> items = TrackItems(inTrack, where);
        const std::size_t sendsBefore = mSendOwners.size();
        TrackPlan plan = Processors(sequence, inTrack, ioWiring.mIsMain, where);
        const InterfaceRef<QelUnknown> owner = NewOwner();
        InterfaceRef<IAudioGenerator> renderer;
        Check(VorelFactory::CreateAudioClipTrackRenderer(
                  mGraph.mContext, mRate, items, owner,
                  NewMute(inTrack.mMute, ioWiring.mIsMain ? inTrack.mName : std::string()), plan.mProcessors,
                  Panner(inTrack.mLayout, DestinationLayout(sequence, inTrack.mOutput), inTrack.mPan,
                         inTrack.mSurround.value_or(SurroundSpec{}), where),
                  inTrack.mLayout, &renderer),
              "a clip track", where);
        ioWiring.mTracks.push_back(renderer);
        ioWiring.mOutputsTo[ioWiring.SlotOf(inTrack.mOutput)].push_back(owner);
        ioWiring.mTrackSettle = std::max(
            ioWiring.mTrackSettle,
            AddSettle(plan.mSettleFrames,
                      PannerSettleFrames(inTrack.mLayout, DestinationLayout(sequence, inTrack.mOutput))));
        ioWiring.mLatencies.push_back(
            {plan.mLatency, ioWiring.GroupIndexOf(inTrack.mOutput), SendTargets(sendsBefore, ioWiring)});
    }

    // 4. A bus (inBusIndex) or the master (empty) of the sequence: a mix
    // track over an inlet of what is routed to it.
    void AddMixTrack(SequenceWiring& ioWiring, const TrackSpec& inBus, std::optional<std::size_t> inBusIndex)
    {
        const SequenceSpec& sequence = ioWiring.mSequence;
        const bool isMaster = !inBusIndex;
        const std::string where =
            ioWiring.mWhere + ", " + (isMaster ? std::string("master") : "bus '" + inBus.mName + "'");
        for (; ioWiring.mSendsSorted < mSendOwners.size(); ++ioWiring.mSendsSorted)
        {
            const auto& [to, sendOwner] = mSendOwners[ioWiring.mSendsSorted];
            ioWiring.mSendsTo[ioWiring.SlotOf(to)].push_back(sendOwner);
        }
        const std::size_t slot = isMaster ? sequence.mBuses.size() : *inBusIndex;
        std::vector<InterfaceRef<QelUnknown>> sources = ioWiring.mOutputsTo[slot];
        sources.insert(sources.end(), ioWiring.mSendsTo[slot].begin(), ioWiring.mSendsTo[slot].end());
        InterfaceRef<IAudioGenerator> inlet;
        Check(VorelFactory::CreateAudioTrackInletRenderer(mGraph.mContext, mRate, sources, inBus.mLayout,
                                                          &inlet),
              "an inlet", where);
        const std::size_t sendsBefore = mSendOwners.size();
        TrackPlan plan = Processors(sequence, inBus, ioWiring.mIsMain, where);
        const InterfaceRef<QelUnknown> owner = NewOwner();
        const AudioChannelType to = isMaster ? inBus.mLayout : DestinationLayout(sequence, inBus.mOutput);
        InterfaceRef<IAudioGenerator> renderer;
        Check(VorelFactory::CreateAudioMixTrackRenderer(
                  mGraph.mContext, mRate, inlet, owner,
                  NewMute(inBus.mMute, ioWiring.mIsMain ? inBus.mName : std::string()), plan.mProcessors,
                  Panner(inBus.mLayout, to, inBus.mPan, inBus.mSurround.value_or(SurroundSpec{}), where),
                  inBus.mLayout, &renderer),
              "a mix track", where);
        ioWiring.mTracks.push_back(renderer);
        ioWiring.mBusSettle = AddSettle(ioWiring.mBusSettle,
                                        AddSettle(plan.mSettleFrames, PannerSettleFrames(inBus.mLayout, to)));
        if (!isMaster)
        {
            ioWiring.mOutputsTo[ioWiring.SlotOf(inBus.mOutput)].push_back(owner);
        }
        ioWiring.mLatencies.push_back(
            {plan.mLatency,
             isMaster ? std::nullopt : std::optional<std::size_t>(ioWiring.GroupIndexOf(inBus.mOutput)),
             SendTargets(sendsBefore, ioWiring)});
    }

    // 5. A whole sequence, as the group over its tracks.
    InterfaceRef<IAudioGenerator> BuildSequence(std::size_t inIndex, bool inIsMain)
    {
        const SequenceSpec& sequence = mProject.mSequences[inIndex];
        SequenceWiring wiring(sequence, inIsMain);
        // Owners and sends of this sequence only: a nested sequence built on
        // the way keeps its own.
        std::vector<std::pair<Destination, InterfaceRef<QelUnknown>>> savedSends;
        savedSends.swap(mSendOwners);

        for (const TrackSpec& track : sequence.mTracks)
        {
            AddClipTrack(wiring, track);
        }
        for (std::size_t b = 0; b < sequence.mBuses.size(); ++b)
        {
            AddMixTrack(wiring, sequence.mBuses[b], b);
        }
        AddMixTrack(wiring, sequence.mMaster, std::nullopt);

        const std::vector<InterfaceRef<IAudioGenerator>>& tracks = wiring.mTracks;
        const Kit::DelayPlan plan(wiring.mLatencies);
        mSequenceLatency[inIndex] = plan.GetTotalLatency();
        if (inIsMain)
        {
            mGraph.mLatencyFrames = plan.GetTotalLatency();
            mGraph.mSettleFrames = AddSettle(wiring.mTrackSettle, wiring.mBusSettle);
            // The meters are the main sequence's tracks, buses and master, in
            // the group's order.
            for (std::size_t m = 0; m < mGraph.mMeters.size() && m < tracks.size(); ++m)
            {
                mGraph.mMeters[m].mLatencyFrames = plan.GetOutputLatency(m);
            }
        }
        const InterfaceRef<QelUnknown> owner = NewOwner();
        InterfaceRef<IAudioGenerator> group;
        Check(VorelFactory::CreateAudioTrackGroupRenderer(
                  mGraph.mContext, mRate, tracks, plan.GetDependencies(),
                  std::vector<TickTime>(tracks.size(), kTime_Zero), mProject.mLayout, owner, &group),
              "a sequence", wiring.mWhere);
        mBuilt[{inIndex, mNesting}] = {owner, group};
        mSendOwners.swap(savedSends);
        return group;
    }

    // The group indices of the sends made since inFirst.
    std::vector<std::size_t> SendTargets(std::size_t inFirst, const SequenceWiring& inWiring) const
    {
        std::vector<std::size_t> targets;
        for (std::size_t s = inFirst; s < mSendOwners.size(); ++s)
        {
            targets.push_back(inWiring.GroupIndexOf(mSendOwners[s].first));
        }
        return targets;
    }

    // A source ready for use. SourceRenderer tests mStream first, and mLayout matters only for
    // sources held in memory.
    struct LoadedSource
    {
        InterfaceRef<IBufferedAudioSource> mSource;
        InterfaceRef<IAudioSource> mStream;
        AudioChannelType mLayout = kAudioChannelType_Mono;
        InterfaceRef<QelUnknown> mOwner;
    };

    const Project& mProject;
    const GraphSettings& mSettings;
    RenderGraph& mGraph;
    const FrameRate mRate;
    std::vector<LoadedSource> mSources;
    // How deep in nested sequences the build is.
    unsigned int mNesting = 0;
    // Each sequence's first instance at each depth it is used at, and the
    // owner the engine registered it under.
    using SequenceDepth = std::pair<std::size_t, unsigned int>;
    struct BuiltSequence
    {
        InterfaceRef<QelUnknown> mOwner;
        InterfaceRef<IAudioGenerator> mGroup;
    };
    std::map<SequenceDepth, BuiltSequence> mBuilt;
    std::vector<std::optional<bool>> mStreamsWithin; // StreamsWithin's answers
    // For the project's limit on nested instances and the engine's on uses
    // of one sequence.
    NestedInstanceCount mNestedCount;
    std::vector<unsigned int> mSequenceLatency;
    // Holds the sends of the sequence being built at the moment, each with its target and owner.
    // It only grows during that sequence, so positions in it stay valid.
    std::vector<std::pair<Destination, InterfaceRef<QelUnknown>>> mSendOwners;
};

} // namespace

Outcome<RenderGraph> GraphBuilder::Build(const Project& inProject, const GraphSettings& inSettings)
{
    // Refused before anything is created, so no context has to be closed on this path.
    if (inSettings.mBlockFrames == 0 || inSettings.mUpdateInterval == 0)
    {
        return HostError{"block size and update interval must be above 0", ""};
    }
    RenderGraph graph;
    try
    {
        Builder(inProject, inSettings, graph).Build();
    }
    catch (const BuildFailure& failure)
    {
        // The context's registries and the renderers in them hold each
        // other until construction ends.
        if (graph.mContext)
        {
            // There is no context if its creation was what failed. By now the builder is gone, and
            // once this breaks the circle the partial graph can be freed on return.
            graph.mContext->EndConstruction();
        }
        return failure.mError;
    }
    catch (...)
    {
        // Other exceptions, such as a failed allocation, need the same step but are passed on, as
        // they are no error in the project.
        if (graph.mContext)
        {
            graph.mContext->EndConstruction();
        }
        throw;
    }
    return graph;
}

} // namespace VL::Host
