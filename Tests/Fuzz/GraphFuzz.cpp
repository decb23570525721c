// Random graphs built through the factory functions alone from a byte
// string: clip tracks of any layout with items (realtime at any speed, or
// time-altered in offline contexts) over clips over source renderers of any
// layout and channel, faders, sends into a bus, any panner type, a master
// over an inlet and a group with a delay plan; then rendered in blocks of
// random sizes at random times. A factory may refuse what does not fit; what
// it builds must render without a fault.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Basalt/ContractViolation.h"
#include "FuzzInput.h"
#include "Support/KeyframedParameter.h"
#include "Support/LinearTimeTransform.h"
#include "Support/SignalBufferedAudioSource.h"
#include "Vorel.h"

namespace
{

using namespace VL;
using Test::FuzzInput;
using Test::KeyframedParameter;
using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

// Every frame count in this harness becomes time at this one rate, the same one the factories
// receive, so a position or length drawn as a whole number stays a whole number of graph frames.
const FrameRate kRate(48000.0);

// Each use draws its index with Range(0, 3), so adding or removing an entry means changing those
// bounds too: a fifth layout would not be drawn, and a missing fourth would be read past the end.
const AudioChannelType kLayouts[] = {kAudioChannelType_Mono, kAudioChannelType_Stereo, kAudioChannelType_51,
                                     kAudioChannelType_16Channel};

TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

ParamRef Constant(float inValue)
{
    return ParamRef(KeyframedParameter::Make(inValue));
}

// Yields a constant or a curve of one to four keyframes whose times are drawn in no order and may
// coincide. Values come from Sample, so now and then one is huge, infinite or NaN. Once the input
// has run out, the flag reads as false and the sample as 0, which gives a constant of -1.
ParamRef Param(FuzzInput& ioInput)
{
    if (!ioInput.Flag())
    {
        return Constant(ioInput.Sample());
    }
    auto param = KeyframedParameter::Make(0.0f);
    const unsigned int keys = ioInput.Range(1, 4);
    for (unsigned int k = 0; k < keys; ++k)
    {
        param->AddKeyframe(Frames(ioInput.Range(0, 20000)), ioInput.Sample());
    }
    return ParamRef(param);
}

// Goes in as the second parameter of each fader and send, so that only the first one varies with
// the input.
ParamRef Off()
{
    return ParamRef(KeyframedParameter::MakeSwitch(false));
}

// Turns one input into one graph and plays it. Render needs a Build that returned true, because it
// uses mRoot unchecked. Bytes are spent strictly in the order the code draws them, so adding,
// removing or moving a draw changes what the later bytes of a saved input mean.
class Builder
{
public:
    Builder(FuzzInput& ioInput) : mInput(ioInput) {}

    ~Builder()
    {
        // Construction ends however the build went, so that the registries
        // and the renderers let go of each other.
        if (mContext && !mEnded)
        {
            // Reached when a factory refused or when Build threw. A null context means its
            // creation was refused, and mEnded keeps construction from being ended twice.
            mContext->EndConstruction();
        }
    }

    // Works from the context through the clip tracks to the bus and the master, then hands them
    // all to the group. The first refusal of a required part returns false and leaves the clean-up
    // to the destructor.
    bool Build()
    {
        // Drawn first because it is the context's block limit and later the upper bound of each
        // rendered block. It is at least 1, so Range(1, mMaxFrames) in Render has valid bounds.
        mMaxFrames = mInput.Range(1, 1024);
        mRealtime = mInput.Flag();
        if (VorelFactory::CreateAudioRenderContext(mMaxFrames, mRealtime, false, kTime_Zero, kTime_Zero,
                                                   mInput.Range(1, 512), kTime_Zero, mPrefetcher.get(),
                                                   Qel::ImmutableString("fuzz"), false, false, false, false,
                                                   &mContext) != kResultSuccess)
        {
            return false;
        }
        const AudioChannelType master = kLayouts[mInput.Range(0, 3)];
        // Made before the tracks because their sends must name the bus while the bus itself is not
        // built yet. The bus later takes this same object both as its inlet's source and as its
        // owner.
        const InterfaceRef<QelUnknown> busOwner = Owner();
        std::vector<InterfaceRef<QelUnknown>> routed;
        std::vector<InterfaceRef<IAudioGenerator>> tracks;
        // tracks, plans and offsets run in parallel: entry i of each describes the same renderer.
        // Whatever is pushed to one must be pushed to the others; three clip tracks end up as five
        // entries in each list, with the bus and the master.
        std::deque<std::vector<DelayDependency>> plans;
        std::vector<TickTime> offsets;
        const unsigned int numTracks = mInput.Range(1, 4);
        for (unsigned int t = 0; t < numTracks; ++t)
        {
            const InterfaceRef<QelUnknown> owner = Owner();
            InterfaceRef<IAudioGenerator> track = Track(owner, busOwner, master);
            if (!track)
            {
                // A refused track ends the whole build, whereas inside a track a refused item
                // turns into silence and a refused fader or send is left out.
                return false;
            }
            tracks.push_back(track);
            routed.push_back(owner);
            plans.push_back({Delay()});
            offsets.push_back(Frames(mInput.Range(0, 64)));
        }
        InterfaceRef<IAudioGenerator> bus = Mix({busOwner}, busOwner, master);
        // Its inlet names the owners gathered in the loop, one per clip track, which is why each
        // owner is kept in routed after its track has been built.
        InterfaceRef<IAudioGenerator> masterTrack = Mix(routed, Owner(), master);
        if (!bus || !masterTrack)
        {
            return false;
        }
        // The bus and then the master follow the clip tracks in all three lists. They draw delays
        // like the others, but their offsets stay zero.
        tracks.push_back(bus);
        tracks.push_back(masterTrack);
        plans.push_back({Delay()});
        plans.push_back({Delay()});
        offsets.push_back(kTime_Zero);
        offsets.push_back(kTime_Zero);
        if (VorelFactory::CreateAudioTrackGroupRenderer(mContext, kRate, tracks, plans, offsets, master,
                                                        Owner(), &mRoot) != kResultSuccess)
        {
            return false;
        }
        mContext->EndConstruction();
        // Set only after construction has ended, so the destructor knows there is nothing left to
        // close.
        mEnded = true;
        mChannels = GetNumChannels(master);
        return static_cast<bool>(mRoot);
    }

    // Prerolls once, then renders up to 24 blocks. Time moves on by the length of each block
    // unless a jump is drawn, so both continuous playback and seeks are covered.
    void Render()
    {
        mRoot->Preroll();
        AudioBuffer block;
        // Allocated once at the largest size; SetNumFrames then only picks how much of it a block
        // uses.
        block.Init(mChannels, mMaxFrames);
        // Starts between frame -1000 and 3000, so playback can begin before zero. The cast has to
        // come before the subtraction: in unsigned arithmetic 0 - 1000 would wrap to 4294966296.
        long long time = static_cast<long long>(mInput.Range(0, 4000)) - 1000;
        const unsigned int blocks = mInput.Range(1, 24);
        for (unsigned int b = 0; b < blocks; ++b)
        {
            const unsigned int frames = mInput.Range(1, mMaxFrames);
            block.SetNumFrames(frames);
            // One value in eight jumps. Once the input has run out every read is 0, so each
            // remaining block is one frame long and jumps back to frame -1000.
            if (mInput.Range(0, 7) == 0)
            {
                time = static_cast<long long>(mInput.Range(0, 40000)) - 1000;
                // Announces the next 4800 frames, 0.1 s at this rate, from the new position before
                // anything is rendered there.
                mRoot->Prefetch(TimeRange(Frames(time), Frames(time + 4800)), true);
            }
            mRoot->Render(Frames(time), block, mInput.Range(0, 15) == 0);
            time += frames;
        }
    }

private:
    // Each call makes a new object, so two calls give two distinct owners. A caller that has to
    // name an owner again must keep the reference.
    InterfaceRef<QelUnknown> Owner() { return KeyframedParameter::Make(0.0f)->AsUnknown(); }

    DelayDependency Delay()
    {
        DelayDependency dependency{};
        dependency.mDelay = mInput.Range(0, 64);
        return dependency;
    }

    // Returns null when the factory refuses. Track drops a send whose panner is null, but Track
    // and Mix both give up when their main panner is.
    InterfaceRef<IAudioPanProcessor> Panner(AudioChannelType inFrom, AudioChannelType inTo)
    {
        InterfaceRef<IAudioPanProcessor> panner;
        // The type and the number of parameters are drawn independently, so a type can meet a
        // count that does not suit it.
        const auto type = static_cast<PanProcessorType>(mInput.Range(0, 13));
        std::vector<ParamRef> params;
        const unsigned int numParams = mInput.Range(0, 3);
        for (unsigned int p = 0; p < numParams; ++p)
        {
            params.push_back(Param(mInput));
        }
        (void)inFrom;
        (void)inTo;
        if (VorelFactory::CreateAudioPanProcessorRenderer(mContext, kRate, type, params, &panner) !=
            kResultSuccess)
        {
            return {};
        }
        return panner;
    }

    // One item one level below its track, its clip and source further below.
    InterfaceRef<IAudioTrackRenderableItem> Item(AudioChannelType inLayout, long long inStart,
                                                 long long inEnd)
    {
        // Opens the levels of item, clip and source at once, since the innermost is built first.
        // One level closes after each of the three is made, and each way out must have closed
        // exactly three, or later renderers would be built at the wrong depth.
        mContext->BeginLevel();
        mContext->BeginLevel();
        mContext->BeginLevel();
        const AudioChannelType sourceLayout = kLayouts[mInput.Range(0, 3)];
        // Drawn without regard to the layout above, so the two need not fit together.
        const int channel = mInput.Flag() ? -1 : static_cast<int>(mInput.Range(0, 16));
        InterfaceRef<IAudioGenerator> source;
        // The result is stored instead of tested in place, because the source's level has to close
        // whether or not the source was made.
        const int made = VorelFactory::CreateAudioSourceRenderer(
            mContext, kRate, Test::SignalBufferedAudioSource::Make(kRate)->AsBuffered(), sourceLayout,
            channel, 0.0, {}, &source);
        mContext->EndLevel();
        if (made != kResultSuccess || !source)
        {
            mContext->EndLevel();
            mContext->EndLevel();
            return {};
        }
        AudioClipChannelMap map;
        const unsigned int outputs = GetNumChannels(inLayout);
        // Each output channel of the track's layout gets an entry. Values may repeat and are not
        // matched to the source's layout.
        for (unsigned int c = 0; c < outputs; ++c)
        {
            map[c] = mInput.Range(0, 16);
        }
        AudioClipInputMap inputs;
        inputs[source] = map;
        InterfaceRef<IAudioGenerator> clip;
        const int clipMade = VorelFactory::CreateAudioClipRenderer(
            mContext, kRate, inputs, inLayout, Frames(mInput.Range(0, 4800)), mInput.Sample(), 1.0, &clip);
        mContext->EndLevel();
        InterfaceRef<IAudioGenerator> item;
        if (clipMade == kResultSuccess && clip)
        {
            std::vector<InterfaceRef<IAudioProcessor>> processors;
            if (mInput.Flag())
            {
                InterfaceRef<IAudioProcessor> fader;
                if (VorelFactory::CreateAudioFaderRenderer(mContext, kRate, {Param(mInput), Off()}, &fader) ==
                    kResultSuccess)
                {
                    processors.push_back(fader);
                }
            }
            // From 0.01 to 4.0 in steps of 0.01.
            const double speed = static_cast<double>(mInput.Range(1, 400)) / 100.0;
            // The context test comes first, so a realtime context spends no byte on this choice.
            // Offline, one value in four takes the time-altered path. Both factories' results are
            // dropped, since a null item tells of a refusal once the level has closed.
            if (!mRealtime && mInput.Range(0, 3) == 0)
            {
                const bool reversed = mInput.Flag();
                const bool scaled = mInput.Flag();
                (void)VorelFactory::CreateTimeAlteredAudioClipTrackItemRenderer(
                    mContext, kRate, clip, processors, speed, reversed, scaled,
                    Test::LinearTimeTransform::MakeIdentity(), kTime_Zero, Frames(inEnd - inStart), speed,
                    kTime_Zero, Frames(inEnd - inStart), &item);
            }
            else
            {
                (void)VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                    mContext, kRate, clip, processors, speed, kRate,
                    Test::LinearTimeTransform::MakeIdentity(), kTime_Zero, &item);
            }
        }
        mContext->EndLevel();
        if (!item)
        {
            return {};
        }
        InterfaceRef<IAudioTrackRenderableItem> placed(item);
        // The third time lies 0 to 4800 frames before the item's start and may be negative: an
        // item at frame 0 can get -4800.
        placed->SetPlacement(Frames(inStart), Frames(inEnd), Frames(inStart - mInput.Range(0, 4800)), kRate);
        return placed;
    }

    // Lays its items end to end without gaps. With ends drawn at 5000 and 12000 the track is
    // silent from -48000 to 0, has items over 0 to 5000 and 5000 to 12000, and is silent again up
    // to 492000.
    InterfaceRef<IAudioGenerator> Track(const InterfaceRef<QelUnknown>& inOwner,
                                        const InterfaceRef<QelUnknown>& inBus, AudioChannelType inMaster)
    {
        const AudioChannelType layout = kLayouts[mInput.Range(0, 3)];
        std::vector<InterfaceRef<IAudioTrackRenderableItem>> items;
        long long at = -48000;
        items.push_back(CreateSilentAudioTrackRenderableItem(Frames(at), kTime_Zero, kRate));
        at = 0;
        const unsigned int numItems = mInput.Range(0, 3);
        for (unsigned int i = 0; i < numItems; ++i)
        {
            const long long end = at + mInput.Range(1, 20000);
            if (mInput.Flag())
            {
                items.push_back(CreateSilentAudioTrackRenderableItem(Frames(at), Frames(end), kRate));
            }
            else if (InterfaceRef<IAudioTrackRenderableItem> item = Item(layout, at, end))
            {
                items.push_back(item);
            }
            else
            {
                // Silence takes over the exact span of the refused item, so the next one still
                // begins where this one ends.
                items.push_back(CreateSilentAudioTrackRenderableItem(Frames(at), Frames(end), kRate));
            }
            at = end;
        }
        // Outlasts anything Render asks for: a jump to at most 39000 followed by 24 blocks of 1024
        // frames ends at 63576.
        items.push_back(CreateSilentAudioTrackRenderableItem(Frames(at), Frames(at + 480000), kRate));

        std::vector<InterfaceRef<IAudioProcessor>> processors;
        if (mInput.Flag())
        {
            InterfaceRef<IAudioProcessor> fader;
            if (VorelFactory::CreateAudioFaderRenderer(mContext, kRate, {Param(mInput), Off()}, &fader) ==
                kResultSuccess)
            {
                processors.push_back(fader);
            }
        }
        if (mInput.Flag())
        {
            InterfaceRef<IAudioPanProcessor> sendPan = Panner(layout, inMaster);
            InterfaceRef<IAudioProcessor> send;
            if (sendPan &&
                VorelFactory::CreateAudioSendRenderer(mContext, kRate, inBus, {Param(mInput), Off()}, sendPan,
                                                      &send) == kResultSuccess)
            {
                processors.push_back(send);
            }
        }
        InterfaceRef<IAudioPanProcessor> panner = Panner(layout, inMaster);
        if (!panner)
        {
            return {};
        }
        InterfaceRef<IAudioGenerator> track;
        if (VorelFactory::CreateAudioClipTrackRenderer(
                mContext, kRate, items, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(mInput.Range(0, 1))),
                processors, panner, layout, &track) != kResultSuccess)
        {
            return {};
        }
        return track;
    }

    // Builds the bus and the master alike: an inlet over the given owners, then a panner, then the
    // mix track. Null means that one of the three was refused.
    InterfaceRef<IAudioGenerator> Mix(const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                      const InterfaceRef<QelUnknown>& inOwner, AudioChannelType inLayout)
    {
        InterfaceRef<IAudioGenerator> inlet;
        if (VorelFactory::CreateAudioTrackInletRenderer(mContext, kRate, inSources, inLayout, &inlet) !=
            kResultSuccess)
        {
            return {};
        }
        InterfaceRef<IAudioPanProcessor> panner = Panner(inLayout, inLayout);
        InterfaceRef<IAudioGenerator> track;
        if (!panner || VorelFactory::CreateAudioMixTrackRenderer(
                           mContext, kRate, inlet, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                           panner, inLayout, &track) != kResultSuccess)
        {
            return {};
        }
        return track;
    }

    FuzzInput& mInput;
    // Declared before the context, which is given a raw pointer to it. Members are destroyed in
    // reverse order, so the prefetcher outlives both the graph and the context.
    std::unique_ptr<Prefetcher> mPrefetcher = std::make_unique<Prefetcher>();
    InterfaceRef<IAudioRenderContext> mContext;
    InterfaceRef<IAudioGenerator> mRoot;
    unsigned int mMaxFrames = 1;
    unsigned int mChannels = 2;
    bool mRealtime = false;
    bool mEnded = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, std::size_t inSize)
{
    // A static local is initialized on the first call only, so the library starts up once per
    // process and not once per input.
    static const bool initialized = []
    {
        VL::Initialize();
        return true;
    }();
    (void)initialized;
    FuzzInput input(inData, inSize);
    try
    {
        // Lives inside the try block, so after a throw its destructor ends construction before the
        // handler runs. Exceptions of other types escape and count as a crash.
        Builder builder(input);
        if (builder.Build())
        {
            builder.Render();
        }
    }
    catch (const Qel::Exception&)
    {
        // A contract the graph reports (a broken one throws when no host
        // hook is installed) or a missing interface: refused, not a fault.
    }
    return 0;
}
