#include <gtest/gtest.h>

#include "Basalt/ContractViolation.h"
#include "Contract.h"
#include "Support/ContractCapture.h"

namespace VL
{
namespace
{

int Checked(int inValue)
{
    VL_REQUIRE(inValue != 0, "Src/Test/Checked", 12);
    return inValue + 1; // reached when the report returns
}

TEST(ContractTest, WithoutHooksABrokenContractThrowsTheInputMessage)
{
    EXPECT_EQ(Checked(1), 2);
    try
    {
        Checked(0);
        FAIL() << "no exception";
    }
    catch (const Basalt::ContractViolation& e)
    {
        EXPECT_STREQ(e.what(), VL::Test::kInputContractMessage);
    }
}

TEST(ContractTest, WithHooksTheReportIsRecordedAndTheOperationGoesOn)
{
    VL::Test::ContractCapture capture;
    EXPECT_EQ(Checked(0), 1);
    EXPECT_TRUE(capture.HasSingle("inValue != 0", "Src/Test/Checked", 12));
    capture.Clear();
    const int* nothing = nullptr;
    VL_ENSURE(nothing != NULL, "Src/Test/Output", 34);
    EXPECT_TRUE(capture.HasSingle("nothing != NULL", "Src/Test/Output", 34, true));
}

TEST(ContractTest, TheErrorCarriesTheFixedArguments)
{
    Basalt::config::ErrorReport report{};
    auto previousError =
        Basalt::config::SetErrorHook([&](const Basalt::config::ErrorReport& r) { report = r; });
    auto previousDialog =
        Basalt::debug::SetContractDialogHook([](const char*, const char*, int) { return false; });
    Detail::ReportContractViolation(Detail::ContractKind::kOutput, "a == b", "Src/Test/Fixed", 5);
    Basalt::config::SetErrorHook(previousError);
    Basalt::debug::SetContractDialogHook(previousDialog);
    EXPECT_EQ(report.mLevel, 0);
    EXPECT_EQ(report.mMessage, VL::Test::kOutputContractMessage);
    EXPECT_EQ(report.mNumber1, 105);
    EXPECT_EQ(report.mNumber2, 25);
    EXPECT_TRUE(report.mFlag);
    for (const auto& value : report.mValues)
    {
        EXPECT_TRUE(value.GetText().empty());
    }
}

} // namespace
} // namespace VL
