/*
 * Checks the library's global state across Initialize and Shutdown, then its version and result
 * texts. The fixture tests share one process-wide debug database and one library instance, so each
 * relies on the previous teardown to start from a limit of 200 and a library that is shut down.
 * The version and result text tests need no such state and run without the fixture.
 */
#include "VorelLibrary.h"

#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AudioRender/Prefetch/AudioPrefetchQueue.h"
#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Basalt/Debug.h"
#include "LibraryGlobals.h"

namespace VL
{
namespace
{

constexpr const char* kKey = "Halm.Vorel.ComplexityBeforeRender";

// Leaves the setting at 200 and the library shut down, whatever a test did.
class VorelLibraryTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Removing the entry alone would not restore the limit, because a missing entry keeps the
        // current value. Initialize has to read 200 before the entry goes.
        Basalt::debug::DebugDatabase::Instance().SetEntry(kKey, "200");
        Initialize();
        Basalt::debug::DebugDatabase::Instance().RemoveEntry(kKey);
        Shutdown();
    }
};

TEST_F(VorelLibraryTest, ReadsTheNestingLimitWithTheCurrentValueAsDefault)
{
    Basalt::debug::DebugDatabase& database = Basalt::debug::DebugDatabase::Instance();
    // Text that is not a number, is negative or exceeds 32 bits gives 0: 4294967295 is accepted,
    // 4294967296 is not. Without an entry the last value stays, so 35 is still 35 in the case
    // after it.
    struct Case
    {
        const char* mEntry; // null: no entry
        unsigned int mExpected;
    };
    // Each default is the value the case before left.
    for (const Case& c : {Case{nullptr, 200}, Case{"35", 35}, Case{nullptr, 35},
                          Case{"4294967295", 4294967295u}, Case{"lots", 0}, Case{"-3", 0},
                          Case{"4294967296", 0}, Case{"", 0}, Case{nullptr, 0}, Case{"200", 200}})
    {
        SCOPED_TRACE(c.mEntry == nullptr ? "(none)" : c.mEntry);
        if (c.mEntry == nullptr)
        {
            database.RemoveEntry(kKey);
        }
        else
        {
            database.SetEntry(kKey, c.mEntry);
        }
        Initialize();
        EXPECT_EQ(GetMaxNestableSequenceInstances(), c.mExpected);
        Shutdown();
        // The limit outlives Shutdown, which is what carries it into the next case as the default.
        EXPECT_EQ(GetMaxNestableSequenceInstances(), c.mExpected);
    }
}

TEST_F(VorelLibraryTest, ShutdownStopsTheQueueAndInitializeStartsANewOne)
{
    EXPECT_EQ(Detail::GetLibraryPrefetchQueue(), nullptr);
    EXPECT_FALSE(GetAudioTimeScalerFactory());
    Initialize();
    // Holding this reference past Shutdown keeps the old factory's address from being reused, so
    // the pointer comparison further down is meaningful.
    InterfaceRef<IAudioTimeScalerFactory> firstFactory = GetAudioTimeScalerFactory();
    ASSERT_TRUE(firstFactory);
    EXPECT_TRUE(InterfaceRef<AudioTimeScalerFactory>(firstFactory));
    EXPECT_TRUE(firstFactory->CreateAudioTimeScaler(Tessel::kRenderQuality_Medium));
    AudioPrefetchQueue* first = Detail::GetLibraryPrefetchQueue();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsStopped());
    EXPECT_EQ(first->GetWorkQueue()->GetPriority(), 5);
    // A second Initialize keeps the running queue.
    Initialize();
    EXPECT_EQ(Detail::GetLibraryPrefetchQueue(), first);

    // One Shutdown undoes both Initialize calls: they are not counted. The next one finds nothing
    // running and must do no harm.
    Shutdown();
    EXPECT_EQ(Detail::GetLibraryPrefetchQueue(), nullptr);
    EXPECT_FALSE(GetAudioTimeScalerFactory());
    Shutdown();

    Initialize();
    // A new factory, and a new queue.
    ASSERT_TRUE(GetAudioTimeScalerFactory());
    EXPECT_NE(GetAudioTimeScalerFactory().Get(), firstFactory.Get());
    // Not compared with first, a raw pointer that does not keep the old queue alive: a new queue
    // could get the same address.
    AudioPrefetchQueue* second = Detail::GetLibraryPrefetchQueue();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->IsStopped());
    ASSERT_TRUE(second->GetWorkQueue());
    EXPECT_TRUE(second->GetWorkQueue()->IsRunning());
}

TEST(VorelVersionTest, IsTheProjectVersion)
{
    // Callable before Initialize, and the same text as the build's project version.
    EXPECT_STREQ(GetVersion(), VOREL_EXPECTED_VERSION);
    // The headers' version is the library's, its numbers the text's parts.
    EXPECT_STREQ(VOREL_VERSION_STRING, GetVersion());
    EXPECT_EQ(std::to_string(VOREL_VERSION_MAJOR) + "." + std::to_string(VOREL_VERSION_MINOR) + "." +
                  std::to_string(VOREL_VERSION_PATCH),
              VOREL_VERSION_STRING);
}

TEST(VorelResultTextTest, EveryResultCodeHasItsOwnSentence)
{
    const int codes[] = {kResultSuccess, kResultNoInterface, kResultNotSupported,
                         kResultAborted, kResultTimedOut,    kResultRenderFailed};
    std::set<std::string> texts;
    for (int code : codes)
    {
        const std::string text = GetResultText(code);
        EXPECT_NE(text, "unknown result code") << code;
        texts.insert(text);
    }
    // The set drops duplicates, so the sizes match only if no two codes share a text.
    EXPECT_EQ(texts.size(), std::size(codes));
    EXPECT_STREQ(GetResultText(0x12345), "unknown result code");
}

} // namespace
} // namespace VL
