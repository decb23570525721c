/*
 * Checks that creating a render object with nowhere to return it fails with kResultNotSupported
 * and leaves exactly one contract report. The first test calls Detail::CreateAndInit on a probe
 * whose static counters show whether a constructor or Init ran, then repeats the call with a real
 * pointer. The second sends a table of VorelFactory calls through one loop. The reports gather in
 * the fixture's mContracts, which has to be cleared wherever a count should cover a single call.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ObjectModel.h"
#include "Support/ContractCapture.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// Counts constructions and Init calls, to show a refused creation makes nothing.
class CreationProbe : public Detail::RefCountedObject<CreationProbe, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0x5B0E3A71, 0x2C4D, 0x4E8F, {0x9A, 0x1B, 0x3C, 0x5D, 0x7E, 0x9F, 0x01, 0x23}};

    CreationProbe() { ++sConstructed; }
    // Hands back the code it is given, so the caller picks whether creation succeeds or fails.
    int Init(int inResult)
    {
        ++sInitialised;
        return inResult;
    }

    // Static, so they can be read when no probe was made or when a failed one is already gone.
    // They outlive a test, so it must zero them before counting.
    static inline int sConstructed = 0;
    static inline int sInitialised = 0;
};

using VorelFactoryNullOutTest = VL::Test::ContractCaptureTest;

TEST_F(VorelFactoryNullOutTest, CreateAndInitRefusesANullOutPointerBeforeMakingAnything)
{
    CreationProbe::sConstructed = 0;
    CreationProbe::sInitialised = 0;
    // The cast gives the null pointer the same type as &object further down, so both calls go
    // through the same instantiation.
    EXPECT_EQ(Detail::CreateAndInit<CreationProbe>(static_cast<InterfaceRef<QelUnknown>*>(nullptr), 0),
              kResultNotSupported);
    EXPECT_EQ(CreationProbe::sConstructed, 0);
    EXPECT_EQ(CreationProbe::sInitialised, 0);
    ASSERT_EQ(mContracts.GetCount(), 1u);
    EXPECT_EQ(mContracts.GetReports()[0].mCondition, "outObject != nullptr");
    EXPECT_EQ(mContracts.GetReports()[0].mFile, "Src/ObjectModel");

    // With somewhere to put it, the object is made, and Init's failure is passed on.
    InterfaceRef<QelUnknown> object;
    // The probe is constructed before Init fails, so this call counts as one construction although
    // the caller's reference stays empty.
    EXPECT_EQ(Detail::CreateAndInit<CreationProbe>(&object, kResultAborted), kResultAborted);
    EXPECT_FALSE(object);
    EXPECT_EQ(Detail::CreateAndInit<CreationProbe>(&object, kResultSuccess), kResultSuccess);
    EXPECT_TRUE(object);
    // One construction from the failed Init and one from the success; the refused call added none.
    EXPECT_EQ(CreationProbe::sConstructed, 2);
    // Still the one report from the null pointer: a failing Init is a result, not a broken
    // contract.
    EXPECT_EQ(mContracts.GetCount(), 1u);
}

// Every factory function refuses a null out-pointer with one report and a
// failure code, whatever the other arguments (they are not looked at).
TEST_F(VorelFactoryNullOutTest, FactoriesReportANullOutPointerAndFail)
{
    VL::Test::TestRenderContext context;
    const FrameRate rate(48000.0);
    const std::vector<InterfaceRef<IRenderableAudioComponentParam>> noParams;
    // std::function gives lambdas with different captures one type. Those with [&] refer to the
    // locals above, which must outlive the loop.
    const struct
    {
        const char* mName;
        std::function<int()> mCall;
    } calls[] = {
        {"silent", [] { return VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, nullptr); }},
        {"render context",
         []
         {
             return VorelFactory::CreateAudioRenderContext(1024, true, false, kTime_Zero, kTime_Zero, 256,
                                                           kTime_Zero, nullptr, Qel::ImmutableString("x"),
                                                           false, false, false, false, nullptr);
         }},
        {"fader",
         [&] { return VorelFactory::CreateAudioFaderRenderer(context.Get(), rate, noParams, nullptr); }},
        {"filter",
         [&] { return VorelFactory::CreateAudioFilterRenderer(context.Get(), rate, {}, noParams, nullptr); }},
        {"meter", [&] { return VorelFactory::CreateAudioMeterRenderer(context.Get(), rate, {}, nullptr); }},
        {"send", [&]
         { return VorelFactory::CreateAudioSendRenderer(context.Get(), rate, {}, noParams, {}, nullptr); }},
        {"panner",
         [&]
         {
             return VorelFactory::CreateAudioPanProcessorRenderer(
                 context.Get(), rate, kPanProcessorType_NoneStereo, noParams, nullptr);
         }},
        {"panner of an unknown type",
         [&]
         {
             // 99 is passed to show that the null pointer is reported the same way when the panner
             // type is unknown too.
             return VorelFactory::CreateAudioPanProcessorRenderer(
                 context.Get(), rate, static_cast<PanProcessorType>(99), noParams, nullptr);
         }},
        {"direct panner",
         [&]
         {
             return VorelFactory::CreateDirectAudioPanProcessorRenderer(
                 context.Get(), rate, kPanProcessorType_MonoTo16Channel, {0}, nullptr);
         }},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.mName);
        // Without this the reports of earlier rows would add up and the size check would fail from
        // the second row on.
        mContracts.Clear();
        EXPECT_EQ(call.mCall(), kResultNotSupported);
        const auto reports = mContracts.GetReports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string& condition = reports[0].mCondition;
        // Compares just the ending, so the parameter's name may differ between factories.
        // "outObject != nullptr" has 20 characters and the suffix 11, so substr starts at 9.
        EXPECT_EQ(condition.substr(condition.size() - std::string(" != nullptr").size()), " != nullptr");
    }
}

} // namespace
} // namespace VL
