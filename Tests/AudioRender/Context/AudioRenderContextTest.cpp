/*
 * Drives a render context through its whole life: creation by the factory, nesting of levels and
 * iterations, registration of sources, clones, cached generators and track groups, and the end of
 * construction. The tests call both the public interface and the concrete class behind it, because
 * the counters and registries are reached through the concrete class. Broken preconditions are
 * captured by the fixture and compared by condition text, source file and line number. Order
 * matters throughout: clients and registrations belong between creation and EndConstruction, after
 * which calls that need the building state throw.
 */
#include <gtest/gtest.h>

#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "Support/ContractCapture.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::ContractCaptureTest;
using Test::RenderContextSettings;
using Test::TestRenderContext;

// Reports are matched by the file they come from. Creation arguments are reported under the first
// path, unbalanced nesting calls under the second.
constexpr const char* kContextFile = "Src/AudioRender/AudioRenderContext";
constexpr const char* kConstructorFile = "Src/AudioRender/AudioRenderContextConstructor";

// A plain counted object standing for a host owner or a registered renderer.
class Token : public Detail::RefCountedObject<Token, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0x1E0C2B7D, 0x54A3, 0x4F08, {0x9B, 0x61, 0x0D, 0x3E, 0x72, 0xA4, 0x15, 0xC9}};
};

// Each call makes a new object, so two tokens never share an identity and comparing pointers is
// enough to tell which one a registry returned.
InterfaceRef<QelUnknown> MakeToken()
{
    return InterfaceRef<QelUnknown>(new Token());
}

// A client of the context, as every renderer holds one.
struct Client : AudioRenderContextClient
{
};

// Adds nothing to the base fixture, whose mContracts member collects the reports that the tests
// inspect.
class AudioRenderContextTest : public ContractCaptureTest
{
};

TEST_F(AudioRenderContextTest, FactoryStoresTheSettings)
{
    // Declared before the context so that it is destroyed after it. The context hands back this
    // very address below, so the object has to outlive it.
    Prefetcher prefetcher;
    InterfaceRef<IAudioRenderContext> context;
    const TickTime start = TickTime::FromTicks(100);
    const TickTime end = TickTime::FromTicks(900);
    // Neighbouring flags and numbers differ on purpose: the four trailing flags alternate true,
    // false, true, false, and 2048, 128 and 7 are distinct, so exchanging two neighbours would
    // fail a check below.
    ASSERT_EQ(VorelFactory::CreateAudioRenderContext(2048, true, true, start, end, 128,
                                                     TickTime::FromTicks(7), &prefetcher, "seq", true, false,
                                                     true, false, &context),
              kResultSuccess);
    ASSERT_TRUE(context);
    EXPECT_EQ(mContracts.GetCount(), 0u);

    EXPECT_TRUE(context->GetIsRealtime());
    EXPECT_TRUE(context->GetRecordEnabled());
    EXPECT_EQ(context->GetRecordStart(), start);
    EXPECT_EQ(context->GetRecordEnd(), end);
    // The host flag is not among the creation arguments. It starts as false and changes only
    // through its setter.
    EXPECT_FALSE(context->GetHostFlag());
    context->SetHostFlag(true);
    EXPECT_TRUE(context->GetHostFlag());

    // Converting the reference asks the object for its concrete class. The next check shows that
    // this gives the same object and not a wrapper around it.
    InterfaceRef<AudioRenderContext> concrete(context);
    ASSERT_TRUE(concrete);
    EXPECT_EQ(static_cast<IAudioRenderContext*>(concrete.Get()), context.Get());
    EXPECT_EQ(concrete->GetMaxFrames(), 2048u);
    EXPECT_EQ(concrete->GetUpdateInterval(), 128u);
    EXPECT_EQ(concrete->GetReferenceTime(), TickTime::FromTicks(7));
    EXPECT_EQ(concrete->GetPrefetcher(), &prefetcher);
    EXPECT_TRUE(concrete->GetFaderFlag());
    EXPECT_FALSE(concrete->GetPannerFlag());
    EXPECT_TRUE(concrete->GetFilterFlag());
    EXPECT_FALSE(concrete->GetSendFlag());

    // Interface, class identifier and QelUnknown are all the object itself.
    void* asUnknown = nullptr;
    ASSERT_EQ(context->QueryInterface(QelUnknown::kIID, &asUnknown), kResultSuccess);
    EXPECT_EQ(asUnknown, static_cast<QelUnknown*>(context.Get()));
    // QueryInterface added a reference for the raw pointer, which no InterfaceRef owns here.
    // Without this Release the context would leak.
    static_cast<QelUnknown*>(asUnknown)->Release();
}

// The form with a smoothing choice keeps it; a value that names no choice is
// refused and makes no context.
TEST_F(AudioRenderContextTest, TheSmoothingChoiceIsKeptAndAnUnknownOneRefused)
{
    struct Case
    {
        AutomationSmoothing mSmoothing;
        int mResult;
        bool mSmooth;
    };
    // The values 2 and -1 lie just outside the two named choices, one on each side, so a check of
    // only the upper or only the lower bound would let one of them through.
    for (const Case& c :
         {Case{AutomationSmoothing::kStepped, kResultSuccess, false},
          Case{AutomationSmoothing::kLinear, kResultSuccess, true},
          Case{static_cast<AutomationSmoothing>(2), static_cast<int>(kResultNotSupported), false},
          Case{static_cast<AutomationSmoothing>(-1), static_cast<int>(kResultNotSupported), false}})
    {
        SCOPED_TRACE(static_cast<int>(c.mSmoothing));
        Prefetcher prefetcher;
        InterfaceRef<IAudioRenderContext> context;
        EXPECT_EQ(VorelFactory::CreateAudioRenderContext(512, false, false, kTime_Zero, kTime_Zero, 64,
                                                         kTime_Zero, &prefetcher, "", false, false, false,
                                                         false, c.mSmoothing, &context),
                  c.mResult);
        // A refused call must leave the output reference empty, so callers can test either the
        // result or the reference.
        EXPECT_EQ(static_cast<bool>(context), c.mResult == kResultSuccess);
        if (context)
        {
            EXPECT_EQ(InterfaceRef<AudioRenderContext>(context)->IsSmoothing(), c.mSmooth);
        }
    }
}

TEST_F(AudioRenderContextTest, BrokenCreationArgumentsAreReportedAndTheContextIsMadeAnyway)
{
    struct Case
    {
        bool mNullPrefetcher;
        TickTime mStart;
        TickTime mEnd;
        const char* mCondition;
        int mLine;
    };
    // One tick outside the permitted range is the smallest violation. It shows that the limits
    // themselves are still accepted and that the comparison is not off by one.
    const TickTime belowMin = TickTime::FromTicks(kTime_Min.GetTicks() - 1);
    const TickTime aboveMax = TickTime::FromTicks(kTime_Max.GetTicks() + 1);
    // Each row breaks exactly one condition, so exactly one report is expected. The other
    // arguments stay valid, as kTime_Zero lies within both limits.
    for (const Case& c : {Case{true, kTime_Zero, kTime_Zero, "inPrefetcher != NULL", 110},
                          Case{false, belowMin, kTime_Zero, "inRecordStart >= Tessel::kTime_Min", 111},
                          Case{false, kTime_Zero, aboveMax, "inRecordEnd <= Tessel::kTime_Max", 112}})
    {
        SCOPED_TRACE(c.mCondition);
        // The capture lives as long as the fixture, so reports from the previous row would
        // otherwise spoil the check for a single one.
        mContracts.Clear();
        Prefetcher prefetcher;
        InterfaceRef<IAudioRenderContext> context;
        EXPECT_EQ(VorelFactory::CreateAudioRenderContext(512, false, false, c.mStart, c.mEnd, 64, kTime_Zero,
                                                         c.mNullPrefetcher ? nullptr : &prefetcher, "", false,
                                                         false, false, false, &context),
                  kResultSuccess);
        EXPECT_TRUE(mContracts.HasSingle(c.mCondition, kContextFile, c.mLine));
        ASSERT_TRUE(context);
        // The bad value is stored as given and not clamped: in the second row the context returns
        // a start one tick below kTime_Min.
        EXPECT_EQ(context->GetRecordStart(), c.mStart);
    }
}

// Follows the pair of iteration and level through two nested iterations. An iteration starts at
// level 0 and saves the level around it, giving (0,0), (0,1), (1,0), (1,1), (2,0), and then back
// through (1,1) and (1,0) to (0,1).
TEST_F(AudioRenderContextTest, ClientsRecordTheNestingAndOfflineFollowsIt)
{
    TestRenderContext realtime;
    IAudioRenderContext& context = *realtime.Get();
    AudioRenderContext& concrete = realtime.Concrete();
    EXPECT_FALSE(context.GetIsOffline());

    context.BeginLevel();
    context.BeginIteration();
    // Init copies the current position into the client, so it keeps iteration 1 and level 0
    // however the context moves on afterwards.
    Client nested;
    ASSERT_EQ(nested.Init(realtime.Get(), kFrameRate_Audio48000), kResultSuccess);
    EXPECT_EQ(nested.GetClientIteration(), 1u);
    EXPECT_EQ(nested.GetClientLevel(), 0u);
    EXPECT_EQ(nested.GetSampleRate(), kFrameRate_Audio48000);
    // The context was created as realtime, yet it answers offline while an iteration is open.
    // Callers must not treat the answer as a constant during construction.
    EXPECT_TRUE(context.GetIsOffline());

    context.BeginLevel();
    context.BeginIteration();
    EXPECT_EQ(concrete.GetIteration(), 2u);
    context.EndIteration();
    // Ending iteration 2 restores the level that was current when it began, which is 1, and not
    // the level 0 it started with.
    EXPECT_EQ(concrete.GetLevel(), 1u);
    context.EndLevel();
    context.EndIteration();

    // The outer level comes back with the outer iteration.
    EXPECT_EQ(concrete.GetIteration(), 0u);
    EXPECT_EQ(concrete.GetLevel(), 1u);
    EXPECT_FALSE(context.GetIsOffline());
    Client outer;
    outer.Init(realtime.Get(), kFrameRate_Audio48000);
    EXPECT_EQ(outer.GetClientIteration(), 0u);
    EXPECT_EQ(outer.GetClientLevel(), 1u);

    // CopyFrom takes over the recorded position and the context of the other client. The context
    // itself is at iteration 0 by now, so the 1 can only come from the copy.
    Client copy;
    copy.CopyFrom(nested);
    EXPECT_EQ(copy.GetClientIteration(), 1u);
    EXPECT_EQ(copy.GetRenderContext().Get(), nested.GetRenderContext().Get());
    EXPECT_EQ(mContracts.GetCount(), 0u);

    // A context made as not realtime is offline even with no iteration open.
    TestRenderContext offline({.mIsRealtime = false});
    EXPECT_TRUE(offline.Get()->GetIsOffline());
}

TEST_F(AudioRenderContextTest, UnbalancedEndsAreReportedAndChangeNothing)
{
    TestRenderContext test;
    IAudioRenderContext& context = *test.Get();
    AudioRenderContext& concrete = test.Concrete();
    const InterfaceRef<QelUnknown> owner = MakeToken();
    InterfaceRef<IAudioGenerator> silence;
    VorelFactory::CreateSilentRenderer(kAudioChannelType_Mono, &silence);
    // Registered at iteration 0 so that a wrongly accepted EndIteration would show: ending an
    // iteration discards its cached generators, and this one must still be found.
    concrete.RegisterCachedGenerator(owner, InterfaceRef<ICachedAudioGenerator>(silence));

    context.BeginLevel();
    // A level is open but no iteration is. The call is reported and returns without touching the
    // counter, the level or the cached generators.
    context.EndIteration();
    EXPECT_TRUE(mContracts.HasSingle("mIteration > 0", kConstructorFile, 88));
    EXPECT_EQ(concrete.GetIteration(), 0u);
    EXPECT_EQ(concrete.GetLevel(), 1u);
    EXPECT_TRUE(concrete.FindCachedGenerator(owner));

    mContracts.Clear();
    context.EndLevel();
    // The first EndLevel closes the level opened above, going from 1 to 0. Only this second one is
    // unbalanced, and it must not wrap the unsigned counter below zero.
    context.EndLevel();
    EXPECT_TRUE(mContracts.HasSingle("mLevel > 0", kConstructorFile, 110));
    EXPECT_EQ(concrete.GetLevel(), 0u);

    // Bracketing still works afterwards.
    mContracts.Clear();
    context.BeginIteration();
    context.EndIteration();
    EXPECT_EQ(concrete.GetIteration(), 0u);
    EXPECT_EQ(mContracts.GetCount(), 0u);
}

TEST_F(AudioRenderContextTest, RegistriesKeepTheFirstValueUnderTheOwnersIdentity)
{
    TestRenderContext test;
    AudioRenderContext& context = test.Concrete();
    using Register =
        void (AudioRenderContext::*)(const InterfaceRef<QelUnknown>&, const InterfaceRef<QelUnknown>&);
    using Find = InterfaceRef<QelUnknown> (AudioRenderContext::*)(const InterfaceRef<QelUnknown>&) const;
    // The four registries have the same signatures, so member pointers let one body check them
    // all. A registry with a different rule needs its own test, as cached generators and track
    // groups have.
    struct Case
    {
        const char* mName;
        Register mRegister;
        Find mFind;
    };
    for (const Case& c :
         {Case{"source", &AudioRenderContext::RegisterSource, &AudioRenderContext::FindSource},
          Case{"content", &AudioRenderContext::RegisterContent, &AudioRenderContext::FindContent},
          Case{"clone", &AudioRenderContext::RegisterClone, &AudioRenderContext::FindClone},
          Case{"parameter", &AudioRenderContext::RegisterParameter, &AudioRenderContext::FindParameter}})
    {
        SCOPED_TRACE(c.mName);
        // The owner is given once through a second interface of the object.
        InterfaceRef<IAudioGenerator> owner;
        VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &owner);
        // The cast goes up from the second interface and does not query, so the pointer may differ
        // from the one the object gives as its identity. A registry that compared raw pointers
        // would miss the match.
        const InterfaceRef<QelUnknown> ownerAsCache(
            static_cast<QelUnknown*>(InterfaceRef<ICachedAudioGenerator>(owner).Get()));
        const InterfaceRef<QelUnknown> first = MakeToken();
        const InterfaceRef<QelUnknown> second = MakeToken();

        EXPECT_FALSE((context.*c.mFind)(InterfaceRef<QelUnknown>(owner)));
        (context.*c.mRegister)(InterfaceRef<QelUnknown>(owner), first);
        (context.*c.mRegister)(ownerAsCache, second);
        // The second registration named the same owner, so it was ignored. Both spellings of the
        // owner must lead to the first value.
        EXPECT_EQ((context.*c.mFind)(InterfaceRef<QelUnknown>(owner)).Get(), first.Get());
        EXPECT_EQ((context.*c.mFind)(ownerAsCache).Get(), first.Get());
        EXPECT_FALSE((context.*c.mFind)(MakeToken()));
    }

    const InterfaceRef<QelUnknown> source = MakeToken();
    context.RegisterClone(source, MakeToken());
    // Clearing empties the clone registry during construction, so a later search for the same
    // source starts afresh.
    context.ClearCloneRegistry();
    EXPECT_FALSE(context.FindClone(source));
}

TEST_F(AudioRenderContextTest, CachedGeneratorsBelongToTheirIteration)
{
    TestRenderContext test;
    AudioRenderContext& context = test.Concrete();
    InterfaceRef<IAudioGenerator> mono;
    InterfaceRef<IAudioGenerator> stereo;
    VorelFactory::CreateSilentRenderer(kAudioChannelType_Mono, &mono);
    VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &stereo);
    const InterfaceRef<ICachedAudioGenerator> outerGenerator(mono);
    const InterfaceRef<ICachedAudioGenerator> innerGenerator(stereo);
    const InterfaceRef<QelUnknown> owner = MakeToken();

    // Within one iteration the first generator registered for an owner wins and the second is
    // dropped.
    context.RegisterCachedGenerator(owner, outerGenerator);
    context.RegisterCachedGenerator(owner, innerGenerator);
    EXPECT_EQ(context.FindCachedGenerator(owner).Get(), outerGenerator.Get());

    context.BeginIteration();
    // A new iteration begins with no cached generators, so the owner is unknown here although the
    // outer iteration has an entry for it. The same owner can then be given a different generator.
    EXPECT_FALSE(context.FindCachedGenerator(owner));
    context.RegisterCachedGenerator(owner, innerGenerator);
    EXPECT_EQ(context.FindCachedGenerator(owner).Get(), innerGenerator.Get());
    context.EndIteration();
    // The outer entry returns unchanged and the inner one is gone, so an iteration cannot leak its
    // generators into the one around it.
    EXPECT_EQ(context.FindCachedGenerator(owner).Get(), outerGenerator.Get());
}

TEST_F(AudioRenderContextTest, TrackGroupsKeepTheFirstAndCountEveryRegistration)
{
    TestRenderContext test;
    AudioRenderContext& context = test.Concrete();
    const InterfaceRef<QelUnknown> owner = MakeToken();
    const InterfaceRef<QelUnknown> first = MakeToken();
    // Starts at a value that is not zero to prove that a failed search writes 0 and does not leave
    // the variable alone.
    unsigned int count = 99;
    EXPECT_FALSE(context.FindTrackGroup(owner, count));
    EXPECT_EQ(count, 0u);

    context.RegisterTrackGroup(owner, first);
    EXPECT_EQ(context.FindTrackGroup(owner, count).Get(), first.Get());
    EXPECT_EQ(count, 1u);
    // The new group is discarded but the registration is still counted, so the count tells how
    // many times the owner was registered and not how many groups are held.
    context.RegisterTrackGroup(owner, MakeToken());
    EXPECT_EQ(context.FindTrackGroup(owner, count).Get(), first.Get());
    EXPECT_EQ(count, 2u);
}

TEST_F(AudioRenderContextTest, EndConstructionDropsTheBuildingState)
{
    TestRenderContext test;
    IAudioRenderContext& context = *test.Get();
    AudioRenderContext& concrete = test.Concrete();
    EXPECT_STREQ(context.GetName().c_str(), "test");
    // Declared while construction is still open, so that the last check can show the buffer
    // surviving the end of it.
    concrete.DeclareStackBuffer(2, 256, 0, 0);

    context.EndConstruction();
    EXPECT_TRUE(context.GetName().empty());
    const InterfaceRef<QelUnknown> owner = MakeToken();
    unsigned int count = 0;
    // Nesting, flags and registries all live in the state that was dropped, so each of these calls
    // throws instead of returning a default.
    EXPECT_THROW(context.BeginIteration(), NullInterfaceException);
    EXPECT_THROW(context.EndIteration(), NullInterfaceException);
    EXPECT_THROW(context.BeginLevel(), NullInterfaceException);
    EXPECT_THROW(context.EndLevel(), NullInterfaceException);
    EXPECT_THROW(concrete.GetIteration(), NullInterfaceException);
    EXPECT_THROW(concrete.GetFaderFlag(), NullInterfaceException);
    EXPECT_THROW(concrete.RegisterSource(owner, owner), NullInterfaceException);
    EXPECT_THROW(concrete.FindTrackGroup(owner, count), NullInterfaceException);
    EXPECT_THROW(concrete.FindCachedGenerator(owner), NullInterfaceException);
    Client late;
    // Init has to read the nesting position, so a client cannot join a context whose construction
    // has ended.
    EXPECT_THROW(late.Init(test.Get(), kFrameRate_Audio48000), NullInterfaceException);

    // What rendering needs stays.
    EXPECT_FALSE(context.GetIsOffline());
    EXPECT_EQ(concrete.GetMaxFrames(), 1024u);
    EXPECT_TRUE(concrete.GetStackBuffer(2, 0, 0));
}

TEST_F(AudioRenderContextTest, ClientWithoutContext)
{
    Client client;
    // The missing context is first reported as a broken contract and then still throws, so a
    // caller has to expect both.
    EXPECT_THROW(client.Init(InterfaceRef<IAudioRenderContext>(), kFrameRate_Audio48000),
                 NullInterfaceException);
    EXPECT_TRUE(mContracts.HasSingle("inContext != NULL", "Src/AudioRender/AudioRenderContextClient", 52));
    // A client that was never given a context throws on use as well. It has no fallback values.
    EXPECT_THROW(client.GetMaxFrames(), NullInterfaceException);
    EXPECT_THROW(client.GetStackBuffer(2), NullInterfaceException);
}

} // namespace
} // namespace VL
