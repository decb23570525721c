// Host objects that fail inside Render: a source that throws from ReadAudio
// or hands back fewer frames than asked, a filter that throws. The exception
// leaves Render with every scratch buffer unlocked (a buffer left locked
// would report its contract, which throws here, at the next Render) and the
// next Render gives what a graph that never failed gives. Frames a source did
// not deliver are silence, in a block of the length asked for.
//
// The graph: a group over a stereo clip track (a clip of a whole stereo
// stream and of channel 1 of another, picked through a scratch buffer, in a
// realtime item; the filter and a fader on the track) and a master over an
// inlet of it.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "Support/KeyframedParameter.h"
#include "Support/LinearTimeTransform.h"
#include "Support/SignalGenerator.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::SignalGenerator;
using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

const FrameRate kRate(48000.0);
// Serves as both the context's maximum and the length of each block rendered. Eight blocks cover
// frames 0 to 2047, well inside the clip item's 480000.
constexpr unsigned int kMaxFrames = 256;

// The first three values drive the faulty graph. kZeroTail is armed only on the clean graph, to
// produce the output that kShort has to end up as.
enum class Fault
{
    kNone,
    kThrow,
    kShort,    // shortens the block to its first half and fills that
    kZeroTail, // what a sound source gives instead: the second half silent
};

// A stereo ramp that fails once, at the read after Arm.
class FaultySource : public Detail::RefCountedObject<FaultySource, IAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x5E0B7C21, 0x93D4, 0x4A6F, {0x8B, 0x12, 0x3C, 0x5D, 0x7E, 0x90, 0xA1, 0xB2}};

    static InterfaceRef<FaultySource> Make() { return InterfaceRef<FaultySource>(new FaultySource()); }
    // Holds one pending fault: arming again before the next read replaces it, and arming kNone
    // leaves the source healthy.
    void Arm(Fault inFault) { mFault.store(inFault); }

    FrameRate GetSampleRate() override { return kRate; }
    AudioChannelType GetChannelType() override { return kAudioChannelType_Stereo; }
    TickTime GetDuration() override { return kTime_Max; }
    // Each sample depends only on its channel and absolute frame, never on earlier reads. A source
    // that has failed therefore gives the same samples afterwards as one that has not: a read
    // starting at frame 768 puts ramp frame 768 + i at index i.
    InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime& inStart, bool) override
    {
        // Takes the fault and clears it in one step, before the throw below, so exactly one read
        // fails and the following one is normal.
        const Fault fault = mFault.exchange(Fault::kNone);
        if (fault == Fault::kThrow)
        {
            throw std::runtime_error("read failed");
        }
        // Taken before the block may be shortened, while the count is still the one asked for: 256
        // frames give 128.
        const unsigned int half = ioBuffer.GetNumFrames() / 2;
        if (fault == Fault::kShort)
        {
            // The fill loop reads the count again, so it stops at the shortened length. From a
            // block of 256, frames 128 to 255 are neither written nor reported as delivered.
            ioBuffer.SetNumFrames(half);
        }
        const long long first = inStart.ToFrame64(kRate);
        for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
        {
            for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
            {
                // With kZeroTail the block keeps its full length: of 256 frames, 0 to 127 carry
                // the ramp and 128 to 255 are zero.
                ioBuffer.GetChannel(c)[i] =
                    fault == Fault::kZeroTail && i >= half
                        ? 0.0f
                        : SignalGenerator::SampleAt(SignalGenerator::Signal::Ramp, c, first + i);
            }
        }
        ioBuffer.ClearSilent();
        return {};
    }

private:
    FaultySource() = default;
    std::atomic<Fault> mFault{Fault::kNone};
};

// Halves the signal; throws once, at the block after Arm.
class FaultyFilter : public Detail::RefCountedObject<FaultyFilter, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0x6F1C8D32, 0xA4E5, 0x4B70, {0x9C, 0x23, 0x4D, 0x6E, 0x8F, 0xA1, 0xB2, 0xC3}};

    static InterfaceRef<FaultyFilter> Make() { return InterfaceRef<FaultyFilter>(new FaultyFilter()); }
    void Arm() { mArmed.store(true); }

    void SetParameter(unsigned int, float) override {}
    float GetParameter(unsigned int) override { return 0.0f; }
    Ferro::ParamQueryResult QueryParameter(unsigned int) override { return {}; }
    // Hands back this same object, so a renderer that asks for a clone still runs the instance the
    // test arms through Graph::mFilter.
    InterfaceRef<IAudioFilter> Clone() override { return InterfaceRef<IAudioFilter>(this); }
    bool IsStateful() override { return false; }
    void Initialize(unsigned int, FrameRate) override {}
    void Process(AudioBuffer& ioBuffer) override
    {
        // Disarms before throwing, so the next block is processed normally. The throw comes before
        // the gain, leaving the samples untouched by this filter.
        if (mArmed.exchange(false))
        {
            throw std::runtime_error("filter failed");
        }
        ioBuffer *= 0.5f;
    }
    void Terminate() override {}

private:
    FaultyFilter() = default;
    std::atomic<bool> mArmed{false};
};

// Keeps handles on the sources and the filter beside the root, so a test can arm a fault between
// two renders of a finished graph.
struct Graph
{
    // Declared before the context, which is given a raw pointer to it. Members are destroyed in
    // reverse order, so the prefetcher outlives this struct's reference to the context.
    std::unique_ptr<Prefetcher> mPrefetcher = std::make_unique<Prefetcher>();
    InterfaceRef<IAudioRenderContext> mContext;
    InterfaceRef<FaultySource> mWhole = FaultySource::Make();
    InterfaceRef<FaultySource> mPicked = FaultySource::Make();
    InterfaceRef<FaultyFilter> mFilter = FaultyFilter::Make();
    InterfaceRef<IAudioGenerator> mRoot;
};

// ASSERT_EQ compiles only in a function returning void, and Build returns a graph, so the check
// lives in this helper.
void Made(int inResult)
{
    ASSERT_EQ(inResult, kResultSuccess);
}

ParamRef Constant(float inValue)
{
    return ParamRef(KeyframedParameter::Make(inValue));
}

// Creates inputs before the renderers that use them, from the sources outwards to the group. Each
// call makes its own sources and filter, so a fault armed in one graph cannot reach another.
std::unique_ptr<Graph> Build(bool inRealtime)
{
    auto graph = std::make_unique<Graph>();
    Made(VorelFactory::CreateAudioRenderContext(
        kMaxFrames, inRealtime, false, kTime_Zero, kTime_Zero, 64, kTime_Zero, graph->mPrefetcher.get(),
        Qel::ImmutableString("faults"), false, false, false, false, &graph->mContext));
    const InterfaceRef<IAudioRenderContext>& context = graph->mContext;
    // Opens all three levels at once, then closes one after each stage: stream renderers are made
    // in the innermost, the clip in the next, the realtime item in the outermost, and the tracks
    // after all are closed.
    context->BeginLevel();
    context->BeginLevel();
    context->BeginLevel();
    InterfaceRef<IAudioGenerator> whole;
    Made(VorelFactory::CreateAudioStreamRenderer(
        context, kRate, InterfaceRef<IAudioSource>(graph->mWhole.Get()), -1, 0.0, {}, &whole));
    InterfaceRef<IAudioGenerator> picked;
    Made(VorelFactory::CreateAudioStreamRenderer(
        context, kRate, InterfaceRef<IAudioSource>(graph->mPicked.Get()), 1, 0.0, {}, &picked));
    context->EndLevel();
    AudioClipChannelMap both;
    both[0] = 0;
    both[1] = 1;
    // The picked stream has a single channel, so only clip channel 0 is mapped from it. Clip
    // channel 1 comes from the whole stream alone.
    AudioClipChannelMap first;
    first[0] = 0;
    AudioClipInputMap inputs;
    inputs[whole] = both;
    inputs[picked] = first;
    InterfaceRef<IAudioGenerator> clip;
    Made(VorelFactory::CreateAudioClipRenderer(context, kRate, inputs, kAudioChannelType_Stereo, kTime_Zero,
                                               1.0f, 1.0, &clip));
    context->EndLevel();
    InterfaceRef<IAudioGenerator> item;
    Made(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
        context, kRate, clip, {}, 1.0, kRate, Test::LinearTimeTransform::MakeIdentity(), kTime_Zero, &item));
    InterfaceRef<IAudioTrackRenderableItem> placed(item);
    // Runs from frame 0 to 480000 with its origin at zero, so timeline and clip frames coincide.
    placed->SetPlacement(kTime_Zero, TickTime(480000, kRate), kTime_Zero, kRate);
    context->EndLevel();

    InterfaceRef<IAudioProcessor> filter;
    Made(VorelFactory::CreateAudioFilterRenderer(context, kRate,
                                                 InterfaceRef<IAudioFilter>(graph->mFilter.Get()),
                                                 {ParamRef(KeyframedParameter::MakeSwitch(false))}, &filter));
    InterfaceRef<IAudioProcessor> fader;
    Made(VorelFactory::CreateAudioFaderRenderer(
        context, kRate, {Constant(0.75f), ParamRef(KeyframedParameter::MakeSwitch(false))}, &fader));
    InterfaceRef<IAudioPanProcessor> pan;
    Made(VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_StereoToStereo,
                                                       {Constant(0.25f)}, &pan));
    // Serves as an identity, not as a parameter: the clip track and the master's inlet are given
    // the same object, which is how the inlet finds the track's output.
    const InterfaceRef<QelUnknown> trackOwner = KeyframedParameter::Make(0.0f)->AsUnknown();
    InterfaceRef<IAudioGenerator> track;
    // The three items meet without a gap: silence from -48000 to 0, the clip to 480000, silence to
    // 528000.
    Made(VorelFactory::CreateAudioClipTrackRenderer(
        context, kRate,
        {CreateSilentAudioTrackRenderableItem(TickTime(-48000, kRate), kTime_Zero, kRate), placed,
         CreateSilentAudioTrackRenderableItem(TickTime(480000, kRate), TickTime(528000, kRate), kRate)},
        trackOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {filter, fader}, pan,
        kAudioChannelType_Stereo, &track));
    InterfaceRef<IAudioGenerator> inlet;
    Made(VorelFactory::CreateAudioTrackInletRenderer(context, kRate, {trackOwner}, kAudioChannelType_Stereo,
                                                     &inlet));
    InterfaceRef<IAudioPanProcessor> passThrough;
    Made(VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_NoneStereo, {},
                                                       &passThrough));
    InterfaceRef<IAudioGenerator> master;
    Made(VorelFactory::CreateAudioMixTrackRenderer(
        context, kRate, inlet, KeyframedParameter::Make(0.0f)->AsUnknown(),
        ObjectPtr<AtomicValue>(new AtomicValue(0)), {}, passThrough, kAudioChannelType_Stereo, &master));
    // Value-initialised, so its delay is zero. The group's lists run parallel: entry 0 is for the
    // track, entry 1 for the master.
    DelayDependency none{};
    Made(VorelFactory::CreateAudioTrackGroupRenderer(
        context, kRate, {track, master}, {{none}, {none}}, {kTime_Zero, kTime_Zero}, kAudioChannelType_Stereo,
        KeyframedParameter::Make(0.0f)->AsUnknown(), &graph->mRoot));
    // Construction is closed once the last renderer exists, and the root is prerolled before
    // anyone renders it.
    context->EndConstruction();
    graph->mRoot->Preroll();
    return graph;
}

class RenderFaultTest : public ::testing::Test
{
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { Shutdown(); }
};

// Renders a clean and a faulty graph in step and compares them sample by sample, for five faults
// in both offline and realtime contexts.
TEST_F(RenderFaultTest, AFailingSourceOrFilterLeavesNothingLockedAndTheNextRenderWorks)
{
    struct Case
    {
        const char* mLabel;
        Fault mWhole;
        Fault mPicked;
        bool mFilter;
    };
    const Case cases[] = {
        {"whole source throws", Fault::kThrow, Fault::kNone, false},
        {"picked source throws", Fault::kNone, Fault::kThrow, false},
        {"filter throws", Fault::kNone, Fault::kNone, true},
        {"whole source short", Fault::kShort, Fault::kNone, false},
        {"picked source short", Fault::kNone, Fault::kShort, false},
    };
    // Blocks 0 to 2 show that the graphs agree beforehand, block 3, starting at frame 768, takes
    // the fault, and blocks 4 to 7 show the recovery.
    constexpr int kFaultBlock = 3;
    constexpr int kBlocks = 8;
    for (const bool realtime : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.mLabel << (realtime ? ", realtime" : ", offline"));
            // Both graphs are rebuilt for each case, so nothing left by one fault can affect the
            // next.
            std::unique_ptr<Graph> clean = Build(realtime);
            std::unique_ptr<Graph> faulty = Build(realtime);
            AudioBuffer expected;
            expected.Init(2, kMaxFrames);
            AudioBuffer block;
            block.Init(2, kMaxFrames);
            for (int b = 0; b < kBlocks; ++b)
            {
                const TickTime time(static_cast<long long>(b) * kMaxFrames, kRate);
                // A short read is not an error: Render must succeed, and its block is compared
                // like any other.
                const bool throws = c.mWhole == Fault::kThrow || c.mPicked == Fault::kThrow || c.mFilter;
                if (b == kFaultBlock)
                {
                    // The graph that never fails reads silence where the
                    // faulty source delivers nothing.
                    clean->mWhole->Arm(c.mWhole == Fault::kShort ? Fault::kZeroTail : Fault::kNone);
                    clean->mPicked->Arm(c.mPicked == Fault::kShort ? Fault::kZeroTail : Fault::kNone);
                    faulty->mWhole->Arm(c.mWhole);
                    faulty->mPicked->Arm(c.mPicked);
                    if (c.mFilter)
                    {
                        faulty->mFilter->Arm();
                    }
                }
                // Restores both lengths on every pass, whatever the previous Render, possibly cut
                // off by an exception, left behind.
                expected.SetNumFrames(kMaxFrames);
                block.SetNumFrames(kMaxFrames);
                clean->mRoot->Render(time, expected, false);
                if (b == kFaultBlock && throws)
                {
                    EXPECT_THROW(faulty->mRoot->Render(time, block, false), std::runtime_error);
                    // A block abandoned by an exception has no defined content to compare. The
                    // proof of recovery is block 4, rendered by the same graph.
                    continue;
                }
                ASSERT_NO_THROW(faulty->mRoot->Render(time, block, false)) << "block " << b;
                // Checked before the samples are read: a source that delivered 128 frames must
                // still yield a block of 256.
                ASSERT_EQ(block.GetNumFrames(), kMaxFrames);
                for (unsigned int ch = 0; ch < 2; ++ch)
                {
                    for (unsigned int i = 0; i < kMaxFrames; ++i)
                    {
                        // Exact equality is intended, with no tolerance: both graphs do the same
                        // arithmetic on the same samples.
                        ASSERT_EQ(block.GetChannel(ch)[i], expected.GetChannel(ch)[i])
                            << "block " << b << " channel " << ch << " frame " << i;
                    }
                }
            }
            // Guards against two silent graphs agreeing. It looks at the clean graph's last block,
            // where index 1 is timeline frame 7 * 256 + 1 = 1793.
            EXPECT_NE(expected.GetChannel(0)[1], 0.0f);
        }
    }
}

} // namespace
} // namespace VL
