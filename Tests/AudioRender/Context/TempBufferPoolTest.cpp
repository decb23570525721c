/*
 * Checks the pool that hands out scratch buffers and views during rendering, and the lock that
 * guards their use. Entries are declared beforehand under a channel count and a nesting position,
 * then fetched by the same key, and a key that was never declared gives an empty reference.
 * Clients pass on the position they recorded in Init, so clients at one position share a buffer
 * while those nested differently do not. A locker holds the lock for a scope, and taking and using
 * the buffers must allocate nothing.
 */
#include <gtest/gtest.h>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioRender/Context/TempBufferPool.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/TestRenderContext.h"
#include "VorelFactory.h"

namespace VL
{
namespace
{

using Test::ContractCaptureTest;

TEST(TempBufferPoolTest, LargestDeclarationPerKeyWinsAndEarlierHoldersKeepTheirs)
{
    InterfaceRef<TempBufferPool> pool(new TempBufferPool());
    pool->DeclareStackBuffer(2, 1024, 0, 0);
    const InterfaceRef<StackAudioBuffer> small = pool->GetStackBuffer(2, 0, 0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->GetBuffer().GetNumChannels(), 2u);
    EXPECT_EQ(small->GetBuffer().GetMaxFrames(), 1024u);

    // A larger declaration replaces the entry with a new object instead of growing the old one, so
    // a reference fetched earlier stays at 1024 frames. Holders that need the final size must
    // fetch after the last declaration.
    pool->DeclareStackBuffer(2, 4096, 0, 0);
    const InterfaceRef<StackAudioBuffer> large = pool->GetStackBuffer(2, 0, 0);
    EXPECT_NE(large.Get(), small.Get());
    EXPECT_EQ(large->GetBuffer().GetMaxFrames(), 4096u);
    EXPECT_EQ(small->GetBuffer().GetMaxFrames(), 1024u);

    // Smaller than the 4096 already declared, so the entry is left as it is.
    pool->DeclareStackBuffer(2, 512, 0, 0);
    EXPECT_EQ(pool->GetStackBuffer(2, 0, 0).Get(), large.Get());
    EXPECT_FALSE(pool->GetStackBuffer(6, 0, 0));
}

TEST(TempBufferPoolTest, ClientsShareByChannelCountAndNestingPosition)
{
    // The full name is needed inside a test body, where plain Test would find the base class of
    // the test before the namespace.
    VL::Test::TestRenderContext test;
    IAudioRenderContext& context = *test.Get();
    struct Client : AudioRenderContextClient
    {
    };
    Client a;
    Client b;
    a.Init(test.Get(), kFrameRate_Audio48000);
    b.Init(test.Get(), kFrameRate_Audio48000);
    context.BeginLevel();
    Client deeper;
    deeper.Init(test.Get(), kFrameRate_Audio48000);
    context.EndLevel();
    context.BeginIteration();
    Client nested;
    nested.Init(test.Get(), kFrameRate_Audio48000);
    context.EndIteration();

    // The declarations come after the nesting has been closed again, so the pool can only be using
    // the positions recorded in Init: a and b at iteration 0, level 0, deeper at level 1, nested
    // in iteration 1.
    for (Client* client : {&a, &b, &deeper, &nested})
    {
        client->DeclareStackBuffer(2, 1024);
        client->DeclareStackBuffer(1, 256);
    }
    EXPECT_EQ(a.GetStackBuffer(2).Get(), b.GetStackBuffer(2).Get());
    EXPECT_NE(a.GetStackBuffer(2).Get(), a.GetStackBuffer(1).Get());
    EXPECT_NE(a.GetStackBuffer(2).Get(), deeper.GetStackBuffer(2).Get());
    EXPECT_NE(a.GetStackBuffer(2).Get(), nested.GetStackBuffer(2).Get());
    EXPECT_NE(deeper.GetStackBuffer(2).Get(), nested.GetStackBuffer(2).Get());
    EXPECT_FALSE(a.GetStackBuffer(6));
}

class StackAudioBufferTest : public ContractCaptureTest
{
};

// Lock protocol shared by both scratch classes.
template <class ScratchT>
void CheckLocking(Test::ContractCapture& ioContracts, const char* inFile)
{
    const InterfaceRef<ScratchT> scratch(new ScratchT());
    {
        StackBufferLocker<ScratchT> locker(scratch);
        EXPECT_TRUE(scratch->IsLocked());
        EXPECT_EQ(&locker.GetBuffer(), &scratch->GetBuffer());
        // A second Lock while the locker holds the first is reported but does not throw, and the
        // buffer remains usable.
        scratch->Lock();
        EXPECT_TRUE(ioContracts.HasSingle("!mLocked", inFile, 58));
        scratch->Unlock();
    }
    EXPECT_FALSE(scratch->IsLocked());
    // The locker released its lock at the end of the scope, after the manual Unlock. Anything
    // reported up to here is dropped so that the next check sees only its own report.
    ioContracts.Clear();
    scratch->Unlock();
    EXPECT_TRUE(ioContracts.HasSingle("mLocked", inFile, 67));
    EXPECT_FALSE(scratch->IsLocked());
    ioContracts.Clear();

    // An empty reference fails in the constructor, so a locker that exists has a buffer behind it.
    EXPECT_THROW(StackBufferLocker<ScratchT> none{InterfaceRef<ScratchT>()}, NullInterfaceException);
}

TEST_F(StackAudioBufferTest, LockerHoldsTheLockAndDoubleUseIsReported)
{
    {
        SCOPED_TRACE("buffer");
        CheckLocking<StackAudioBuffer>(mContracts, "Src/AudioRender/StackAudioBuffer");
    }
    {
        SCOPED_TRACE("sub-buffer");
        CheckLocking<StackAudioSubBuffer>(mContracts, "Src/AudioRender/StackAudioSubBuffer");
    }
    EXPECT_EQ(InterfaceRef<StackAudioBuffer>(new StackAudioBuffer())->GetBuffer().GetAlignment(), 4);
}

TEST(TempBufferPoolTest, SubBufferViewsAreMadeOncePerKey)
{
    InterfaceRef<TempBufferPool> pool(new TempBufferPool());
    pool->DeclareStackSubBuffer(6, 0, 0);
    const InterfaceRef<StackAudioSubBuffer> view = pool->GetStackSubBuffer(6, 0, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetBuffer().GetNumChannels(), 6u);
    // A view declares no frame capacity of its own, unlike a buffer. It shows samples only after
    // being assigned to another buffer.
    EXPECT_EQ(view->GetBuffer().GetMaxFrames(), 0u);
    pool->DeclareStackSubBuffer(6, 0, 0);
    // Views have no size to compare, so declaring the same key again keeps the existing object.
    EXPECT_EQ(pool->GetStackSubBuffer(6, 0, 0).Get(), view.Get());
    pool->DeclareStackSubBuffer(6, 0, 1);
    EXPECT_NE(pool->GetStackSubBuffer(6, 0, 1).Get(), view.Get());
    EXPECT_FALSE(pool->GetStackSubBuffer(2, 0, 0));
    // Buffers and views of one key are separate entries.
    EXPECT_FALSE(pool->GetStackBuffer(6, 0, 0));

    VL::Test::TestRenderContext test;
    struct Client : AudioRenderContextClient
    {
    };
    Client client;
    client.Init(test.Get(), kFrameRate_Audio48000);
    client.DeclareStackSubBuffer(2);
    EXPECT_TRUE(client.GetStackSubBuffer(2));
    EXPECT_FALSE(client.GetStackSubBuffer(1));
}

TEST(TempBufferPoolTest, TakingScratchBuffersWhileRenderingAllocatesNothing)
{
    InterfaceRef<TempBufferPool> pool(new TempBufferPool());
    // Everything that may allocate, the declarations and the renderer included, is done before the
    // counter is created.
    pool->DeclareStackBuffer(2, 1024, 1, 2);
    pool->DeclareStackSubBuffer(2, 1, 2);
    InterfaceRef<IAudioGenerator> silence;
    ASSERT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &silence), kResultSuccess);

    VL::Test::AllocationCounter counter;
    {
        StackBufferLocker<StackAudioBuffer> scratch(pool->GetStackBuffer(2, 1, 2));
        StackBufferLocker<StackAudioSubBuffer> tail(pool->GetStackSubBuffer(2, 1, 2));
        AudioBuffer& block = scratch.GetBuffer();
        // 300 frames fit within the 1024 declared, so setting the length needs no new memory.
        block.SetNumFrames(300);
        tail.GetBuffer().Assign(block, 100);
        silence->Render(kTime_Zero, tail.GetBuffer(), false);
        silence->Render(kTime_Zero, block, true);
        EXPECT_TRUE(block.IsSilent());
    }
    EXPECT_EQ(counter.GetCount(), 0u);
}

TEST_F(StackAudioBufferTest, AnswersOnlyItsClassAndQelUnknown)
{
    const InterfaceRef<StackAudioBuffer> scratch(new StackAudioBuffer());
    void* found = nullptr;
    EXPECT_EQ(scratch->QueryInterface(IAudioRenderContext::kIID, &found), kResultNoInterface);
    EXPECT_EQ(found, nullptr);
    // Going through QelUnknown and back shows that the class can be recovered from the bare
    // identity, although it answers to no other interface tried here.
    EXPECT_TRUE(InterfaceRef<StackAudioBuffer>(InterfaceRef<QelUnknown>(scratch.Get())));
}

} // namespace
} // namespace VL
