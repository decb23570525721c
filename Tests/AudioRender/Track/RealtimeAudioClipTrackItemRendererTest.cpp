/*
 * Checks a realtime clip track item renderer from outside: a signal generator feeds it, a
 * recording processor sits in its chain, and the tests compare its calls and samples with
 * worked-out frame numbers. A test makes a context first, then the input and processors, and
 * MakeItem joins them through the factory. On render, the requested time is moved into input time
 * by offset, loop and speed, the input is read, and the processors run over pieces no longer than
 * the update interval when a parameter changes. Read position, update phase and resampler state
 * last from one render to the next, so the order of renders in a test matters.
 */
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Track/RealtimeAudioClipTrackItemRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/LinearTimeTransform.h"
#include "Support/RecordingAudioProcessor.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::KeyframeInterpolation;
using Test::LinearTimeTransform;
using Test::RecordingAudioProcessor;
using Test::SignalGenerator;
using Test::TestRenderContext;
using ProcessorList = std::vector<InterfaceRef<IAudioProcessor>>;
using ParamList = ParameterOwnerMixin::ParamList;
using Kind = RecordingAudioProcessor::Kind;

// One rate for context, input and item, so that frame numbers in the expectations need no
// conversion: 0.5 seconds is 24000 frames and one second is 48000.
const FrameRate kRate(48000.0);

TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

// Turns recorded times back into frame numbers, so that a failed comparison prints frames and not
// ticks.
int64_t ToFrames(const TickTime& inTime)
{
    return inTime.ToFrame64(kRate);
}

// Callers fill this with designated initializers, which C++ accepts only in the order the fields
// are declared. Moving a field breaks calls such as {.mSpeed = 2.0, .mOffset = Frames(10)}.
struct ItemSettings
{
    double mSpeed = 1.0;
    TickTime mOffset = kTime_Zero;
    // Left empty, it makes MakeItem pass the identity. A transform given here wins, and
    // mWithoutTransform then has no effect.
    InterfaceRef<ITimeTransform> mTimeTransform = {};
    // Hands the factory an empty transform instead of the identity.
    bool mWithoutTransform = false;
};

// Creates the item through the factory, which hands it back as a plain generator, and converts it
// to the concrete renderer so that tests can read its position, phase and resampler.
InterfaceRef<RealtimeAudioClipTrackItemRenderer> MakeItem(TestRenderContext& ioContext,
                                                          const InterfaceRef<IAudioGenerator>& inInput,
                                                          const ProcessorList& inProcessors,
                                                          const ItemSettings& inSettings = {})
{
    InterfaceRef<ITimeTransform> transform = inSettings.mTimeTransform;
    if (!transform && !inSettings.mWithoutTransform)
    {
        transform = InterfaceRef<ITimeTransform>(LinearTimeTransform::MakeIdentity());
    }
    InterfaceRef<IAudioGenerator> item;
    // A failed EXPECT does not leave the function, so after a refused creation the caller still
    // gets a reference back and the test runs on. Tests that depend on the item should assert it
    // before use.
    EXPECT_EQ(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                  ioContext.Get(), kRate, inInput, inProcessors, inSettings.mSpeed, FrameRate(44100.0),
                  transform, inSettings.mOffset, &item),
              kResultSuccess);
    return InterfaceRef<RealtimeAudioClipTrackItemRenderer>(item);
}

// Gives the item the same object under another interface. The test keeps its own reference and
// reads the recorded calls from there.
InterfaceRef<IAudioGenerator> AsInput(const InterfaceRef<SignalGenerator>& inGenerator)
{
    return InterfaceRef<IAudioGenerator>(inGenerator);
}

// A gain that ramps from 0.25 at time zero to 1.0 at inEnd: every update time
// gives its own value, and the ramp always reports a change.
InterfaceRef<KeyframedParameter> MakeRamp(const TickTime& inStart, const TickTime& inEnd)
{
    // The linear mode on the first key covers the stretch up to the second. With keys at 0 and
    // 1000, frame 500 gives 0.25 + 0.75 * 0.5 = 0.625.
    auto ramp = KeyframedParameter::Make(0.25f);
    ramp->AddKeyframe(inStart, 0.25f, KeyframeInterpolation::kLinear);
    ramp->AddKeyframe(inEnd, 1.0f);
    return ramp;
}

InterfaceRef<IAudioProcessor> MakeFader(TestRenderContext& ioContext,
                                        const InterfaceRef<KeyframedParameter>& inGain)
{
    // The fader takes its parameters by position: the gain, then a switch. With the switch held at
    // false the tests expect the output to be exactly input times gain.
    const ParamList params{
        InterfaceRef<IRenderableAudioComponentParam>(inGain),
        InterfaceRef<IRenderableAudioComponentParam>(KeyframedParameter::MakeSwitch(false))};
    InterfaceRef<IAudioProcessor> fader;
    EXPECT_EQ(VorelFactory::CreateAudioFaderRenderer(ioContext.Get(), kRate, params, &fader), kResultSuccess);
    return fader;
}

// An empty inParameter gives a recorder without parameters, which adds no parameter change that
// could cut a block. With one, the recorder logs an update for each evaluation and a process call
// for each piece.
InterfaceRef<RecordingAudioProcessor> MakeRecorder(TestRenderContext& ioContext,
                                                   const InterfaceRef<KeyframedParameter>& inParameter)
{
    ParamList params;
    if (inParameter)
    {
        params.push_back(InterfaceRef<IRenderableAudioComponentParam>(inParameter));
    }
    return RecordingAudioProcessor::Make(ioContext.Get(), kRate, params);
}

// Lists where the automation was evaluated, in parameter time: the item's time with its offset,
// passed through the time transform. That is why a render at time zero can show 48000 here.
std::vector<int64_t> UpdateFrames(const RecordingAudioProcessor& inRecorder)
{
    std::vector<int64_t> frames;
    for (const auto& event : inRecorder.GetEvents(Kind::kUpdate))
    {
        frames.push_back(ToFrames(event.mTime));
    }
    return frames;
}

// Lists the pieces a render was cut into. There can be more of them than updates, since a piece
// that only finishes an update block from the render before is processed without a new evaluation.
std::vector<unsigned int> ProcessLengths(const RecordingAudioProcessor& inRecorder)
{
    std::vector<unsigned int> lengths;
    for (const auto& event : inRecorder.GetEvents(Kind::kProcess))
    {
        lengths.push_back(event.mNumFrames);
    }
    return lengths;
}

AudioBuffer MakeBuffer(unsigned int inChannels, unsigned int inFrames)
{
    AudioBuffer buffer;
    buffer.Init(inChannels, inFrames);
    return buffer;
}

// At speed 1 there is no resampler, so one render of the item is one render of the input with the
// same length. The offset of 0.5 seconds is 24000 frames, which moves request 100 to input frame
// 24100.
TEST(RealtimeAudioClipTrackItemRendererTest, SpeedOneRendersTheInputStraightIntoTheOutputAtTheOffset)
{
    TestRenderContext context;
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const auto item = MakeItem(context, AsInput(input), {}, {.mOffset = TickTime::FromSeconds(0.5)});
    EXPECT_FALSE(item->IsResampling());
    EXPECT_FALSE(item->GetResampler());

    AudioBuffer out = MakeBuffer(2, 300);
    item->Render(Frames(100), out, false);
    ASSERT_EQ(input->GetRenderCount(), 1);
    const auto& call = input->GetRenderCalls()[0];
    EXPECT_EQ(call.mTime, Frames(24100));
    EXPECT_EQ(call.mNumFrames, 300u);
    EXPECT_FALSE(call.mReverse);
    for (unsigned int c = 0; c < 2; ++c)
    {
        // A stride of 37 checks nine frames per channel, 0 to 296, enough to show a shift in time
        // or swapped channels.
        for (unsigned int i = 0; i < 300; i += 37)
        {
            EXPECT_EQ(out.GetChannel(c)[i], input->SampleAt(c, 24100 + i));
        }
    }

    // Silence passes through with its flag.
    const auto silent =
        SignalGenerator::Make(kAudioChannelType_Stereo, kRate, SignalGenerator::Signal::Silence);
    const auto silentItem = MakeItem(context, AsInput(silent), {});
    // The buffer still holds the signal of the render above, so the silent flag must come from
    // this render.
    silentItem->Render(kTime_Zero, out, false);
    EXPECT_TRUE(out.IsSilent());
}

// An item is stateful if at least one of its parts is. Each true case switches on a single cause,
// so dropping one of the checks in the item fails exactly one case.
TEST(RealtimeAudioClipTrackItemRendererTest, StatefulWhenResamplingOrWhenTheInputOrAProcessorIs)
{
    struct Case
    {
        const char* mName;
        double mSpeed;
        bool mInputStateful;
        bool mProcessorStateful;
        bool mExpected;
    };
    const Case cases[] = {
        {"nothing keeps state", 1.0, false, false, false},
        {"the input keeps state", 1.0, true, false, true},
        {"a processor keeps state", 1.0, false, true, true},
        {"varispeed keeps the resampler's state", 2.0, false, false, true},
    };
    TestRenderContext context;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
        input->SetStateful(c.mInputStateful);
        const auto first = MakeRecorder(context, {});
        const auto second = MakeRecorder(context, {});
        // Only the last of the two processors keeps state, so looking at the first one alone is
        // not enough to pass.
        second->SetStateful(c.mProcessorStateful);
        const auto item =
            MakeItem(context, AsInput(input),
                     {InterfaceRef<IAudioProcessor>(first), InterfaceRef<IAudioProcessor>(second)},
                     {.mSpeed = c.mSpeed});
        EXPECT_EQ(item->IsStateful(), c.mExpected);
    }
}

// Covers what the item offers through its interfaces, and two ways creation is refused: an empty
// input throws, while a null result pointer returns an error code and reports a broken contract.
TEST(RealtimeAudioClipTrackItemRendererTest, InterfacesLiveParametersAndRefusedCreation)
{
    VL::Test::ContractCapture contracts;
    TestRenderContext context;
    const auto input = SignalGenerator::Make(kAudioChannelType_51, kRate);
    auto live = KeyframedParameter::Make(0.5f);
    live->SetLive(true);
    const auto recorder = MakeRecorder(context, live);
    const auto item = MakeItem(context, AsInput(input), {InterfaceRef<IAudioProcessor>(recorder)});
    const InterfaceRef<IAudioGenerator> generator(item);

    InterfaceRef<IAudioTrackRenderableItem> placement(generator);
    ASSERT_TRUE(placement);
    // Start 480 and end 960 give a length of 960 - 480 = 480 frames.
    placement->SetPlacement(Frames(480), Frames(960), Frames(0), kRate);
    EXPECT_EQ(placement->GetNumFrames(), 480u);
    InterfaceRef<IAudioGeneratorPrivate> format(generator);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetChannelType(), kAudioChannelType_51);
    EXPECT_EQ(format->GetSampleRate(), kRate);
    // Converting to an interface the object does not have gives an empty reference. The item holds
    // processors but must not pass for one itself.
    EXPECT_FALSE(InterfaceRef<IAudioProcessor>(generator));

    std::set<InterfaceRef<IRenderableAudioComponentParam>> params;
    // The live parameter belongs to the recorder, so finding it here shows that the item collects
    // from its processors. The size of 1 also shows that it adds none of its own.
    InterfaceRef<ILiveAudioParameterOwner>(generator)->GetLiveParameters(params);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params.begin()->Get(), static_cast<IRenderableAudioComponentParam*>(live.Get()));

    // An input that cannot tell its layout cannot be set up.
    const auto transform = InterfaceRef<ITimeTransform>(LinearTimeTransform::MakeIdentity());
    InterfaceRef<IAudioGenerator> out;
    EXPECT_THROW(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                     context.Get(), kRate, InterfaceRef<IAudioGenerator>(), {}, 1.0, kRate, transform,
                     kTime_Zero, &out),
                 NullInterfaceException);

    EXPECT_EQ(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                  context.Get(), kRate, AsInput(input), {}, 1.0, kRate, transform, kTime_Zero, nullptr),
              kResultNotSupported);
    // The capture has been open since the start of the test, so a count of 1 also means that the
    // calls above, the throwing one included, reported nothing.
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
}

// The item keeps its own read position and goes on from it while the requested time, scaled by the
// speed, is at most 16 frames away in either direction. A larger distance moves the position to
// the requested frame. Reading on across small differences keeps the input free of gaps and
// repeats.
TEST(RealtimeAudioClipTrackItemRendererTest,
     VarispeedReadsContiguousInputAndReseatsAfterAJumpOfMoreThan16Frames)
{
    TestRenderContext context({.mMaxFrames = 1024});
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const auto item = MakeItem(context, AsInput(input), {}, {.mSpeed = 2.0});
    ASSERT_TRUE(item->IsResampling());

    // The same resampler fed the input the item read must give the same bits.
    InterfaceRef<IAudioResampler> reference =
        AudioResamplerFactory::CreateAudioResampler(Tessel::kRenderQuality_Medium);
    // A ratio of 2 to 1 matches the item's speed of 2. This resampler is never reset in the loop,
    // so equal bits after a re-seat show that the item moves its read position but keeps the
    // resampler's state.
    reference->Init(FrameRate(2.0), FrameRate(1.0), 2, false);

    // Half-frame request times: at speed 2 they land on whole input frames,
    // so each jump below is exact. The first read seats at 0 and reads 513
    // frames; later blocks of 256 read 512.
    struct Step
    {
        const char* mName;
        int64_t mWantedFrame; // requested time x speed, in input frames
        unsigned int mNumFrames;
        bool mReseats;
    };
    // Each wanted frame is counted from where the step before stopped reading: 0 + 513 = 513, then
    // 513 + 512 = 1025. The third step re-seats at 1008 and ends at 1520, the fourth reads on to
    // 2032, which the fifth asks for exactly. Changing a step or its length shifts the numbers of
    // those after it.
    const Step steps[] = {
        {"the first block seats the read position", 0, 256, true},
        {"16 frames ahead continues", 513 + 16, 256, false},
        {"17 frames behind re-seats", 1025 - 17, 256, true},
        {"16 frames behind continues", 1520 - 16, 256, false},
        {"a block longer than M is read in chunks", 2032, 1024, false},
        {"a far jump re-seats", 96000, 256, true},
    };
    int64_t readEnd = 0;
    std::size_t calls = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.mName);
        // Multiplying before halving keeps the half frame: input frame 529 is requested at 264.5
        // frames, and the speed of 2 brings it back to 529.
        const TickTime requested = TickTime::FromTicks(step.mWantedFrame * Frames(1).GetTicks() / 2);
        AudioBuffer out = MakeBuffer(2, step.mNumFrames);
        item->Render(requested, out, false);

        // A continuing step starts at the old read end even though another frame was asked for.
        // Step two wants 529 but must read from 513.
        const int64_t start = step.mReseats ? step.mWantedFrame : readEnd;
        const auto& recorded = input->GetRenderCalls();
        ASSERT_GT(recorded.size(), calls);
        int64_t at = start;
        // Walks through the input calls this step added. Each must start where the one before it
        // ended, so a gap or an overlap between chunks fails at that chunk.
        for (std::size_t k = calls; k < recorded.size(); ++k)
        {
            EXPECT_EQ(ToFrames(recorded[k].mTime), at);
            EXPECT_LE(recorded[k].mNumFrames, 1024u);
            at += recorded[k].mNumFrames;
        }
        calls = recorded.size();
        readEnd = at;
        EXPECT_EQ(ToFrames(item->GetReadPosition()), readEnd);
        const auto read = static_cast<unsigned int>(readEnd - start);
        // At speed 2, 256 output frames need at least 512 input frames. The 3 spare frames leave
        // room for what the resampler takes in ahead, such as the 513 of the first read.
        EXPECT_GE(read, 2 * step.mNumFrames);
        EXPECT_LE(read, 2 * step.mNumFrames + 3);

        // The count must be asked before Process, because it depends on the resampler's state: the
        // same 256 output frames take 513 frames at first and 512 later.
        ASSERT_EQ(reference->GetInputFrameCount(step.mNumFrames), read);
        AudioBuffer in = MakeBuffer(2, read);
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < read; ++i)
            {
                in.GetChannel(c)[i] = input->SampleAt(c, start + i);
            }
        }
        AudioBuffer expected = MakeBuffer(2, step.mNumFrames);
        reference->Process(in, expected, read, step.mNumFrames);
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < step.mNumFrames; ++i)
            {
                ASSERT_EQ(out.GetChannel(c)[i], expected.GetChannel(c)[i])
                    << "channel " << c << " frame " << i;
            }
        }
        EXPECT_FALSE(out.IsSilent());
    }
    // The 1024-frame block reads 2048 frames in two chunks of M.
    EXPECT_EQ(input->GetRenderCount(), 7);
}

// The first render seats the position and reads once. The empty one must leave the read count and
// the position as they were and break no contract.
TEST(RealtimeAudioClipTrackItemRendererTest, AnEmptyVarispeedBlockReadsNothing)
{
    // The resampler's count for 0 output frames wraps to four billion; the
    // block must not read the whole scratch buffer or trip the resampler.
    VL::Test::ContractCapture contracts;
    TestRenderContext context;
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const auto item = MakeItem(context, AsInput(input), {}, {.mSpeed = 2.0});
    AudioBuffer out = MakeBuffer(2, 256);
    item->Render(kTime_Zero, out, false);
    const TickTime position = item->GetReadPosition();
    out.SetNumFrames(0);
    // At speed 2 this time is input frame 512, one frame behind the 513 already read. That is
    // within the 16 frames allowed, so a re-seat cannot be what moves the position.
    item->Render(Frames(256), out, false);
    EXPECT_EQ(input->GetRenderCount(), 1);
    EXPECT_EQ(item->GetReadPosition(), position);
    EXPECT_EQ(contracts.GetCount(), 0u);
}

// An interval of zero must behave like an interval of one frame, since a loop that advanced by
// zero frames would never end. The ramp changes throughout frames 10 to 14, so the block is cut at
// each of them.
TEST(RealtimeAudioClipTrackItemRendererTest, AnUpdateIntervalOfZeroEvaluatesEveryFrame)
{
    TestRenderContext context({.mUpdateInterval = 0});
    const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
    const auto recorder = MakeRecorder(context, MakeRamp(kTime_Zero, Frames(1000)));
    const auto item = MakeItem(context, AsInput(input), {InterfaceRef<IAudioProcessor>(recorder)});
    AudioBuffer out = MakeBuffer(1, 5);
    item->Render(Frames(10), out, false);
    EXPECT_EQ(UpdateFrames(*recorder), (std::vector<int64_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(ProcessLengths(*recorder), (std::vector<unsigned int>{1, 1, 1, 1, 1}));
}

// The shift is decided on the time after the offset: 19.5 + 1.0 = 20.5 lies past the loop end at
// 20, and one loop length of 10 less gives 10.5. Without an offset the time is left alone even
// past the loop end.
TEST(RealtimeAudioClipTrackItemRendererTest, LoopingShiftsTimesPastTheLoopByOneLoopLength)
{
    struct Case
    {
        const char* mName;
        bool mLooping;
        bool mForward;
        double mOffset;
        double mRequest;
        double mExpected;
    };
    // Playing forwards, the loop end already counts as past it, so 20.0 becomes 10.0. Playing
    // backwards it is the loop start that counts as past, so 9.0 + 1.0 = 10.0 becomes 20.0.
    const Case cases[] = {
        {"forwards past the loop end", true, true, 1.0, 19.5, 10.5},
        {"forwards at the loop end", true, true, 1.0, 19.0, 10.0},
        {"forwards inside the loop", true, true, 1.0, 18.5, 19.5},
        {"backwards at the loop start", true, false, 1.0, 9.0, 20.0},
        {"backwards inside the loop", true, false, 1.0, 9.5, 10.5},
        {"no offset, no shift", true, true, 0.0, 20.5, 20.5},
        {"not looping", false, true, 1.0, 19.5, 20.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context;
        Prefetcher& prefetcher = context.GetPrefetcher();
        prefetcher.mIsLooping = c.mLooping;
        // The direction comes from the prefetcher and not from Render's reverse flag, which stays
        // false in all the cases.
        prefetcher.mIsForward = c.mForward;
        prefetcher.mLoopStart = TickTime::FromSeconds(10.0);
        prefetcher.mLoopEnd = TickTime::FromSeconds(20.0);
        const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
        const auto item =
            MakeItem(context, AsInput(input), {}, {.mOffset = TickTime::FromSeconds(c.mOffset)});
        AudioBuffer out = MakeBuffer(1, 64);
        item->Render(TickTime::FromSeconds(c.mRequest), out, false);
        ASSERT_EQ(input->GetRenderCount(), 1);
        EXPECT_EQ(input->GetRenderCalls()[0].mTime, TickTime::FromSeconds(c.mExpected));
    }
}

// The phase is the number of frames already done in the current update block: 1000 - 3 * 256 = 232
// after the first render and 2000 - 7 * 256 = 208 after the second. If it were lost between
// renders, the update grid would depend on the host's block size.
TEST(RealtimeAudioClipTrackItemRendererTest, UpdateBlocksAreCountedAcrossRenders)
{
    TestRenderContext context({.mUpdateInterval = 256});
    const auto input =
        SignalGenerator::Make(kAudioChannelType_Stereo, kRate, SignalGenerator::Signal::Constant);
    const auto gain = MakeRamp(kTime_Zero, Frames(4000));
    const auto recorder = MakeRecorder(context, gain);
    const auto item = MakeItem(context, AsInput(input),
                               {MakeFader(context, gain), InterfaceRef<IAudioProcessor>(recorder)});

    // The fourth update block starts at 768 and is cut by the end of the
    // first render after 232 frames; the second render finishes it with 24
    // frames before it evaluates again.
    AudioBuffer first = MakeBuffer(2, 1000);
    AudioBuffer second = MakeBuffer(2, 1000);
    item->Render(kTime_Zero, first, false);
    EXPECT_EQ(item->GetUpdatePhase(), 232u);
    item->Render(Frames(1000), second, false);
    EXPECT_EQ(item->GetUpdatePhase(), 208u);

    EXPECT_EQ(UpdateFrames(*recorder), (std::vector<int64_t>{0, 256, 512, 768, 1024, 1280, 1536, 1792}));
    EXPECT_EQ(ProcessLengths(*recorder),
              (std::vector<unsigned int>{256, 256, 256, 232, 24, 256, 256, 256, 208}));
    for (int64_t f = 0; f < 2000; ++f)
    {
        const AudioBuffer& out = f < 1000 ? first : second;
        const auto i = static_cast<unsigned int>(f % 1000);
        // The gain is held from the start of its update block, on a grid that ignores the border
        // between renders. Frame 1000 still uses the value of frame 768, and frame 1024 is the
        // first with a new one.
        const float g = gain->ValueAt(Frames(f / 256 * 256));
        ASSERT_EQ(out.GetChannel(0)[i], 1.0f * g) << "frame " << f;
        ASSERT_EQ(out.GetChannel(1)[i], 2.0f * g) << "frame " << f;
    }
}

// When no parameter changes during a render, the whole block goes through in one pass and the
// phase stays 0. Otherwise it is cut along the update grid and not at the change: a step at frame
// 300 is missed by the update at 256 and picked up at 512.
TEST(RealtimeAudioClipTrackItemRendererTest, BlocksAreCutOnlyWhenAChangeFallsInside)
{
    struct Case
    {
        const char* mName;
        int64_t mKeyFrame; // a step of the parameter, in parameter-time frames
        double mTransformOffset;
        std::vector<int64_t> mUpdates;
        std::vector<unsigned int> mLengths;
        unsigned int mPhase;
    };
    // The search for a change includes the block's end: for 1000 frames from 0, a step at 1000
    // cuts and one at 1001 does not. A transform offset of one second adds 48000 before the
    // search, which puts the step at 48300 inside the block and the step at 300 behind it.
    const Case cases[] = {
        {"a change inside the block cuts it", 300, 0.0, {0, 256, 512, 768}, {256, 256, 256, 232}, 232},
        {"a change at the block's end still cuts it",
         1000,
         0.0,
         {0, 256, 512, 768},
         {256, 256, 256, 232},
         232},
        {"a change after the block: one pass", 1001, 0.0, {0}, {1000}, 0},
        {"automation time comes from the transform",
         48300,
         1.0,
         {48000, 48256, 48512, 48768},
         {256, 256, 256, 232},
         232},
        {"transformed past the change: one pass", 300, 1.0, {48000}, {1000}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context({.mUpdateInterval = 256});
        const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
        auto step = KeyframedParameter::Make(0.5f);
        step->AddKeyframe(kTime_Zero, 0.5f);
        step->AddKeyframe(Frames(c.mKeyFrame), 0.75f);
        const auto recorder = MakeRecorder(context, step);
        const auto transform = InterfaceRef<ITimeTransform>(
            LinearTimeTransform::Make(TickTime::FromSeconds(c.mTransformOffset), 1.0));
        const auto item = MakeItem(context, AsInput(input), {InterfaceRef<IAudioProcessor>(recorder)},
                                   {.mTimeTransform = transform});
        AudioBuffer out = MakeBuffer(1, 1000);
        item->Render(kTime_Zero, out, false);
        EXPECT_EQ(UpdateFrames(*recorder), c.mUpdates);
        EXPECT_EQ(ProcessLengths(*recorder), c.mLengths);
        EXPECT_EQ(item->GetUpdatePhase(), c.mPhase);
    }
}

// Renders the same setup twice, index 0 through the identity and index 1 without a transform, and
// compares the two. The offset of one second puts the block at 48000 to 49000 in parameter time,
// so the step at 48300 falls inside and forces cuts.
TEST(RealtimeAudioClipTrackItemRendererTest, AnEmptyTimeTransformIsTheIdentity)
{
    // Without a transform the automation is evaluated at the item's own time,
    // offset included, exactly as through the identity; forwards and reversed.
    for (const bool reverse : {false, true})
    {
        SCOPED_TRACE(reverse ? "reversed" : "forwards");
        std::vector<int64_t> updates[2];
        AudioBuffer out[2] = {MakeBuffer(1, 1000), MakeBuffer(1, 1000)};
        for (int empty = 0; empty < 2; ++empty)
        {
            TestRenderContext context({.mUpdateInterval = 256});
            const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
            auto step = KeyframedParameter::Make(0.5f);
            step->AddKeyframe(kTime_Zero, 0.5f);
            step->AddKeyframe(Frames(48300), 0.75f);
            const auto recorder = MakeRecorder(context, step);
            const auto item = MakeItem(
                context, AsInput(input), {InterfaceRef<IAudioProcessor>(recorder), MakeFader(context, step)},
                {.mOffset = TickTime::FromSeconds(1.0), .mWithoutTransform = empty == 1});
            ASSERT_TRUE(item);
            item->Render(kTime_Zero, out[empty], reverse);
            updates[empty] = UpdateFrames(*recorder);
        }
        EXPECT_EQ(updates[1], updates[0]);
        // An empty list would make the comparison above pass without proof, and front() below
        // needs an element.
        ASSERT_FALSE(updates[1].empty());
        if (!reverse)
        {
            EXPECT_EQ(updates[1].front(), 48000);
        }
        for (unsigned int i = 0; i < 1000; ++i)
        {
            ASSERT_EQ(out[1].GetChannel(0)[i], out[0].GetChannel(0)[i]) << "frame " << i;
        }
    }
}

// For a reverse render the item reads its input forwards, turns the block round and then runs the
// processors over the result. Automation time therefore falls as the output goes on.
TEST(RealtimeAudioClipTrackItemRendererTest, ReverseRendersTheForwardBlockBackwardsWithAutomationFromItsEnd)
{
    TestRenderContext context({.mUpdateInterval = 256});
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const TickTime at = Frames(5000);

    // Without processors: exactly the forward block reversed.
    {
        const auto forwardItem = MakeItem(context, AsInput(input), {});
        const auto reverseItem = MakeItem(context, AsInput(input), {});
        AudioBuffer forward = MakeBuffer(2, 600);
        AudioBuffer reverse = MakeBuffer(2, 600);
        forwardItem->Render(at, forward, false);
        reverseItem->Render(at, reverse, true);
        // The last recorded call belongs to the reversing item, and even that one asks the input
        // for forward samples.
        EXPECT_FALSE(input->GetRenderCalls().back().mReverse);
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < 600; ++i)
            {
                ASSERT_EQ(reverse.GetChannel(c)[i], forward.GetChannel(c)[599 - i]);
            }
        }
    }

    // With automation: update blocks run from the reversed block's start,
    // evaluated from the block's end backwards.
    const auto gain = MakeRamp(kTime_Zero, Frames(8000));
    const auto recorder = MakeRecorder(context, gain);
    const auto item = MakeItem(context, AsInput(input),
                               {MakeFader(context, gain), InterfaceRef<IAudioProcessor>(recorder)});
    AudioBuffer out = MakeBuffer(2, 600);
    item->Render(at, out, true);
    // The block covers 5000 to 5600, so evaluation starts at 5600 and steps back by 256 to 5344
    // and 5088. The last piece has 600 - 512 = 88 frames.
    const std::vector<int64_t> updates{5600, 5344, 5088};
    EXPECT_EQ(UpdateFrames(*recorder), updates);
    EXPECT_EQ(ProcessLengths(*recorder), (std::vector<unsigned int>{256, 256, 88}));
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 600; ++i)
        {
            const float g = gain->ValueAt(Frames(updates[i / 256]));
            // Output frame i is input frame 5599 - i with the gain of its update block. Frame 256
            // takes input frame 5343 and the gain at 5344.
            ASSERT_EQ(out.GetChannel(c)[i], input->SampleAt(c, 5000 + 599 - i) * g) << "frame " << i;
        }
    }
}

// Preroll plays the input from zero up to the offset, through the processors as well, so that
// stateful parts stand as if the clip had played from its start. The offset of 2500 splits into
// 1024 + 1024 + 452 frames.
TEST(RealtimeAudioClipTrackItemRendererTest, PrerollPlaysTheOffsetOnceAndNothingForANegativeOffset)
{
    struct Case
    {
        const char* mName;
        long long mOffsetFrames;
        std::vector<TimeRange> mRanges; // in input time, each prefetched then rendered
        unsigned int mPhase;
    };
    const Case cases[] = {
        {"no offset: only the input's preroll", 0, {}, 0},
        {"the offset in blocks of M",
         2500,
         {{Frames(0), Frames(1024)}, {Frames(1024), Frames(2048)}, {Frames(2048), Frames(2500)}},
         2500 % 256},
        {"a negative offset prerolls nothing", -2500, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context({.mMaxFrames = 1024, .mUpdateInterval = 256});
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        // The ramp runs far past the offset, so a change is always pending during preroll and
        // blocks are cut. With a steady value they would pass whole and the phase would not be
        // counted.
        const auto recorder = MakeRecorder(context, MakeRamp(kTime_Zero, Frames(100000)));
        const auto item = MakeItem(context, AsInput(input), {InterfaceRef<IAudioProcessor>(recorder)},
                                   {.mOffset = Frames(c.mOffsetFrames)});
        item->Preroll();
        // The second call must do nothing. Counts twice as high below would mean it had played the
        // offset again.
        item->Preroll();
        EXPECT_TRUE(item->IsPrerolled());
        EXPECT_EQ(input->GetPrerollCount(), 1);
        ASSERT_EQ(input->GetRenderCalls().size(), c.mRanges.size());
        ASSERT_EQ(input->GetPrefetchCalls().size(), c.mRanges.size());
        for (std::size_t k = 0; k < c.mRanges.size(); ++k)
        {
            EXPECT_EQ(input->GetPrefetchCalls()[k].mRange, c.mRanges[k]);
            EXPECT_TRUE(input->GetPrefetchCalls()[k].mSynchronous);
            EXPECT_EQ(input->GetRenderCalls()[k].mTime, c.mRanges[k].mStart);
            EXPECT_EQ(input->GetRenderCalls()[k].mNumFrames,
                      ToFrames(c.mRanges[k].mEnd) - ToFrames(c.mRanges[k].mStart));
        }
        EXPECT_EQ(item->GetUpdatePhase(), c.mPhase);
    }
}

// The offset is added before the speed is applied. For the range 2 to 3 seconds and speed 2, (2 +
// 1) * 2 = 6 and (3 + 1) * 2 = 8. The length of 2 is then doubled to 4, which gives 6 to 10.
TEST(RealtimeAudioClipTrackItemRendererTest, PrefetchMovesTheRangeIntoInputTime)
{
    struct Case
    {
        const char* mName;
        double mSpeed;
        TimeRange mExpected;
    };
    // Varispeed reads speed times the range, and the resampler's ratio above
    // 1 widens it once more.
    const Case cases[] = {
        {"speed 1: shifted by the offset", 1.0, {TickTime::FromSeconds(3.0), TickTime::FromSeconds(4.0)}},
        {"speed 2: scaled, then widened", 2.0, {TickTime::FromSeconds(6.0), TickTime::FromSeconds(10.0)}},
        {"speed 0.5: scaled only", 0.5, {TickTime::FromSeconds(1.5), TickTime::FromSeconds(2.0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context;
        const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
        const auto item = MakeItem(context, AsInput(input), {},
                                   {.mSpeed = c.mSpeed, .mOffset = TickTime::FromSeconds(1.0)});
        item->Prefetch(TimeRange(TickTime::FromSeconds(2.0), TickTime::FromSeconds(3.0)), false);
        ASSERT_EQ(input->GetPrefetchCount(), 1);
        EXPECT_EQ(input->GetPrefetchCalls()[0].mRange, c.mExpected);
        EXPECT_FALSE(input->GetPrefetchCalls()[0].mSynchronous);
    }
}

// Cloning goes through a registry in the context, so a graph that reaches the same item by two
// paths is copied with that sharing kept. The clone takes over placement, read position and update
// phase, but has its own resampler, input and processors.
TEST(RealtimeAudioClipTrackItemRendererTest, ClonesAreSharedWithinOneCloningAndCarryTheState)
{
    TestRenderContext context({.mUpdateInterval = 256});
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    input->SetStateful(true);
    const auto recorder = MakeRecorder(context, MakeRamp(kTime_Zero, Frames(100000)));
    const auto item = MakeItem(context, AsInput(input), {InterfaceRef<IAudioProcessor>(recorder)},
                               {.mSpeed = 2.0, .mOffset = Frames(10)});
    item->SetPlacement(Frames(480), Frames(4800), Frames(240), kRate);
    AudioBuffer out = MakeBuffer(2, 300);
    // This leaves the item in the middle of an update block, at 300 - 256 = 44 frames, and with
    // its read position moved. A clone that started afresh could not match it.
    item->Render(kTime_Zero, out, false);

    // Two parents cloning the item in one pass share the clone.
    const InterfaceRef<IAudioGenerator> first = item->Clone();
    const InterfaceRef<IAudioGenerator> second = item->Clone();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_NE(first.Get(), static_cast<IAudioGenerator*>(item.Get()));
    EXPECT_EQ(input->GetCloneCount(), 1);

    const InterfaceRef<RealtimeAudioClipTrackItemRenderer> clone(first);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetStart(), item->GetStart());
    EXPECT_EQ(clone->GetEnd(), item->GetEnd());
    EXPECT_EQ(clone->GetOrigin(), item->GetOrigin());
    EXPECT_EQ(clone->GetNumFrames(), item->GetNumFrames());
    EXPECT_EQ(clone->GetReadPosition(), item->GetReadPosition());
    EXPECT_NE(item->GetUpdatePhase(), 0u);
    EXPECT_EQ(clone->GetUpdatePhase(), item->GetUpdatePhase());
    EXPECT_TRUE(clone->IsResampling());
    ASSERT_TRUE(clone->GetResampler());
    EXPECT_NE(clone->GetResampler().Get(), item->GetResampler().Get());
    ASSERT_EQ(clone->GetProcessors().size(), 1u);
    const InterfaceRef<RecordingAudioProcessor> clonedRecorder(clone->GetProcessors()[0]);
    ASSERT_TRUE(clonedRecorder);
    EXPECT_EQ(clonedRecorder->GetCloneSource(), recorder.Get());

    // The clone reads its own input, on from where the original stopped.
    const TickTime originalPosition = item->GetReadPosition();
    AudioBuffer cloneOut = MakeBuffer(2, 300);
    // Request 300 with the offset of 10 at speed 2 is input frame 620, a few frames at most from
    // where the first render stopped reading. The clone therefore reads on and does not re-seat.
    clone->Render(Frames(300), cloneOut, false);
    EXPECT_EQ(input->GetRenderCount(), 1);
    EXPECT_EQ(item->GetReadPosition(), originalPosition);
    EXPECT_GT(clone->GetReadPosition(), originalPosition);

    // A new cloning pass makes a new clone.
    context.Concrete().ClearCloneRegistry();
    const InterfaceRef<IAudioGenerator> third = item->Clone();
    EXPECT_NE(third.Get(), first.Get());
}

// Render runs on the audio thread, where an allocation can cause a dropout, so buffers must be
// ready once Preroll has returned. The speeds cover the direct path and resampling with more and
// with fewer input frames than output frames.
TEST(RealtimeAudioClipTrackItemRendererTest, RenderAllocatesNothingAfterPreroll)
{
    for (const double speed : {1.0, 2.0, 0.75})
    {
        SCOPED_TRACE(speed);
        TestRenderContext context({.mMaxFrames = 1024, .mUpdateInterval = 256});
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        const auto gain = MakeRamp(kTime_Zero, Frames(100000));
        const auto item =
            MakeItem(context, AsInput(input),
                     {MakeFader(context, gain), InterfaceRef<IAudioProcessor>(MakeRecorder(context, gain))},
                     {.mSpeed = speed, .mOffset = Frames(1500)});
        item->Preroll();
        // The buffer is made before the counter starts, because its own memory would be counted
        // too.
        AudioBuffer out = MakeBuffer(2, 1024);
        VL::Test::AllocationCounter allocations;
        item->Render(kTime_Zero, out, false);
        out.SetNumFrames(700);
        // After a full block come a shorter one in reverse, a far jump and an empty block. Each
        // takes another path through Render that could ask for memory late.
        item->Render(Frames(1024), out, true);
        item->Render(Frames(50000), out, false);
        out.SetNumFrames(0);
        item->Render(Frames(60000), out, false);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
}

} // namespace
} // namespace VL
