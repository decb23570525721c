/*
 * Checks how a broken contract is reported, through the VL_REQUIRE and VL_ENSURE macros and by
 * direct calls of Detail::ReportContractViolation. With no error hook set, the report ends in a
 * thrown Basalt::ContractViolation that carries the condition and its site. With a capture or an
 * error hook in place, the report returns and the code after it runs on. The hook setters hand
 * back the previous hook, which the tests that call them put back afterwards.
 */
#include <string>

#include <gtest/gtest.h>

#include "Basalt/Config.h"
#include "Basalt/ContractViolation.h"
#include "Basalt/Debug.h"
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
        EXPECT_EQ(e.GetMessage(), VL::Test::kInputContractMessage);
        EXPECT_EQ(e.GetCondition(), "inValue != 0");
        EXPECT_EQ(e.GetFile(), "Src/Test/Checked");
        EXPECT_EQ(e.GetLine(), 12);
        EXPECT_EQ(e.GetFunction(), "Checked");
        EXPECT_EQ(e.GetKey(), "$$$/Basalt/utility/Error/Contract/InputContractViolation");
        EXPECT_EQ(
            std::string(e.what()),
            "Vorel: input contract violated in Checked: 'inValue != 0' does not hold (Src/Test/Checked, "
            "line 12). " +
                std::string(VL::Test::kInputContractMessage) +
                " [condition: inValue != 0; file: Src/Test/Checked; line: 12; function: Checked]");
    }
}

TEST(ContractTest, TheSiteIsThatOfTheInnermostReportOnThisThreadOnly)
{
    // A report made while a hook of an outer report runs names its own site;
    // afterwards, a plain error names none.
    std::string inner;
    // The inner report calls the same dialog hook again. On that second call the flag makes it
    // return at once; without it the hook would report without end.
    bool nested = false;
    auto previousDialog = Basalt::debug::SetContractDialogHook(
        [&](const char*, const char*, int)
        {
            if (nested)
            {
                return false;
            }
            nested = true;
            // The inner exception is caught inside the hook, so that it cannot leave the hook in
            // place of the outer report's own.
            try
            {
                Detail::ReportContractViolation(Detail::ContractKind::kOutput, "b", "Src/Test/Inner", 2,
                                                "Inner");
            }
            catch (const Basalt::ContractViolation& e)
            {
                inner = e.GetFile() + ":" + e.GetFunction();
            }
            return false;
        });
    try
    {
        Detail::ReportContractViolation(Detail::ContractKind::kInput, "a", "Src/Test/Outer", 1, "Outer");
        FAIL() << "no exception";
    }
    catch (const Basalt::ContractViolation& e)
    {
        EXPECT_EQ(e.GetFile(), "Src/Test/Outer");
        EXPECT_EQ(e.GetFunction(), "Outer");
    }
    // The hook holds references to inner and nested, so it must not outlive them.
    Basalt::debug::SetContractDialogHook(previousDialog);
    EXPECT_EQ(inner, "Src/Test/Inner:Inner");
    try
    {
        Basalt::config::ThrowError(0, "plain", 0, 0, true);
        FAIL() << "no exception";
    }
    catch (const Basalt::ContractViolation& e)
    {
        EXPECT_STREQ(e.what(), "plain");
        EXPECT_EQ(e.GetKey(), "");
        EXPECT_EQ(e.GetCondition(), "");
        EXPECT_EQ(e.GetLine(), 0);
    }
}

TEST(ContractTest, WithHooksTheReportIsRecordedAndTheOperationGoesOn)
{
    VL::Test::ContractCapture capture;
    // The report returns, so Checked goes on to 0 + 1 = 1.
    EXPECT_EQ(Checked(0), 1);
    EXPECT_TRUE(capture.HasSingle("inValue != 0", "Src/Test/Checked", 12));
    capture.Clear();
    const int* nothing = nullptr;
    // The expected text holds NULL as written here, so the macro must not expand its argument
    // before turning it into a string.
    VL_ENSURE(nothing != NULL, "Src/Test/Output", 34);
    EXPECT_TRUE(capture.HasSingle("nothing != NULL", "Src/Test/Output", 34, true));
}

TEST(ContractTest, TheErrorCarriesTheFixedArguments)
{
    Basalt::config::ErrorReport report{};
    // This hook copies the report and returns, so the call below comes back and the fields can be
    // checked.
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
