/*
 * Checks the process-wide debug database and the hooks that take over contract dialogs and error
 * reports. Without a hook, a dialog call returns false and ThrowError throws a ContractViolation;
 * with one, the call's arguments go to the hook. Both the database and the hooks outlive a test,
 * so each test that changes them puts them back, and the later checks depend on that.
 */
#include <string>

#include <gtest/gtest.h>

#include "Basalt/Config.h"
#include "Basalt/ContractViolation.h"
#include "Basalt/Debug.h"

namespace Basalt
{
namespace
{

TEST(DebugDatabaseTest, EntriesAreStoredReplacedAndRemoved)
{
    debug::DebugDatabase& database = debug::DebugDatabase::Instance();
    EXPECT_EQ(&database, &debug::DebugDatabase::Instance());
    const std::string key = "Test.DebugDatabase.Entry";
    EXPECT_EQ(database.GetEntry(key, "fallback"), "fallback");
    database.SetEntry(key, "35");
    EXPECT_EQ(database.GetEntry(key, "fallback"), "35");
    database.SetEntry(key, "");
    EXPECT_EQ(database.GetEntry(key, "fallback"), ""); // an empty entry is still an entry
    database.RemoveEntry(key);
    EXPECT_EQ(database.GetEntry(key, "fallback"), "fallback");
    database.RemoveEntry(key); // removing what is not there is harmless
}

TEST(DebugHooksTest, WithoutHooksDialogsDeclineAndErrorsThrow)
{
    EXPECT_FALSE(debug::BreakAfterContractDialog("a != b", "Src/Somewhere", 1));
    bool ignore = false;
    EXPECT_FALSE(debug::BreakAfterAssertDialog(ignore, "x", "message", "file", 2, "function"));
    try
    {
        config::ThrowError(0, "the message", 105, 25, true);
        FAIL() << "no exception";
    }
    catch (const Qel::Exception& e)
    {
        // Caught through the base class as a caller might do; the cast then proves which exception
        // was really thrown.
        EXPECT_NE(dynamic_cast<const ContractViolation*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "the message");
    }
}

TEST(DebugHooksTest, InstalledHooksReceiveEverythingAndReturnThePreviousHook)
{
    std::string condition;
    config::ErrorReport report{};
    // The hooks capture local variables by reference, so they must be taken out again before this
    // test returns.
    auto previousDialog = debug::SetContractDialogHook(
        [&](const char* inCondition, const char*, int)
        {
            condition = inCondition;
            return false;
        });
    auto previousError =
        config::SetErrorHook([&](const config::ErrorReport& inReport) { report = inReport; });
    // Empty because no hook was installed before; a hook left over from another test would fail
    // here.
    EXPECT_FALSE(previousDialog);
    EXPECT_FALSE(previousError);

    EXPECT_FALSE(debug::BreakAfterContractDialog("x > 0", "Src/File", 9));
    EXPECT_EQ(condition, "x > 0");
    config::ThrowError(3, "reported", 7, 8, false, config::ReplacementValue("one"));
    EXPECT_EQ(report.mLevel, 3);
    EXPECT_EQ(report.mMessage, "reported");
    EXPECT_EQ(report.mNumber1, 7);
    EXPECT_EQ(report.mNumber2, 8);
    EXPECT_FALSE(report.mFlag);
    EXPECT_EQ(report.mValues[0].GetText(), "one");
    EXPECT_EQ(report.mValues[3].GetText(), "");

    // Installing an empty hook removes the current one and returns it, so true here means that the
    // hook from above was still in place. After that, ThrowError throws again.
    EXPECT_TRUE(debug::SetContractDialogHook({}));
    EXPECT_TRUE(config::SetErrorHook({}));
    EXPECT_THROW(config::ThrowError(0, "again", 0, 0, true), ContractViolation);
}

} // namespace
} // namespace Basalt
