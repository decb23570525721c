/*
 * Checks how scratch buffers are declared, shared and locked during rendering. Users declare a
 * channel count and a frame count; the pool keeps one buffer for each channel count and nesting
 * position and gives it to whoever asks with the same key. Clients take their position from the
 * context when they are initialised. As a buffer is shared, it is locked while in use, and a
 * second lock or a stray unlock is reported as a broken contract.
 */
#include <gtest/gtest.h>

#include "AudioRender/AudioRenderContextClient.h"
#include "AudioRender/StackBufferLocker.h"
#include "AudioRender/TempBufferPool.h"
#include "Support/ContractCapture.h"
#include "Support/TestRenderContext.h"

namespace VL
{
namespace
{

using Test::ContractCaptureTest;

// A larger declaration replaces the pool's buffer instead of resizing it, so a reference taken
// earlier keeps its old buffer and size. Holders that need the larger size must fetch the buffer
// after the last declaration.
TEST(TempBufferPoolTest, LargestDeclarationPerKeyWinsAndEarlierHoldersKeepTheirs)
{
    InterfaceRef<TempBufferPool> pool(new TempBufferPool());
    pool->DeclareStackBuffer(2, 1024, 0, 0);
    const InterfaceRef<StackAudioBuffer> small = pool->GetStackBuffer(2, 0, 0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->GetBuffer().GetNumChannels(), 2u);
    EXPECT_EQ(small->GetBuffer().GetMaxFrames(), 1024u);

    pool->DeclareStackBuffer(2, 4096, 0, 0);
    const InterfaceRef<StackAudioBuffer> large = pool->GetStackBuffer(2, 0, 0);
    EXPECT_NE(large.Get(), small.Get());
    EXPECT_EQ(large->GetBuffer().GetMaxFrames(), 4096u);
    EXPECT_EQ(small->GetBuffer().GetMaxFrames(), 1024u);

    // A smaller request changes nothing: the 4096-frame buffer stays. A channel count that was
    // never declared gives an empty reference, not a new buffer.
    pool->DeclareStackBuffer(2, 512, 0, 0);
    EXPECT_EQ(pool->GetStackBuffer(2, 0, 0).Get(), large.Get());
    EXPECT_FALSE(pool->GetStackBuffer(6, 0, 0));
}

TEST(TempBufferPoolTest, ClientsShareByChannelCountAndNestingPosition)
{
    VL::Test::TestRenderContext test;
    IAudioRenderContext& context = *test.Get();
    struct Client : AudioRenderContextClient
    {
    };
    Client a;
    Client b;
    a.Init(test.Get(), kFrameRate_Audio48000);
    b.Init(test.Get(), kFrameRate_Audio48000);
    // The position is taken at Init: deeper and nested declare their buffers only after the level
    // and the iteration have ended, yet still get buffers of their own.
    context.BeginLevel();
    Client deeper;
    deeper.Init(test.Get(), kFrameRate_Audio48000);
    context.EndLevel();
    context.BeginIteration();
    Client nested;
    nested.Init(test.Get(), kFrameRate_Audio48000);
    context.EndIteration();

    for (Client* client : {&a, &b, &deeper, &nested})
    {
        client->DeclareStackBuffer(2, 1024);
        client->DeclareStackBuffer(1, 256);
    }
    // Same count and same position share one buffer, so a and b must not use it at the same time.
    // A different count, level or iteration gives a different one.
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

TEST_F(StackAudioBufferTest, LockerHoldsTheLockAndDoubleUseIsReported)
{
    const InterfaceRef<StackAudioBuffer> scratch(new StackAudioBuffer());
    EXPECT_EQ(scratch->GetBuffer().GetAlignment(), 4);
    {
        // Locks on construction and unlocks at the end of the scope.
        StackBufferLocker<StackAudioBuffer> locker(scratch);
        EXPECT_TRUE(scratch->IsLocked());
        EXPECT_EQ(&locker.GetBuffer(), &scratch->GetBuffer());
        // Locking a buffer that is already locked is reported, not waited for.
        scratch->Lock();
        EXPECT_TRUE(mContracts.HasSingle("!mLocked", "Src/AudioRender/StackAudioBuffer", 58));
        scratch->Unlock();
    }
    EXPECT_FALSE(scratch->IsLocked());
    // Drops the reports made so far, so that HasSingle below sees only the unlock that had no lock
    // to release.
    mContracts.Clear();
    scratch->Unlock();
    EXPECT_TRUE(mContracts.HasSingle("mLocked", "Src/AudioRender/StackAudioBuffer", 67));
    EXPECT_FALSE(scratch->IsLocked());

    // An empty reference throws in the constructor, so no locker without a buffer comes into
    // being.
    EXPECT_THROW(StackBufferLocker<StackAudioBuffer> none{InterfaceRef<StackAudioBuffer>()}, NullInterfaceException);
}

TEST_F(StackAudioBufferTest, AnswersOnlyItsClassAndQelUnknown)
{
    const InterfaceRef<StackAudioBuffer> scratch(new StackAudioBuffer());
    // Must still be null after the refused query.
    void* found = nullptr;
    EXPECT_EQ(scratch->QueryInterface(IAudioRenderContext::kIID, &found), kResultNoInterface);
    EXPECT_EQ(found, nullptr);
    // Goes to the base interface and back by query, which works only if the class answers for
    // itself.
    EXPECT_TRUE(InterfaceRef<StackAudioBuffer>(InterfaceRef<QelUnknown>(scratch.Get())));
}

} // namespace
} // namespace VL
