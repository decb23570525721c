/*
 * Checks a clip renderer that pulls a block from each of its input generators, copies chosen input
 * channels to chosen output channels, then applies a gain. Inputs sit in a map ordered by
 * reference, and that order decides which input wins a channel and whose sample rate scales the
 * time offset. The tests build a clip with MakeClip, render into a block filled with a marker
 * value, and compare it with what the signal generators say they produced. That tells written,
 * zeroed and untouched channels apart. The silent flag, the shared scratch buffer and the
 * prefetcher's pending flag are followed through each path as well.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Source/AudioClipRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using VL::Test::SignalGenerator;
using Signal = SignalGenerator::Signal;

const FrameRate kRate(48000.0);
// Stands for a sample the renderer never wrote, so it must differ from zero, which means a channel
// was cleared.
constexpr float kMarker = -7.0f;
// Not zero, so that the time given to Render matters when the output is compared with SampleAt.
constexpr long long kStartFrame = 1000;
constexpr unsigned int kFrames = 64;

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// Each pair is output channel first, input channel second: {0, 1} puts the input's channel 1 into
// the clip's channel 0. An output channel is the map's key, so one input can name it only once.
AudioClipChannelMap Pairs(std::initializer_list<std::pair<const uint64_t, uint64_t>> inPairs)
{
    return AudioClipChannelMap(inPairs);
}

// The default scale of 1.0 does not mean unscaled: it makes the renderer derive the scale from the
// last input's sample rate, which comes to 1 when that rate is kRate. A failed creation is
// recorded as a test failure and the reference comes back as the factory left it, so some callers
// assert on it before use.
InterfaceRef<IAudioGenerator> MakeClip(const VL::Test::TestRenderContext& inContext,
                                       const AudioClipInputMap& inInputs, AudioChannelType inChannelType,
                                       float inGain = 1.0f, const TickTime& inTimeOffset = kTime_Zero,
                                       double inOffsetScale = 1.0)
{
    InterfaceRef<IAudioGenerator> clip;
    EXPECT_EQ(VorelFactory::CreateAudioClipRenderer(inContext.Get(), kRate, inInputs, inChannelType,
                                                    inTimeOffset, inGain, inOffsetScale, &clip),
              kResultSuccess);
    return clip;
}

// A block whose every sample holds kMarker and that is not flagged silent.
void InitMarked(AudioBuffer& outBlock, unsigned int inChannels, unsigned int inFrames = kFrames)
{
    outBlock.Init(inChannels, inFrames);
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            outBlock.GetChannel(c)[i] = kMarker;
        }
    }
    // Tests that need a block flagged beforehand set the flag again after this call.
    outBlock.ClearSilent();
}

// What one output channel should hold after a render at kStartFrame.
struct Expected
{
    // Marker is a channel left untouched, Zero one that was cleared, and Input a copy of an
    // input's channel. The two fields below are read only for Input.
    enum class Kind
    {
        Marker,
        Zero,
        Input
    } mKind;
    int mInput = 0;            // index in the case's input list
    unsigned int mChannel = 0; // channel of that input's signal
};

constexpr Expected kKeeps{Expected::Kind::Marker};
constexpr Expected kZeroed{Expected::Kind::Zero};
constexpr Expected From(int inInput, unsigned int inChannel)
{
    return Expected{Expected::Kind::Input, inInput, inChannel};
}

struct InputSetup
{
    AudioChannelType mLayout;
    Signal mSignal;
    // Output channel to channel of this input; an empty map means the input is rendered but copied
    // nowhere.
    AudioClipChannelMap mMap;
};

// Compares exactly, with no tolerance, so it suits only renders at gain 1 from kStartFrame. Input
// numbers index inInputs as the test listed them and not in the order of the clip's map. A failing
// ASSERT leaves just this helper, and the calling test goes on.
void ExpectChannels(const AudioBuffer& inBlock, const std::vector<InterfaceRef<SignalGenerator>>& inInputs,
                    const std::vector<Expected>& inExpected)
{
    ASSERT_EQ(inBlock.GetNumChannels(), inExpected.size());
    for (unsigned int c = 0; c < inExpected.size(); ++c)
    {
        for (unsigned int i = 0; i < inBlock.GetNumFrames(); ++i)
        {
            const Expected& expected = inExpected[c];
            float value = kMarker;
            if (expected.mKind == Expected::Kind::Zero)
            {
                value = 0.0f;
            }
            else if (expected.mKind == Expected::Kind::Input)
            {
                value = inInputs[expected.mInput]->SampleAt(expected.mChannel, kStartFrame + i);
            }
            ASSERT_EQ(inBlock.GetChannel(c)[i], value) << "channel " << c << " frame " << i;
        }
    }
}

TEST(AudioClipRendererTest, ChannelMapsCopyInputChannelsIntoTheClip)
{
    struct Case
    {
        const char* mName;
        std::vector<InputSetup> mInputs;
        unsigned int mBlockChannels;
        std::vector<Expected> mExpected;
        bool mSilent;
    };
    // The block is zeroed first unless it has exactly as many channels as the clip has inputs. Two
    // inputs over two channels skip the zeroing, so a channel no input names keeps the marker. One
    // stereo input over two or three channels does not match, so unnamed channels there read zero.
    const Case cases[] = {
        {"two mono inputs side by side, block not zeroed",
         {{kAudioChannelType_Mono, Signal::Ramp, Pairs({{0, 0}})},
          {kAudioChannelType_Mono, Signal::Constant, Pairs({{1, 0}})}},
         2,
         {From(0, 0), From(1, 0)},
         false},
        {"one input per channel: an unnamed channel keeps what it held",
         {{kAudioChannelType_Mono, Signal::Ramp, Pairs({{0, 0}})},
          {kAudioChannelType_Mono, Signal::Constant, Pairs({})}},
         2,
         {From(0, 0), kKeeps},
         false},
        {"one stereo input swapped, block zeroed first",
         {{kAudioChannelType_Stereo, Signal::Ramp, Pairs({{0, 1}, {1, 0}})}},
         2,
         {From(0, 1), From(0, 0)},
         false},
        {"one stereo input into three channels",
         {{kAudioChannelType_Stereo, Signal::Ramp, Pairs({{2, 1}})}},
         3,
         {kZeroed, kZeroed, From(0, 1)},
         false},
        {"a mono input read from a scratch as wide as the widest input",
         {{kAudioChannelType_Mono, Signal::Ramp, Pairs({{0, 0}})},
          {kAudioChannelType_51, Signal::Constant, Pairs({{1, 5}})}},
         2,
         {From(0, 0), From(1, 5)},
         false},
        {"a silent input zeroes its channels and keeps the block silent",
         {{kAudioChannelType_Stereo, Signal::Silence, Pairs({{0, 0}, {1, 1}})}},
         2,
         {kZeroed, kZeroed},
         true},
        {"only inputs that are not silent clear the flag",
         {{kAudioChannelType_Mono, Signal::Silence, Pairs({{0, 0}})},
          {kAudioChannelType_Mono, Signal::Ramp, Pairs({{1, 0}})}},
         2,
         {kZeroed, From(1, 0)},
         false},
        {"no inputs", {}, 2, {kZeroed, kZeroed}, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        VL::Test::TestRenderContext context;
        // Keeps the generators in the order of the case's list, which From counts by; the map
        // below orders them by reference instead.
        std::vector<InterfaceRef<SignalGenerator>> generators;
        AudioClipInputMap inputs;
        for (const InputSetup& setup : test.mInputs)
        {
            generators.push_back(SignalGenerator::Make(setup.mLayout, kRate, setup.mSignal));
            inputs.emplace(InterfaceRef<IAudioGenerator>(generators.back().Get()), setup.mMap);
        }
        InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo);
        ASSERT_TRUE(clip);

        AudioBuffer block;
        InitMarked(block, test.mBlockChannels);
        clip->Render(TickTime(kStartFrame, kRate), block, false);
        ExpectChannels(block, generators, test.mExpected);
        // The block starts unflagged, so it can end silent only where it was zeroed first and no
        // audible input followed.
        EXPECT_EQ(block.IsSilent(), test.mSilent);
        for (const auto& generator : generators)
        {
            ASSERT_EQ(generator->GetRenderCalls().size(), 1u);
            // Inputs are all rendered at the width of the widest one: beside a 5.1 input, the mono
            // input is handed 6 channels too.
            EXPECT_EQ(generator->GetRenderCalls()[0].mNumChannels,
                      InterfaceRef<AudioClipRenderer>(clip)->GetMaxInputChannels());
            EXPECT_EQ(generator->GetRenderCalls()[0].mNumFrames, kFrames);
        }
    }
}

// One input over a block of its width renders straight into the block; that
// path must keep the silent flag and the scratch buffer as the copy through
// the scratch does. Each path has a twin that goes through the scratch.
struct OneInputPath
{
    const char* mName;
    AudioChannelType mInputLayout;
    AudioClipChannelMap mMap;
    unsigned int mBlockChannels;
    std::vector<Expected> mAudio; // the channels when the input is not silent
};

// Paths come in twos, the in-place one at an even index and its twin right after it, and the view
// test below steps through them on that footing. A twin is forced through the scratch by an input
// wider than the block, or by a map that swaps the channels.
std::vector<OneInputPath> OneInputPaths()
{
    return {
        {"mono in place", kAudioChannelType_Mono, Pairs({{0, 0}}), 1, {From(0, 0)}},
        {"mono through the scratch", kAudioChannelType_Stereo, Pairs({{0, 1}}), 1, {From(0, 1)}},
        {"stereo in place", kAudioChannelType_Stereo, Pairs({{0, 0}, {1, 1}}), 2, {From(0, 0), From(0, 1)}},
        {"stereo through the scratch",
         kAudioChannelType_Stereo,
         Pairs({{0, 1}, {1, 0}}),
         2,
         {From(0, 1), From(0, 0)}},
    };
}

TEST(AudioClipRendererTest, OneInputKeepsTheSilentFlagRulesOnEveryPath)
{
    // A block of one channel per input is not zeroed first: a silent input
    // zeroes its channel and leaves the flag as it was. A wider block is
    // zeroed first, so it ends flagged exactly when the input was silent.
    for (const OneInputPath& path : OneInputPaths())
    {
        // All four pairings of silent or audible input with a flagged or unflagged block are run
        // on each path.
        for (const bool silentInput : {false, true})
        {
            for (const bool flaggedBefore : {false, true})
            {
                SCOPED_TRACE(testing::Message() << path.mName << (silentInput ? ", silent input" : ", audio")
                                                << (flaggedBefore ? ", block flagged before" : ""));
                VL::Test::TestRenderContext context;
                const auto input = SignalGenerator::Make(path.mInputLayout, kRate,
                                                         silentInput ? Signal::Silence : Signal::Ramp);
                AudioClipInputMap inputs;
                inputs.emplace(InterfaceRef<IAudioGenerator>(input.Get()), path.mMap);
                // A gain other than 1 makes the scaling step run too, after both the in-place
                // render and the copy.
                InterfaceRef<IAudioGenerator> clip =
                    MakeClip(context, inputs, kAudioChannelType_Stereo, 0.5f);
                AudioBuffer block;
                InitMarked(block, path.mBlockChannels);
                if (flaggedBefore)
                {
                    block.SetSilent();
                }
                clip->Render(TickTime(kStartFrame, kRate), block, false);

                // With a single input, only a block of one channel matches the input count and
                // skips the zeroing.
                const bool zeroedFirst = path.mBlockChannels != 1;
                // A silent stereo input over an unflagged block ends flagged, because the block
                // was zeroed first. A silent mono input over an unflagged block does not: its
                // zeros are written but the flag stays off. Audio ends unflagged on each path.
                EXPECT_EQ(block.IsSilent(), silentInput && (zeroedFirst || flaggedBefore));
                for (unsigned int c = 0; c < path.mBlockChannels; ++c)
                {
                    for (unsigned int i = 0; i < kFrames; ++i)
                    {
                        const Expected& from = path.mAudio[c];
                        // Done with the same float multiplication by the clip's gain, so the two
                        // sides can be compared exactly.
                        const float expected =
                            silentInput ? 0.0f : input->SampleAt(from.mChannel, kStartFrame + i) * 0.5f;
                        ASSERT_EQ(block.GetChannel(c)[i], expected) << "channel " << c << " frame " << i;
                    }
                }
            }
        }
    }
}

TEST(AudioClipRendererTest, IntoAViewTheInPlacePathLeavesTheParentsFlagAsItsTwinDoes)
{
    // Clip tracks render their items into views, whose flag is the parent's.
    // Each in-place path must leave the parent flagged as its twin through
    // the scratch does.
    const std::vector<OneInputPath> paths = OneInputPaths();
    // Takes one pair per step; the bound makes sure that the twin at twin + 1 exists.
    for (std::size_t twin = 0; twin + 1 < paths.size(); twin += 2)
    {
        for (const bool silentInput : {false, true})
        {
            for (const bool flaggedBefore : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << paths[twin].mName << (silentInput ? ", silent input" : ", audio")
                             << (flaggedBefore ? ", parent flagged before" : ""));
                // Entry 0 is the parent's flag after the in-place path, entry 1 after its twin.
                bool flags[2] = {};
                for (std::size_t k = 0; k < 2; ++k)
                {
                    const OneInputPath& path = paths[twin + k];
                    VL::Test::TestRenderContext context;
                    const auto input = SignalGenerator::Make(path.mInputLayout, kRate,
                                                             silentInput ? Signal::Silence : Signal::Ramp);
                    AudioClipInputMap inputs;
                    inputs.emplace(InterfaceRef<IAudioGenerator>(input.Get()), path.mMap);
                    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo);
                    AudioBuffer parent;
                    InitMarked(parent, path.mBlockChannels);
                    if (flaggedBefore)
                    {
                        parent.SetSilent();
                    }
                    AudioSubBuffer view;
                    view.Init(path.mBlockChannels);
                    view.Assign(parent, 0);
                    // The clip sees only the view, yet whatever it does to the silent flag lands
                    // on the parent, which is what is read next.
                    clip->Render(TickTime(kStartFrame, kRate), view, false);
                    flags[k] = parent.IsSilent();
                }
                EXPECT_EQ(flags[0], flags[1]);
                // Stricter than for a block of its own. A silent stereo input zeroes the view
                // first, but that does not flag an unflagged parent: zeros in a view say nothing
                // of the rest of the parent. The flag only survives where it was set before and
                // nothing audible was written.
                EXPECT_EQ(flags[0], silentInput && flaggedBefore);
            }
        }
    }
}

TEST(AudioClipRendererTest, ASecondUserOfTheScratchAtTheSameNestingPlaceIsReportedOnEveryPath)
{
    // A clip nested in a clip at the same place of the graph would share its
    // scratch buffer with it: the inner one's take is a double use.
    for (const OneInputPath& path : OneInputPaths())
    {
        SCOPED_TRACE(path.mName);
        VL::Test::ContractCapture capture;
        VL::Test::TestRenderContext context;
        const auto source = SignalGenerator::Make(path.mInputLayout, kRate, Signal::Ramp);
        AudioClipInputMap innerInputs;
        innerInputs.emplace(InterfaceRef<IAudioGenerator>(source.Get()), path.mMap);
        const AudioChannelType layout = path.mInputLayout;
        // Neither clip is created inside a level of its own here, so both get the same nesting
        // place and with it the same scratch.
        InterfaceRef<IAudioGenerator> inner = MakeClip(context, innerInputs, layout);
        AudioClipInputMap outerInputs;
        outerInputs.emplace(inner, path.mMap);
        InterfaceRef<IAudioGenerator> outer = MakeClip(context, outerInputs, layout);
        AudioBuffer block;
        InitMarked(block, path.mBlockChannels);
        outer->Render(TickTime(kStartFrame, kRate), block, false);
        // Expected for the in-place paths as well: they take the scratch even though they render
        // straight into the block, so bad nesting shows up whatever the channel map is.
        EXPECT_TRUE(capture.Has("!mLocked", "Src/AudioRender/StackAudioBuffer", 58));

        // Each on its own nesting place takes its own scratch: nothing to report.
        capture.Clear();
        // A fresh context, so that the clips created above have no part in this half.
        VL::Test::TestRenderContext apart;
        InterfaceRef<IAudioGenerator> below = MakeClip(apart, innerInputs, layout);
        AudioClipInputMap aboveInputs;
        aboveInputs.emplace(below, path.mMap);
        // The level is open only while the outer clip is created and closed again before Render,
        // so a clip's place is settled at creation.
        apart.Get()->BeginLevel();
        InterfaceRef<IAudioGenerator> above = MakeClip(apart, aboveInputs, layout);
        apart.Get()->EndLevel();
        above->Render(TickTime(kStartFrame, kRate), block, false);
        EXPECT_EQ(capture.GetCount(), 0u);
    }
}

TEST(AudioClipRendererTest, TheLastInputInMapOrderWinsAnOutputChannel)
{
    VL::Test::TestRenderContext context;
    auto ramp = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Ramp);
    auto constant = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Constant);
    AudioClipInputMap inputs;
    inputs.emplace(InterfaceRef<IAudioGenerator>(ramp.Get()), Pairs({{0, 1}}));
    // Both inputs claim output channel 0, and only this one claims channel 1.
    inputs.emplace(InterfaceRef<IAudioGenerator>(constant.Get()), Pairs({{0, 0}, {1, 1}}));
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo);
    AudioBuffer block;
    InitMarked(block, 2);
    clip->Render(TickTime(kStartFrame, kRate), block, false);

    // Map order is the order of the references, not of insertion.
    const bool rampLast = inputs.begin()->first.Get() == constant.Get();
    // Index 0 is the ramp and 1 the constant, whichever of them comes first in the map.
    const std::vector<InterfaceRef<SignalGenerator>> generators{ramp, constant};
    // Channel 0 depends on how the two objects happen to lie in memory, so the expected winner is
    // worked out at run time. The later input simply overwrites the earlier one's samples; nothing
    // is summed.
    ExpectChannels(block, generators, {rampLast ? From(0, 1) : From(1, 0), From(1, 1)});
    // Each input rendered once, the first in map order first.
    EXPECT_EQ(ramp->GetRenderCount(), 1);
    EXPECT_EQ(constant->GetRenderCount(), 1);
}

TEST(AudioClipRendererTest, GainIsAppliedUnlessOneOrSilent)
{
    // 1 leaves the samples as they are, 0.5 scales them down, and -2 shows that a gain may be
    // negative and above 1 in size.
    for (float gain : {1.0f, 0.5f, -2.0f})
    {
        SCOPED_TRACE(gain);
        VL::Test::TestRenderContext context;
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Ramp);
        AudioClipInputMap inputs;
        inputs.emplace(InterfaceRef<IAudioGenerator>(input.Get()), Pairs({{0, 0}, {1, 1}}));
        InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo, gain);
        AudioBuffer block;
        InitMarked(block, 2);
        clip->Render(TickTime(kStartFrame, kRate), block, false);
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < kFrames; ++i)
            {
                ASSERT_EQ(block.GetChannel(c)[i], input->SampleAt(c, kStartFrame + i) * gain);
            }
        }

        // A silent block is left silent, not scaled.
        AudioClipInputMap none;
        InterfaceRef<IAudioGenerator> empty = MakeClip(context, none, kAudioChannelType_Stereo, gain);
        // With no inputs the width does not drop to 0 but stays at 1.
        EXPECT_EQ(InterfaceRef<AudioClipRenderer>(empty)->GetMaxInputChannels(), 1u);
        // Marks the block again, so that the zeros found below must come from the empty clip's
        // render.
        InitMarked(block, 2);
        empty->Render(kTime_Zero, block, false);
        EXPECT_TRUE(block.IsSilent());
        EXPECT_EQ(block.GetChannel(1)[kFrames - 1], 0.0f);
    }
}

// The renderer never reverses: each input delivers its block reversed.
TEST(AudioClipRendererTest, PassesTheReverseFlagThrough)
{
    VL::Test::TestRenderContext context;
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Ramp);
    AudioClipInputMap inputs;
    // Swapped channels send the reversed block through the scratch, so the copy is covered too and
    // must not turn it round a second time.
    inputs.emplace(InterfaceRef<IAudioGenerator>(input.Get()), Pairs({{0, 1}, {1, 0}}));
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo);
    AudioBuffer block;
    InitMarked(block, 2);
    clip->Render(TickTime(kStartFrame, kRate), block, true);
    ASSERT_EQ(input->GetRenderCalls().size(), 1u);
    EXPECT_TRUE(input->GetRenderCalls()[0].mReverse);
    // Frame 0 holds the last frame of the span, 1000 + 64 - 1 = 1063, from input channel 1; the
    // block's last frame holds frame 1000.
    EXPECT_EQ(block.GetChannel(0)[0], input->SampleAt(1, kStartFrame + kFrames - 1));
    EXPECT_EQ(block.GetChannel(1)[kFrames - 1], input->SampleAt(0, kStartFrame));
}

TEST(AudioClipRendererTest, TheTimeOffsetIsScaledOnceAtCreation)
{
    struct Case
    {
        const char* mName;
        double mOffsetScale;
        double mLastInputRate;
        TickTime mExpectedOffset;
    };
    // A scale of 1.0 is replaced by the last input's rate over the clip's rate: 96000 / 48000 = 2,
    // so an offset of 1 s becomes 2 s. A scale other than 1.0 is taken as given and the rates are
    // not looked at, so 0.5 gives 0.5 s with either rate.
    const Case cases[] = {
        {"1.0 derives the scale from the last input's rate", 1.0, 96000.0, Seconds(2.0)},
        {"1.0 with equal rates keeps the offset", 1.0, 48000.0, Seconds(1.0)},
        {"a scale given by the host, equal rates", 0.5, 48000.0, Seconds(0.5)},
        {"a scale given by the host wins over the rates", 0.5, 96000.0, Seconds(0.5)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        VL::Test::TestRenderContext context;
        // Only the last input in map order counts, not the other's rate.
        auto first = SignalGenerator::Make(kAudioChannelType_Mono, FrameRate(12345.0));
        std::vector<InterfaceRef<SignalGenerator>> candidates;
        // The map sorts by reference, so the second input must lie at a higher address than the
        // first to be the last one. New generators are made until one does. The rejected ones stay
        // in the vector, since a freed address could simply be handed out again, and the count is
        // capped so the loop must end.
        do
        {
            candidates.push_back(
                SignalGenerator::Make(kAudioChannelType_Mono, FrameRate(test.mLastInputRate)));
        } while (!(first.Get() < candidates.back().Get()) && candidates.size() < 1000);
        // The loop may also have ended at the cap, in which case the case below would prove
        // nothing.
        ASSERT_TRUE(first.Get() < candidates.back().Get());
        const InterfaceRef<SignalGenerator> second = candidates.back();
        AudioClipInputMap inputs;
        inputs.emplace(InterfaceRef<IAudioGenerator>(first.Get()), Pairs({{0, 0}}));
        inputs.emplace(InterfaceRef<IAudioGenerator>(second.Get()), Pairs({{1, 0}}));

        InterfaceRef<IAudioGenerator> clip =
            MakeClip(context, inputs, kAudioChannelType_Stereo, 1.0f, Seconds(1.0), test.mOffsetScale);
        EXPECT_EQ(InterfaceRef<AudioClipRenderer>(clip)->GetTimeOffset(), test.mExpectedOffset);

        AudioBuffer block;
        InitMarked(block, 2);
        clip->Render(Seconds(3.0), block, false);
        clip->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), true);
        for (const auto& input : {first, second})
        {
            ASSERT_EQ(input->GetRenderCalls().size(), 1u);
            // The offset is added to the render time as it stands and not scaled again: 3 s + 2 s
            // = 5 s in the first case.
            EXPECT_EQ(input->GetRenderCalls()[0].mTime, Seconds(3.0) + test.mExpectedOffset);
            ASSERT_EQ(input->GetPrefetchCalls().size(), 1u);
            // Both ends of the range move by the same offset, so 0 to 1 s becomes 2 to 3 s in the
            // first case.
            EXPECT_EQ(input->GetPrefetchCalls()[0].mRange,
                      TimeRange(test.mExpectedOffset, Seconds(1.0) + test.mExpectedOffset));
            EXPECT_TRUE(input->GetPrefetchCalls()[0].mSynchronous);
        }
    }
}

// Records what the prefetcher's pending flag reads while it renders.
class FlagProbe : public Detail::RefCountedObject<FlagProbe, IAudioGenerator, IAudioGeneratorPrivate>
{
public:
    static constexpr InterfaceID kIID{
        0x2E61A0C7, 0x8B14, 0x4F3D, {0xA9, 0x52, 0x6C, 0x0D, 0x37, 0xE8, 0x41, 0x9B}};

    explicit FlagProbe(const Prefetcher& inPrefetcher) : mPrefetcher(inPrefetcher) {}

    // Returns the same object, so a clone would write into the same records.
    InterfaceRef<IAudioGenerator> Clone() override { return InterfaceRef<IAudioGenerator>(this); }
    bool IsStateful() override { return false; }
    void Preroll() override {}
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override
    {
        mPrefetches.push_back({inRange, inSynchronous});
    }
    void Render(const TickTime&, AudioBuffer& ioBuffer, bool) override
    {
        // Recorded before the throw, so that a render which fails still leaves its entry.
        mFlagWhileRendering.push_back(mPrefetcher.mPrefetchPending);
        if (mThrows)
        {
            throw NullInterfaceException();
        }
        ioBuffer.Zero();
    }
    // These two come from IAudioGeneratorPrivate, through which a clip learns an input's layout
    // and rate.
    AudioChannelType GetChannelType() override { return kAudioChannelType_Mono; }
    FrameRate GetSampleRate() override { return kRate; }

    // A reference and not a copy, because the flag has to be read live in the middle of a render.
    // The prefetcher must therefore outlive the probe; the tests declare the context first.
    const Prefetcher& mPrefetcher;
    bool mThrows = false;
    std::vector<bool> mFlagWhileRendering;
    std::vector<SignalGenerator::PrefetchCall> mPrefetches;
};

TEST(AudioClipRendererTest, IssuesAPendingPrefetchOnceAndRestoresTheFlag)
{
    VL::Test::TestRenderContext context;
    Prefetcher& prefetcher = context.GetPrefetcher();
    InterfaceRef<FlagProbe> probe(new FlagProbe(prefetcher));
    AudioClipInputMap inner;
    inner.emplace(InterfaceRef<IAudioGenerator>(probe.Get()), Pairs({{0, 0}}));
    // A clip inside a clip, one level down so that each has a scratch buffer
    // of its own: the inner one must not repeat the outer's requests.
    context.Get()->BeginLevel();
    // An offset of 1 s here and 2 s on the outer clip, so the sum shows that a range passed
    // through both.
    InterfaceRef<IAudioGenerator> innerClip =
        MakeClip(context, inner, kAudioChannelType_Mono, 1.0f, Seconds(1.0), 1.0);
    context.Get()->EndLevel();
    AudioClipInputMap outer;
    outer.emplace(innerClip, Pairs({{0, 0}}));
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, outer, kAudioChannelType_Mono, 1.0f, Seconds(2.0));

    // The prefetcher holds the ranges and the flag; the test fills both in directly, and the outer
    // clip's Render is what turns them into Prefetch calls.
    prefetcher.mRanges = {TimeRange(kTime_Zero, Seconds(1.0)), TimeRange(Seconds(5.0), Seconds(6.0))};
    for (bool pending : {true, false})
    {
        SCOPED_TRACE(pending);
        // The same probe serves both passes, so its records have to be emptied in between.
        probe->mFlagWhileRendering.clear();
        probe->mPrefetches.clear();
        prefetcher.mPrefetchPending = pending;
        AudioBuffer block;
        InitMarked(block, 1);
        clip->Render(kTime_Zero, block, false);
        // Render lowers the flag while its inputs run and then puts back the value it found,
        // whether that was true or false.
        EXPECT_EQ(prefetcher.mPrefetchPending, pending);
        // The braces make a vector with one element, false: the probe was rendered once and saw
        // the flag down. With the flag still up, the inner clip would issue the ranges again.
        EXPECT_EQ(probe->mFlagWhileRendering, std::vector<bool>{false});
        if (pending)
        {
            // One call per range. A second round from the inner clip would make it 4.
            ASSERT_EQ(probe->mPrefetches.size(), 2u);
            // 0 to 1 s moved by 2 s in the outer clip and 1 s in the inner one gives 3 to 4 s; the
            // next range, 5 to 6 s, becomes 8 to 9 s in the same way.
            EXPECT_EQ(probe->mPrefetches[0].mRange, TimeRange(Seconds(3.0), Seconds(4.0)));
            EXPECT_EQ(probe->mPrefetches[1].mRange, TimeRange(Seconds(8.0), Seconds(9.0)));
            // Prefetches issued from a render do not ask the input to finish them before
            // returning.
            EXPECT_FALSE(probe->mPrefetches[0].mSynchronous);
            EXPECT_FALSE(probe->mPrefetches[1].mSynchronous);
        }
        else
        {
            EXPECT_TRUE(probe->mPrefetches.empty());
        }
    }
}

// An input that throws leaves the flag as the render found it, so the host's
// next block still issues its pending prefetches.
TEST(AudioClipRendererTest, AnInputsExceptionRestoresTheFlagToo)
{
    VL::Test::TestRenderContext context;
    Prefetcher& prefetcher = context.GetPrefetcher();
    InterfaceRef<FlagProbe> probe(new FlagProbe(prefetcher));
    probe->mThrows = true;
    AudioClipInputMap inputs;
    inputs.emplace(InterfaceRef<IAudioGenerator>(probe.Get()), Pairs({{0, 0}}));
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Mono);
    prefetcher.mRanges = {TimeRange(kTime_Zero, Seconds(1.0))};
    prefetcher.mPrefetchPending = true;
    AudioBuffer block;
    InitMarked(block, 1);
    // The exception reaches the caller: the clip neither swallows it nor turns it into silence.
    EXPECT_THROW(clip->Render(kTime_Zero, block, false), NullInterfaceException);
    // The flag was already down when the input threw, so it being up afterwards means that it was
    // restored on the way out.
    EXPECT_EQ(probe->mFlagWhileRendering, std::vector<bool>{false});
    EXPECT_TRUE(prefetcher.mPrefetchPending);
}

TEST(AudioClipRendererTest, EntriesWithoutAGeneratorCountOnlyInTheChannelComparison)
{
    VL::Test::TestRenderContext context;
    auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate, Signal::Ramp);
    AudioClipInputMap inputs;
    inputs.emplace(InterfaceRef<IAudioGenerator>(input.Get()), Pairs({{0, 0}}));
    // An empty reference is a valid key. It delivers no samples, but it still counts as an entry
    // when the number of inputs is compared with the block's channels.
    inputs.emplace(InterfaceRef<IAudioGenerator>(), Pairs({{1, 0}}));
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo);
    ASSERT_TRUE(clip);

    AudioBuffer block;
    InitMarked(block, 2);
    clip->Render(TickTime(kStartFrame, kRate), block, false);
    // Two entries, two channels: not zeroed, so channel 1 keeps its samples.
    ExpectChannels(block, {input}, {From(0, 0), kKeeps});
    // Prefetch and Preroll pass over the empty entry and reach the real input once each.
    clip->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), false);
    clip->Preroll();
    EXPECT_EQ(input->GetPrefetchCount(), 1);
    EXPECT_EQ(input->GetPrerollCount(), 1);
    // Unlike those calls, IsStateful does not skip the empty entry but throws on it.
    EXPECT_THROW(clip->IsStateful(), NullInterfaceException);

    // The empty key clones to an empty key.
    InterfaceRef<IAudioGenerator> clone = clip->Clone();
    // Both entries must survive, or the clone would compare a different input count with its
    // channels and zero the block where the original does not.
    EXPECT_EQ(InterfaceRef<AudioClipRenderer>(clone)->GetInputs().size(), 2u);
}

TEST(AudioClipRendererTest, CloneClonesEveryInputAndKeepsTheScaledOffset)
{
    VL::Test::TestRenderContext context;
    // Twice the clip's rate, so the derived scale is 2 and the offset of 1 s is stored as 2 s.
    auto stateful = SignalGenerator::Make(kAudioChannelType_Stereo, FrameRate(96000.0), Signal::Ramp);
    stateful->SetStateful(true);
    AudioClipInputMap inputs;
    inputs.emplace(InterfaceRef<IAudioGenerator>(stateful.Get()), Pairs({{0, 1}, {1, 0}}));
    InterfaceRef<IAudioGenerator> clip =
        MakeClip(context, inputs, kAudioChannelType_Stereo, 0.5f, Seconds(1.0), 1.0);
    // The clip reports itself stateful because its input is.
    EXPECT_TRUE(clip->IsStateful());

    InterfaceRef<IAudioGenerator> clone = clip->Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), clip.Get());
    const InterfaceRef<AudioClipRenderer> concrete(clone);
    // The clone takes over the offset as already scaled. Scaling it again would give 4 s.
    EXPECT_EQ(concrete->GetTimeOffset(), Seconds(2.0));
    EXPECT_EQ(concrete->GetMaxInputChannels(), 2u);
    ASSERT_EQ(concrete->GetInputs().size(), 1u);
    const InterfaceRef<SignalGenerator> copied(concrete->GetInputs().begin()->first);
    ASSERT_TRUE(copied);
    // The input itself was cloned and not shared, so the two clips do not disturb each other's
    // state; the channel map is carried over as it is.
    EXPECT_EQ(copied->GetCloneSource(), stateful.Get());
    EXPECT_EQ(concrete->GetInputs().begin()->second, Pairs({{0, 1}, {1, 0}}));

    AudioBuffer original;
    InitMarked(original, 2);
    AudioBuffer cloned;
    InitMarked(cloned, 2);
    clip->Render(Seconds(1.0), original, false);
    clone->Render(Seconds(1.0), cloned, false);
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < kFrames; ++i)
        {
            ASSERT_EQ(cloned.GetChannel(c)[i], original.GetChannel(c)[i]);
        }
    }
    // Render time 1 s plus the stored 2 s, as for the original.
    EXPECT_EQ(copied->GetRenderCalls()[0].mTime, Seconds(3.0));
}

// Out of the contract: pairs naming channels the block or the scratch buffer
// lack are skipped; only the low 32 bits of an index count.
TEST(AudioClipRendererTest, PairsOutsideTheBuffersAreSkipped)
{
    VL::Test::TestRenderContext context;
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Ramp);
    AudioClipInputMap inputs;
    const uint64_t high = uint64_t(1) << 32;
    // Input channel 2 is past the 2-channel scratch, and output channel 2 is past the view. high |
    // 1 is cut to 1 and so is a valid input channel. high + 7 becomes 7 and UINT64_MAX becomes
    // 4294967295, both far outside the block. Only the second pair copies anything.
    inputs.emplace(InterfaceRef<IAudioGenerator>(input.Get()),
                   Pairs({{0, 2}, {1, high | 1}, {2, 0}, {high + 7, 0}, {UINT64_MAX, 1}}));
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_Stereo);

    AudioBuffer parent;
    InitMarked(parent, 3);
    // A two-channel view of the first two channels: the third must stay untouched.
    AudioSubBuffer block;
    block.Init(2);
    block.Assign(parent, 0);
    clip->Render(TickTime(kStartFrame, kRate), block, false);
    // One input over two channels means the view is zeroed first, so channel 0, whose only pair is
    // skipped, reads zero. Channel 2 still holds the marker: the limit is the view's width, not
    // the parent's.
    ExpectChannels(parent, {input}, {kZeroed, From(0, 1), kKeeps});
}

TEST(AudioClipRendererTest, RenderingAllocatesNothing)
{
    VL::Test::TestRenderContext context;
    auto ramp = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Ramp);
    auto silence = SignalGenerator::Make(kAudioChannelType_Mono, kRate, Signal::Silence);
    AudioClipInputMap inputs;
    inputs.emplace(InterfaceRef<IAudioGenerator>(ramp.Get()), Pairs({{0, 1}, {1, 0}}));
    // Both inputs write channel 1, and one of them is silent, so the copying and the zeroing paths
    // both run under the counter.
    inputs.emplace(InterfaceRef<IAudioGenerator>(silence.Get()), Pairs({{1, 0}}));
    InterfaceRef<IAudioGenerator> clip =
        MakeClip(context, inputs, kAudioChannelType_Stereo, 0.5f, Seconds(1.0));
    context.GetPrefetcher().mRanges = {TimeRange(kTime_Zero, Seconds(1.0))};
    AudioBuffer block;
    block.Init(2, 1024);
    // Fewer frames than the block was allocated for, so block length and capacity differ as they
    // would for a short host block.
    block.SetNumFrames(512);
    // Counting starts once the clip, the block and the ranges exist.
    VL::Test::AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        // Set before each render, since Render gives the flag back as it found it. It is up for i
        // = 0 and 2, and the last render runs reversed.
        context.GetPrefetcher().mPrefetchPending = i % 2 == 0;
        clip->Render(TickTime(512 * i, kRate), block, i == 3);
    }
    EXPECT_EQ(counter.GetCount(), 0u);
    // One range issued in each of the two renders that found the flag up.
    EXPECT_EQ(ramp->GetPrefetchCount(), 2);
    // A silent input is still rendered for each block; the clip learns that it is silent only from
    // the result.
    EXPECT_EQ(silence->GetRenderCount(), 4);
}

// Answers IAudioGenerator only.
class BareGenerator : public Detail::RefCountedObject<BareGenerator, IAudioGenerator>
{
public:
    static constexpr InterfaceID kIID{
        0x5C3E9F21, 0x0A7B, 0x4D18, {0xB6, 0x2F, 0x91, 0xE4, 0x5A, 0x07, 0xC3, 0x6D}};

    InterfaceRef<IAudioGenerator> Clone() override { return InterfaceRef<IAudioGenerator>(this); }
    bool IsStateful() override { return false; }
    void Preroll() override {}
    void Prefetch(const TimeRange&, bool) override {}
    void Render(const TickTime&, AudioBuffer& ioBuffer, bool) override { ioBuffer.Zero(); }
};

TEST(AudioClipRendererTest, InterfacesAndRefusedCreations)
{
    VL::Test::TestRenderContext context;
    AudioClipInputMap inputs;
    inputs.emplace(InterfaceRef<IAudioGenerator>(SignalGenerator::Make(kAudioChannelType_51, kRate).Get()),
                   Pairs({{0, 0}}));
    // The clip reports the layout it was created with, 4 channels here, while its inputs are
    // rendered at the 6 channels of the 5.1 generator.
    InterfaceRef<IAudioGenerator> clip = MakeClip(context, inputs, kAudioChannelType_4Channel);
    const InterfaceRef<IAudioGeneratorPrivate> format(clip);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetChannelType(), kAudioChannelType_4Channel);
    EXPECT_EQ(format->GetSampleRate(), kRate);
    EXPECT_EQ(InterfaceRef<AudioClipRenderer>(clip)->GetMaxInputChannels(), 6u);
    // Going back through QelUnknown has to lead to the concrete class again.
    EXPECT_TRUE(InterfaceRef<AudioClipRenderer>(InterfaceRef<QelUnknown>(format.Get())));
    // Converting to an interface the object does not answer gives an empty reference and does not
    // throw.
    EXPECT_FALSE(InterfaceRef<ICachedAudioGenerator>(clip));
    EXPECT_FALSE(InterfaceRef<ILiveAudioParameterOwner>(clip));
    EXPECT_FALSE(InterfaceRef<IOffsetablePreview>(clip));

    VL::Test::ContractCapture contracts;
    // A null result pointer is reported as a broken contract and answered with a result code,
    // where an unusable input below throws.
    EXPECT_EQ(VorelFactory::CreateAudioClipRenderer(context.Get(), kRate, inputs, kAudioChannelType_Stereo,
                                                    kTime_Zero, 1.0f, 1.0, nullptr),
              kResultNotSupported);
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");

    AudioClipInputMap bare;
    bare.emplace(InterfaceRef<IAudioGenerator>(new BareGenerator()), Pairs({{0, 0}}));
    InterfaceRef<IAudioGenerator> refused;
    // The bare input cannot be asked for its layout and rate, so creation stops with an exception
    // and the result stays empty.
    EXPECT_THROW(VorelFactory::CreateAudioClipRenderer(context.Get(), kRate, bare, kAudioChannelType_Mono,
                                                       kTime_Zero, 1.0f, 1.0, &refused),
                 NullInterfaceException);
    EXPECT_FALSE(refused);
}

} // namespace
} // namespace VL
