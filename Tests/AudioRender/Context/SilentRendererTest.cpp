/*
 * Checks the silent renderers for mono, stereo and 5.1. Each layout has one counted instance: the
 * factory and Clone hand out further references to it, the last release ends it, and the next
 * request makes a new one. The count belongs to the class and outlives a single test, so a test
 * that leaks a reference would upset the checks for kNoInstance in another. The remaining tests
 * cover interface queries, table layout, rendering and use from several threads.
 */
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Context/Silent51Renderer.h"
#include "AudioRender/Context/SilentMonoRenderer.h"
#include "AudioRender/Context/SilentStereoRenderer.h"
#include "Vorel.h"

namespace VL
{
namespace
{

TEST(SilentRendererTest, UnsupportedLayoutsLeaveTheOutParameterAlone)
{
    // Holds a live renderer before the failing calls, so that a call which cleared or replaced the
    // reference would be noticed.
    InterfaceRef<IAudioGenerator> kept;
    ASSERT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_Mono, &kept), kResultSuccess);
    IAudioGenerator* before = kept.Get();
    for (AudioChannelType type : {kAudioChannelType_16Channel, kAudioChannelType_Any, kAudioChannelType_None,
                                  kAudioChannelType_4Channel})
    {
        SCOPED_TRACE(type);
        // The code does not fit a positive int, so it is cast to compare as the signed result that
        // the factory returns.
        EXPECT_EQ(VorelFactory::CreateSilentRenderer(type, &kept), static_cast<int>(0xA00F0001u));
        EXPECT_EQ(kept.Get(), before);
    }
}

TEST(SilentRendererTest, OneInstancePerLayoutRecreatedAfterLastRelease)
{
    using State = Detail::SilentInstance<SilentStereoRenderer>;
    EXPECT_EQ(State::GetCount(), State::kNoInstance);
    {
        // The block ends the life of these references. Two factory calls and one clone bring the
        // count to 3, and leaving the block must take it back to no instance.
        InterfaceRef<IAudioGenerator> first;
        InterfaceRef<IAudioGenerator> second;
        ASSERT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &first), kResultSuccess);
        ASSERT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &second), kResultSuccess);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(State::GetCount(), 2);
        InterfaceRef<IAudioGenerator> clone = first->Clone();
        EXPECT_EQ(clone.Get(), first.Get());
        EXPECT_EQ(State::GetCount(), 3);
    }
    EXPECT_EQ(State::GetCount(), State::kNoInstance);
    // The count starts again at 1 for the new instance and does not carry on from the earlier one.
    InterfaceRef<IAudioGenerator> again;
    ASSERT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &again), kResultSuccess);
    EXPECT_EQ(State::GetCount(), 1);
}

TEST(SilentRendererTest, FormatAndQueryInterface)
{
    struct Case
    {
        AudioChannelType mType;
        InterfaceID mClassID;
    };
    for (const Case& c : {Case{kAudioChannelType_Mono, SilentMonoRenderer::kIID},
                          Case{kAudioChannelType_Stereo, SilentStereoRenderer::kIID},
                          Case{kAudioChannelType_51, Silent51Renderer::kIID}})
    {
        SCOPED_TRACE(c.mType);
        InterfaceRef<IAudioGenerator> generator;
        ASSERT_EQ(VorelFactory::CreateSilentRenderer(c.mType, &generator), kResultSuccess);

        void* format = nullptr;
        ASSERT_EQ(generator->QueryInterface(IAudioGeneratorPrivate::kIID, &format), kResultSuccess);
        // This interface sits at another address within the object than the generator, which is
        // why the pointer is compared as void and expected to differ.
        EXPECT_NE(format, static_cast<void*>(generator.Get()));
        // Attach takes over the reference that the query added, so no Release is needed here,
        // unlike for the raw pointers below.
        auto privateRef =
            InterfaceRef<IAudioGeneratorPrivate>::Attach(static_cast<IAudioGeneratorPrivate*>(format));
        EXPECT_EQ(privateRef->GetSampleRate().GetValue(), 48000.0);
        EXPECT_EQ(privateRef->GetChannelType(), c.mType);

        void* self = nullptr;
        ASSERT_EQ(generator->QueryInterface(c.mClassID, &self), kResultSuccess);
        EXPECT_EQ(self, static_cast<void*>(generator.Get()));
        // The query returned the object itself with one more reference, so releasing through the
        // generator balances it.
        generator->Release();
        ASSERT_EQ(generator->QueryInterface(QelUnknown::kIID, &self), kResultSuccess);
        EXPECT_EQ(self, static_cast<void*>(generator.Get()));
        generator->Release();

        // Starts as a non-null value so that the test can see a refused query write null to it.
        void* processor = reinterpret_cast<void*>(1);
        EXPECT_EQ(generator->QueryInterface(IAudioProcessor::kIID, &processor),
                  static_cast<int>(0xA00A0001u));
        EXPECT_EQ(processor, nullptr);

        // Counting through the second interface reaches the same object.
        InterfaceRef<ICachedAudioGenerator> cached(generator);
        ASSERT_TRUE(cached);
        // The two interfaces are compared as QelUnknown, since that is where references to one
        // object must agree.
        EXPECT_TRUE(InterfaceRef<QelUnknown>(cached) == InterfaceRef<QelUnknown>(generator));
        EXPECT_FALSE(generator->IsStateful());
    }
}

#if defined(__GNUC__)
// The slot of a virtual operation in its class's primary table: under the
// Itanium ABI a pointer to a virtual member holds 1 + the slot's byte offset.
template <class Member>
std::uintptr_t SlotOf(Member inMember)
{
    // A pointer to member is larger than one word under this ABI, and only its first word
    // describes the function. With 8-byte pointers a raw value of 17 gives (17 - 1) / 8 = slot 2.
    std::uintptr_t raw = 0;
    std::memcpy(&raw, &inMember, sizeof(raw));
    return (raw - 1) / sizeof(void*);
}

TEST(SilentRendererTest, AsUnknownFollowsTheGeneratorSlots)
{
    // Overriding the other interfaces' operations must not push AsUnknown
    // further down the first interface's table.
    EXPECT_EQ(SlotOf(&SilentRenderer::AsUnknown), SlotOf(&IAudioGenerator::Render) + 1);
}
#endif

TEST(SilentRendererTest, RenderZeroesAndMarksSilent)
{
    InterfaceRef<IAudioGenerator> generator;
    ASSERT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_51, &generator), kResultSuccess);
    AudioBuffer buffer;
    buffer.Init(6, 64);
    for (unsigned int c = 0; c < 6; ++c)
    {
        for (unsigned int i = 0; i < 64; ++i)
        {
            buffer.GetChannel(c)[i] = 1.0f;
        }
    }
    // With zero frames the render still marks the buffer silent but writes no samples, so the 1.0
    // from the fill remains.
    buffer.SetNumFrames(0);
    generator->Render(kTime_Zero, buffer, false);
    EXPECT_TRUE(buffer.IsSilent());
    EXPECT_EQ(buffer.GetChannel(0)[0], 1.0f);

    // The earlier render left the flag set, so it is cleared to prove that the second render sets
    // it again. Another time and a true last argument must make no difference to the output.
    buffer.ClearSilent();
    buffer.SetNumFrames(64);
    generator->Render(TickTime::FromTicks(12345), buffer, true);
    EXPECT_TRUE(buffer.IsSilent());
    for (unsigned int c = 0; c < 6; ++c)
    {
        for (unsigned int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(buffer.GetChannel(c)[i], 0.0f);
        }
    }
}

// Acquire and release the same class from several threads: an instance is
// never destroyed while a reference is held (a destroyed instance answers
// with a zeroed vtable and crashes, and ThreadSanitizer sees the race).
TEST(SilentRendererTest, ConcurrentAcquireAndRelease)
{
    // The workers only set this flag, and the main thread checks it once they have been joined. It
    // is captured by reference and outlives them for the same reason.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&failed]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // The three references of a round go away when it ends, so the count can drop
                    // to none while another thread is asking for the instance. Repeating this
                    // 20000 times in four threads brings creation and destruction close together.
                    InterfaceRef<IAudioGenerator> generator;
                    if (VorelFactory::CreateSilentRenderer(kAudioChannelType_Mono, &generator) !=
                        kResultSuccess)
                    {
                        failed = true;
                        return;
                    }
                    InterfaceRef<IAudioGeneratorPrivate> format(generator);
                    if (!format || format->GetChannelType() != kAudioChannelType_Mono)
                    {
                        failed = true;
                        return;
                    }
                    InterfaceRef<IAudioGenerator> clone = generator->Clone();
                    if (clone.Get() != generator.Get())
                    {
                        failed = true;
                        return;
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_FALSE(failed);
    // The workers have given back their references by now, so a count other than kNoInstance would
    // mean that an acquire or release was lost between threads.
    EXPECT_EQ(Detail::SilentInstance<SilentMonoRenderer>::GetCount(),
              Detail::SilentInstance<SilentMonoRenderer>::kNoInstance);
}

} // namespace
} // namespace VL
