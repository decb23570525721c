/*
 * Exercises how an audio processor takes values from host-owned automation parameters, using a
 * minimal processor built on ParameterOwnerMixin and recording fakes for the parameters, the
 * filter and the render context. Init or CopyFrom decides which parameter objects an owner holds,
 * UpdateParameters then pulls values at a given time through per-owner keyframe caches, and
 * GetValue, GetBoolValue and GetNextParameterChange report the result. The fakes count clones,
 * prepares, detaches and caches, so the checks cover object identity and lifetime as well as
 * values. AudioFilterControl is covered as the link that carries a pushed parameter value into an
 * effect.
 */
#include <set>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/AudioFilterControl.h"
#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"
#include "Support/AllocationCounter.h"
#include "Support/KeyframedParameter.h"
#include "Support/RecordingAudioFilter.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::RecordingAudioFilter;
using Test::RenderContextSettings;
using Test::TestRenderContext;
using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;
using ParamList = ParameterOwnerMixin::ParamList;

// Sample positions below become times at this rate; sample 480, for example, is 10 ms.
const FrameRate kRate = kFrameRate_Audio48000;

// A processor shaped like the fader: the mixin answers two identifiers at its
// own sub-object.
class TestOwner : public Detail::RefCountedObject<TestOwner, IAudioProcessor, ParameterOwnerMixin>
{
public:
    static constexpr InterfaceID kIID{
        0xE669B85C, 0x7EB2, 0x45AD, {0xAC, 0xDC, 0x76, 0xFE, 0x13, 0xB7, 0x00, 0x01}};

    // The processor side is stubbed, since no audio passes through the owner here. Clone returns
    // an empty reference, so copying is exercised through CopyFrom instead.
    InterfaceRef<IAudioProcessor> Clone(const FrameRate&, unsigned int, unsigned int) override { return {}; }
    bool IsStateful() override { return false; }
    void Process(AudioBuffer&) override {}
};

// The default inBoolIndex makes position 1 the switch, and callers whose parameters are all floats
// pass -1. The default inFlag of true shows up later as mFlag in the recorded prepare calls.
InterfaceRef<TestOwner> MakeOwner(const ParamList& inParams,
                                  const InterfaceRef<IAudioRenderContext>& inContext, int inBoolIndex = 1,
                                  bool inAllowCloning = true, bool inFlag = true)
{
    InterfaceRef<TestOwner> owner(new TestOwner());
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_EQ(owner->Init(inParams, kRate, inBoolIndex, inFlag, inContext, inAllowCloning), kResultSuccess);
    return owner;
}

// Builds the interface reference from the same object, so the pointer from its Get() can be
// compared with what an owner holds to tell the host's parameter from a copy.
ParamRef AsParam(const InterfaceRef<KeyframedParameter>& inParam)
{
    return ParamRef(inParam.Get());
}

// Fixes the numeric type codes and the state a keyframe and its cache start from, which
// UpdateParameters relies on when it evaluates for the first time.
TEST(KeyframeTest, TypesAndAFreshCacheContainsNoTime)
{
    EXPECT_EQ(Ferro::Keyframe<float>().GetType(), 9);
    EXPECT_EQ(Ferro::Keyframe<bool>().GetType(), 12);
    const Ferro::Keyframe<float> keyframe;
    EXPECT_EQ(keyframe.mTime, kTime_Zero);
    EXPECT_EQ(keyframe.mValue, 0.0f);

    Ferro::KeyframeCache<Ferro::Keyframe<float>> cache;
    // Dirties the middle slot first, so the zeros expected after Reset prove that it clears old
    // contents and does not merely find fresh ones.
    cache.GetKeyframe(1).mTime = TickTime::FromTicks(5);
    cache.GetKeyframe(1).mDoubles[2] = 3.0;
    cache.Reset(3);
    EXPECT_EQ(cache.GetCount(), 3);
    // An empty window is stored inverted: the first slot is at the latest time and the last slot
    // at the earliest. No time can be at or after the one and at or before the other, so Contains
    // needs no separate empty flag.
    EXPECT_EQ(cache.GetKeyframe(0).mTime, kTime_Max);
    EXPECT_EQ(cache.GetKeyframe(1).mTime, kTime_Zero);
    EXPECT_EQ(cache.GetKeyframe(1).mDoubles[2], 0.0);
    EXPECT_EQ(cache.GetKeyframe(2).mTime, kTime_Min);
    for (const TickTime& time : {kTime_Min, kTime_Zero, kTime_Max})
    {
        EXPECT_FALSE(cache.Contains(time));
    }

    // Once the parameter fills it, the window contains its own span.
    cache.GetKeyframe(0).mTime = TickTime::FromTicks(10);
    cache.GetKeyframe(2).mTime = TickTime::FromTicks(20);
    EXPECT_TRUE(cache.Contains(TickTime::FromTicks(10)));
    EXPECT_TRUE(cache.Contains(TickTime::FromTicks(20)));
    // Both ends are inclusive: with a span of 10 to 20 ticks, 10 and 20 hit and 21 misses.
    EXPECT_FALSE(cache.Contains(TickTime::FromTicks(21)));
}

// The mixin is a second base, so its address differs from that of the processor base. A
// QueryInterface that returned the wrong sub-object would hand callers a pointer with the wrong
// vtable.
TEST(ParameterOwnerMixinTest, AnswersBothIdentifiersAtTheMixin)
{
    TestRenderContext context;
    const InterfaceRef<TestOwner> owner = MakeOwner({}, context.Get());
    void* live = nullptr;
    void* mixin = nullptr;
    void* processor = nullptr;
    ASSERT_EQ(owner->QueryInterface(ILiveAudioParameterOwner::kIID, &live), kResultSuccess);
    ASSERT_EQ(owner->QueryInterface(ParameterOwnerMixin::kIID, &mixin), kResultSuccess);
    ASSERT_EQ(owner->QueryInterface(IAudioProcessor::kIID, &processor), kResultSuccess);
    // The implicit conversion applies the base offset, giving the address that both mixin
    // identifiers must produce.
    ParameterOwnerMixin* expected = owner.Get();
    EXPECT_EQ(live, static_cast<ILiveAudioParameterOwner*>(expected));
    EXPECT_EQ(mixin, expected);
    EXPECT_EQ(processor, static_cast<IAudioProcessor*>(owner.Get()));
    EXPECT_NE(mixin, processor);
    // Each successful query left a reference that the caller must drop. A void pointer has no
    // type, so each one is cast back to the interface that was asked for before Release.
    static_cast<ILiveAudioParameterOwner*>(live)->Release();
    static_cast<ParameterOwnerMixin*>(mixin)->Release();
    static_cast<IAudioProcessor*>(processor)->Release();
}

// The switch position is left at its default of 1, beyond the end of the empty list. Init and the
// update must still succeed, the switch reads false, and kTime_Max stands for no further change.
TEST(ParameterOwnerMixinTest, WithoutParametersNothingChanges)
{
    TestRenderContext context;
    const InterfaceRef<TestOwner> owner = MakeOwner({}, context.Get());
    EXPECT_EQ(owner->GetNextParameterChange(kTime_Zero), kTime_Max);
    owner->UpdateParameters(kTime_Zero);
    EXPECT_EQ(owner->GetValueCount(), 0u);
    EXPECT_FALSE(owner->GetBoolValue());
}

// Position 0 is a float and position 1 the switch. Their keyframes fall at different samples, 480
// and 960, so the next change has to be the earliest across all parameters.
TEST(ParameterOwnerMixinTest, UpdateTakesTheFloatsAndTheSwitchAtTheirPositions)
{
    TestRenderContext context;
    const auto gain = KeyframedParameter::Make(0.5f);
    const auto mute = KeyframedParameter::MakeSwitch(false);
    const TickTime change(480, kRate);
    gain->AddKeyframe(kTime_Zero, 0.5f);
    gain->AddKeyframe(change, 0.25f);
    mute->AddKeyframe(kTime_Zero, 0.0f);
    mute->AddKeyframe(TickTime(960, kRate), 1.0f);
    const InterfaceRef<TestOwner> owner = MakeOwner({AsParam(gain), AsParam(mute)}, context.Get());

    // Nothing is evaluated before the first update.
    EXPECT_EQ(owner->GetValue(0), 0.0f);
    EXPECT_FALSE(owner->GetBoolValue());

    owner->UpdateParameters(kTime_Zero);
    EXPECT_EQ(owner->GetValue(0), 0.5f);
    EXPECT_EQ(owner->GetValue(1), 0.0f);
    EXPECT_FALSE(owner->GetBoolValue());
    // The gain changes at sample 480 and the switch at 960, so the smaller of the two is reported.
    EXPECT_EQ(owner->GetNextParameterChange(kTime_Zero), change);

    owner->UpdateParameters(TickTime(960, kRate));
    EXPECT_EQ(owner->GetValue(0), 0.25f);
    // The switch's position still counts as a value slot, but its float stays zero even when the
    // switch is on; its state is only available through GetBoolValue.
    EXPECT_EQ(owner->GetValue(1), 0.0f);
    EXPECT_TRUE(owner->GetBoolValue());
    EXPECT_EQ(owner->GetNextParameterChange(TickTime(960, kRate)), kTime_Max);

    // Each parameter gets its own cache, of the kind its position needs.
    const auto gainCaches = gain->GetCachesSeen();
    const auto muteCaches = mute->GetCachesSeen();
    // Two updates have run, yet each parameter has seen a single cache, so the cache is kept
    // between updates and not rebuilt.
    ASSERT_EQ(gainCaches.size(), 1u);
    ASSERT_EQ(muteCaches.size(), 1u);
    EXPECT_NE(dynamic_cast<Ferro::KeyframeCache<Ferro::Keyframe<float>>*>(gainCaches[0]), nullptr);
    EXPECT_NE(dynamic_cast<Ferro::KeyframeCache<Ferro::Keyframe<bool>>*>(muteCaches[0]), nullptr);
}

// Updates belong to the audio thread's work, where allocation can stall, so everything they need
// has to be in place once Init returns.
TEST(ParameterOwnerMixinTest, UpdatesAllocateNothing)
{
    TestRenderContext context({.mIsRealtime = false});
    const auto gain = KeyframedParameter::Make(0.5f);
    gain->AddKeyframe(TickTime(100, kRate), 1.0f, VL::Test::KeyframeInterpolation::kLinear);
    gain->AddKeyframe(TickTime(900, kRate), 0.0f);
    const auto mute = KeyframedParameter::MakeSwitch(false);
    const InterfaceRef<TestOwner> owner = MakeOwner({AsParam(gain), AsParam(mute)}, context.Get());

    // Created only after the owner is set up, so allocations made by Init are not counted.
    VL::Test::AllocationCounter counter;
    TickTime next = kTime_Zero;
    // Blocks start at samples 0, 64 and so on up to 15 * 64 = 960, which covers the time before
    // the ramp, the ramp from 100 to 900 and the time after it.
    for (int block = 0; block < 16; ++block)
    {
        const TickTime time(block * 64, kRate);
        owner->UpdateParameters(time);
        next = owner->GetNextParameterChange(time);
    }
    EXPECT_EQ(counter.GetCount(), 0u);
    // Past the last keyframe: its value, and no further change.
    EXPECT_EQ(owner->GetValue(0), 0.0f);
    EXPECT_EQ(next, kTime_Max);

    // Inside the ramp the value is the host's interpolation, and the next
    // change is immediate.
    owner->UpdateParameters(TickTime(500, kRate));
    // Sample 500 is 400 of the 800 samples into a ramp from 1.0 to 0.0, which gives 0.5. Going
    // back from 960 to 500 also shows that updates need not move forward in time.
    EXPECT_EQ(owner->GetValue(0), 0.5f);
    EXPECT_LT(owner->GetNextParameterChange(TickTime(500, kRate)), TickTime(501, kRate));
}

// In these cases an owner takes a frozen copy when cloning is allowed and the context is either
// offline or nested. Otherwise it uses the host's own object, so later edits are heard.
TEST(ParameterOwnerMixinTest, WhenHostParametersAreUsedAndWhenFrozenCopies)
{
    struct Case
    {
        const char* mName;
        bool mRealtime;
        bool mNested;
        bool mAllowCloning;
        bool mExpectCopy;
    };
    for (const Case& c :
         {Case{"realtime top level", true, false, true, false},
          Case{"realtime nested", true, true, true, true}, Case{"offline", false, false, true, true},
          Case{"offline, cloning not allowed", false, false, false, false}})
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context({.mIsRealtime = c.mRealtime, .mUpdateInterval = 128});
        if (c.mNested)
        {
            // An iteration begun on the context is what makes it nested for the owners created
            // below.
            context.Get()->BeginIteration();
        }
        const auto host = KeyframedParameter::Make(0.5f);
        const InterfaceRef<TestOwner> first = MakeOwner({AsParam(host)}, context.Get(), -1, c.mAllowCloning);
        const InterfaceRef<TestOwner> second = MakeOwner({AsParam(host)}, context.Get(), -1, c.mAllowCloning);
        const ParamRef used = first->GetParameters()[0];
        // Two owners given the same host parameter must end up with the same object, whether that
        // is the host's or a copy.
        EXPECT_EQ(second->GetParameters()[0].Get(), used.Get());

        auto* usedParam = static_cast<KeyframedParameter*>(used.Get());
        if (c.mExpectCopy)
        {
            EXPECT_NE(used.Get(), AsParam(host).Get());
            // One clone serves both owners: the first Init registers it in the context under the
            // host parameter, and the second finds it there.
            EXPECT_EQ(host->GetCloneCount(), 1);
            EXPECT_TRUE(usedParam->WasClonedForNewProcessor());
            EXPECT_EQ(context.Concrete().FindParameter(InterfaceRef<QelUnknown>(host)).Get(),
                      InterfaceRef<QelUnknown>(used).Get());
        }
        else
        {
            EXPECT_EQ(used.Get(), AsParam(host).Get());
            EXPECT_EQ(host->GetCloneCount(), 0);
        }
        // Each owner prepares what it uses.
        const auto prepares = usedParam->GetPrepareCalls();
        // Two owners sharing one object give two prepare calls on it, even when that object is a
        // copy made only once.
        ASSERT_EQ(prepares.size(), 2u);
        EXPECT_EQ(prepares[0].mUpdateInterval, 128u);
        EXPECT_EQ(prepares[0].mSampleRate, kRate);
        EXPECT_TRUE(prepares[0].mFlag);

        // Host edits reach the owners only when they use the host's object.
        host->SetConstant(0.75f);
        first->UpdateParameters(kTime_Zero);
        // The copy keeps the 0.5 it had when it was cloned, while an owner on the host's object
        // sees the new 0.75.
        EXPECT_EQ(first->GetValue(0), c.mExpectCopy ? 0.5f : 0.75f);
    }
}

TEST(ParameterOwnerMixinTest, SharedLiveParametersAreListedOnce)
{
    TestRenderContext context;
    const auto shared = KeyframedParameter::Make(1.0f);
    const auto own = KeyframedParameter::Make(1.0f);
    const auto quiet = KeyframedParameter::Make(1.0f);
    shared->SetLive(true);
    own->SetLive(true);
    const InterfaceRef<TestOwner> first = MakeOwner({AsParam(shared), AsParam(quiet)}, context.Get(), -1);
    const InterfaceRef<TestOwner> second = MakeOwner({AsParam(own), AsParam(shared)}, context.Get(), -1);

    // GetLiveParameters adds to the caller's set without clearing it, so one set can gather from
    // several owners and a shared parameter collapses to one entry. The parameter that is not live
    // is left out.
    std::set<ParamRef> live;
    first->GetLiveParameters(live);
    InterfaceRef<ILiveAudioParameterOwner>(second)->GetLiveParameters(live);
    EXPECT_EQ(live, (std::set<ParamRef>{AsParam(shared), AsParam(own)}));
}

// With the clone argument true, each parameter is cloned and prepared with the rate and interval
// passed in. With false, the parameter objects are shared, but the caches and values are still the
// new owner's own.
TEST(ParameterOwnerMixinTest, CopyFromClonesOrSharesAndStartsAfresh)
{
    TestRenderContext context;
    const auto gain = KeyframedParameter::Make(0.5f);
    const auto mute = KeyframedParameter::MakeSwitch(true);
    const InterfaceRef<TestOwner> source = MakeOwner({AsParam(gain), AsParam(mute)}, context.Get());
    // Gives the source evaluated values, 0.5 and true, so the zeros seen in the copy before its
    // first update show that these are not carried over.
    source->UpdateParameters(kTime_Zero);

    const InterfaceRef<TestOwner> cloned(new TestOwner());
    cloned->CopyFrom(*source, true, FrameRate(44100.0), 64);
    EXPECT_EQ(gain->GetCloneCount(), 1);
    EXPECT_FALSE(gain->GetLastCloneFlag());
    for (std::size_t i = 0; i < 2; ++i)
    {
        auto* copy = static_cast<KeyframedParameter*>(cloned->GetParameters()[i].Get());
        EXPECT_NE(copy, source->GetParameters()[i].Get());
        const auto prepares = copy->GetPrepareCalls();
        ASSERT_EQ(prepares.size(), 1u);
        EXPECT_EQ(prepares[0].mUpdateInterval, 64u);
        EXPECT_EQ(prepares[0].mSampleRate, FrameRate(44100.0));
        // The flag is false although the source was initialised with true, so CopyFrom does not
        // pass on the source's setting.
        EXPECT_FALSE(prepares[0].mFlag);
    }
    EXPECT_EQ(cloned->GetValue(0), 0.0f);
    EXPECT_FALSE(cloned->GetBoolValue());
    cloned->UpdateParameters(kTime_Zero);
    EXPECT_EQ(cloned->GetValue(0), 0.5f);
    EXPECT_TRUE(cloned->GetBoolValue());
    // Caches are never shared with the source.
    EXPECT_NE(gain->GetCachesSeen()[0],
              static_cast<KeyframedParameter*>(cloned->GetParameters()[0].Get())->GetCachesSeen()[0]);

    const InterfaceRef<TestOwner> sharing(new TestOwner());
    sharing->CopyFrom(*source, false, kRate, 64);
    EXPECT_EQ(sharing->GetParameters()[0].Get(), source->GetParameters()[0].Get());
    // Sharing does not prepare the parameter again; the single call is the one from the source's
    // Init.
    EXPECT_EQ(gain->GetPrepareCalls().size(), 1u);
    sharing->UpdateParameters(kTime_Zero);
    // One cache belongs to the source and one to the sharing owner, so each can evaluate at its
    // own time without disturbing the other's window.
    EXPECT_EQ(gain->GetCachesSeen().size(), 2u);

    // Only the second parameter fails to clone, so the exception comes from a list whose first
    // entry can still be cloned.
    mute->SetCloneFails(true);
    const InterfaceRef<TestOwner> failing(new TestOwner());
    EXPECT_THROW(failing->CopyFrom(*source, true, kRate, 64), NullInterfaceException);
}

TEST(ParameterOwnerMixinTest, EmptyParametersAndForeignContextsRaise)
{
    TestRenderContext realtime;
    TestRenderContext offline({.mIsRealtime = false});
    const InterfaceRef<TestOwner> owner(new TestOwner());
    // An empty entry raises both where the host's object would be used directly and, in the next
    // check, where it would be cloned. A null context raises even with no parameters to look at.
    EXPECT_THROW(owner->Init({ParamRef()}, kRate, -1, false, realtime.Get(), true), NullInterfaceException);
    EXPECT_THROW(owner->Init({ParamRef()}, kRate, -1, false, offline.Get(), true), NullInterfaceException);
    EXPECT_THROW(owner->Init({}, kRate, -1, false, InterfaceRef<IAudioRenderContext>(), true),
                 NullInterfaceException);
}

// The test keeps its own references to the parameters, so they outlive the owner and their detach
// counts can be read after the inner scope ends.
TEST(ParameterOwnerMixinTest, DestructionDetachesEveryParameterOnce)
{
    TestRenderContext context;
    const auto gain = KeyframedParameter::Make(1.0f);
    const auto mute = KeyframedParameter::MakeSwitch(false);
    {
        const InterfaceRef<TestOwner> owner = MakeOwner({AsParam(gain), AsParam(mute)}, context.Get());
        EXPECT_EQ(gain->GetDetachCount(), 0);
    }
    EXPECT_EQ(gain->GetDetachCount(), 1);
    EXPECT_EQ(mute->GetDetachCount(), 1);
}

// A second Init lets go of the first parameters: each one the new list does
// not keep is detached once, before its last reference goes; a kept one stays
// attached until the owner goes.
TEST(ParameterOwnerMixinTest, SecondInitDetachesTheParametersItDrops)
{
    TestRenderContext context;
    const auto gain = KeyframedParameter::Make(1.0f);
    const auto pan = KeyframedParameter::Make(0.5f);
    const auto kept = KeyframedParameter::Make(0.25f);
    {
        const InterfaceRef<TestOwner> owner = MakeOwner({AsParam(gain), AsParam(kept)}, context.Get(), -1);
        ASSERT_EQ(owner->Init({AsParam(pan), AsParam(kept)}, kRate, -1, true, context.Get(), true),
                  kResultSuccess);
        EXPECT_EQ(gain->GetDetachCount(), 1);
        EXPECT_EQ(kept->GetDetachCount(), 0);
        EXPECT_EQ(pan->GetDetachCount(), 0);
        ASSERT_EQ(owner->GetParameters().size(), 2u);
        EXPECT_EQ(owner->GetParameters()[0].Get(), AsParam(pan).Get());
        // The second list replaces the first: two values, not four.
        EXPECT_EQ(owner->GetValueCount(), 2u);
    }
    // Still one after the owner is gone, so a parameter dropped by the second Init is not detached
    // again by the destructor.
    EXPECT_EQ(gain->GetDetachCount(), 1);
    EXPECT_EQ(pan->GetDetachCount(), 1);
    EXPECT_EQ(kept->GetDetachCount(), 1);
}

// Effect parameters are numbered without the switch, so a position after it maps to one index
// less: with the switch at 2, position 3 drives effect parameter 2.
TEST(ParameterOwnerMixinTest, FilterControlsNumberTheEffectParametersAroundTheSwitch)
{
    TestRenderContext context;
    const auto filter = RecordingAudioFilter::Make({0.1f, 0.2f, 0.3f});
    std::vector<InterfaceRef<KeyframedParameter>> params;
    ParamList list;
    for (int i = 0; i < 4; ++i)
    {
        params.push_back(KeyframedParameter::Make(0.0f));
        list.push_back(AsParam(params.back()));
    }
    // The switch in the middle: positions 0 and 1 carry effect parameters 0 and
    // 1, position 3 carries 2.
    const InterfaceRef<TestOwner> owner = MakeOwner(list, context.Get(), 2);
    owner->AttachFilterControls(InterfaceRef<IAudioFilter>(filter.Get()));

    // The switch has no effect parameter behind it, so it gets no control.
    EXPECT_TRUE(params[2]->GetControls().empty());
    const struct
    {
        int mPosition;
        unsigned int mEffectIndex;
        float mValue;
    } expected[] = {{0, 0, 0.1f}, {1, 1, 0.2f}, {3, 2, 0.3f}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.mPosition);
        const auto controls = params[e.mPosition]->GetControls();
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(params[e.mPosition]->GetControlFlags(), std::vector<bool>{true});
        auto* control = dynamic_cast<AudioFilterControl*>(controls[0].Get());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetIndex(), e.mEffectIndex);
        // The control already holds the effect's current value when it is attached.
        EXPECT_EQ(control->GetValue(), e.mValue);
    }
    // A push on position 3 has to travel through its control and reach the filter as a single set
    // call on index 2.
    params[3]->PushValue(0.9f);
    const auto calls = filter->GetSetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mIndex, 2u);
    EXPECT_EQ(calls[0].mValue, 0.9f);
}

TEST(AudioFilterControlTest, ReadsAtConstructionWritesThroughAndClones)
{
    // Only index 3 is non-zero, so reading any other index would show up as 0.
    const auto filter = RecordingAudioFilter::Make({0.0f, 0.0f, 0.0f, 0.625f});
    const InterfaceRef<QelUnknown> description = KeyframedParameter::Make(0.0f)->AsUnknown();
    filter->SetQueryResult(description);
    AudioFilterControl control(InterfaceRef<IAudioFilter>(filter.Get()), 3);
    // The same type code as a float keyframe.
    EXPECT_EQ(control.GetType(), 9);
    EXPECT_EQ(control.GetValue(), 0.625f);
    EXPECT_EQ(control.QueryParameter().Get(), description.Get());

    control.SetValue(0.25f);
    const auto calls = filter->GetSetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mIndex, 3u);
    EXPECT_EQ(calls[0].mValue, 0.25f);
    // SetValue updates the control's stored value as well as the effect, so GetValue agrees
    // without asking the filter.
    EXPECT_EQ(control.GetValue(), 0.25f);

    // The value is not read back from the effect...
    filter->SetParameter(3, 0.5f);
    EXPECT_EQ(control.GetValue(), 0.25f);
    // ...but a clone reads it afresh.
    const ObjectPtr<Ferro::ParamValueBase> clone = control.Clone();
    auto* cloned = dynamic_cast<AudioFilterControl*>(clone.Get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->GetIndex(), 3u);
    // The clone takes 0.5 from the effect and not the 0.25 still stored in the original, because
    // it reads the parameter when it is created.
    EXPECT_EQ(cloned->GetValue(), 0.5f);

    EXPECT_THROW(AudioFilterControl(InterfaceRef<IAudioFilter>(), 0), NullInterfaceException);
}

} // namespace
} // namespace VL
