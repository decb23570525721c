/*
 * Records contract violations, errors and assertions by swapping the process's hooks for lambdas
 * that append to lists in this object. A contract violation arrives in two steps, first the dialog
 * hook with its location and then the error hook with its message, and the two are joined into one
 * report. Assertions go to a separate list, so the count and the matchers don't see them. One
 * mutex guards both lists, and readers get copies.
 */
#include "Support/ContractCapture.h"

#include <sstream>

namespace VL::Test
{

// Each setter hands back the hook it replaces, which is kept for the destructor. The lambdas
// capture this, so the object must stay at one address while they are installed.
ContractCapture::ContractCapture()
{
    mPreviousContract = Basalt::debug::SetContractDialogHook(
        [this](const char* inCondition, const char* inFile, int inLine)
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Null strings become empty ones, since a std::string can't be built from a null
            // pointer. The message stays empty to mark the report as waiting for its error.
            mReports.push_back(
                ContractReport{inCondition ? inCondition : "", inFile ? inFile : "", inLine, {}});
            return false;
        });
    mPreviousError = Basalt::config::SetErrorHook(
        [this](const Basalt::config::ErrorReport& inReport)
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mReports.empty() && mReports.back().mMessage.empty())
            {
                mReports.back().mMessage = inReport.mMessage;
            }
            else
            {
                mReports.push_back(ContractReport{{}, {}, 0, inReport.mMessage});
            }
        });
    mPreviousAssert = Basalt::debug::SetAssertDialogHook(
        [this](bool&, const char* inExpression, const char* inMessage, const char* inFile, int inLine,
               const char*)
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mAssertions.push_back(ContractReport{inExpression ? inExpression : "", inFile ? inFile : "",
                                                 inLine, inMessage ? inMessage : ""});
            return false;
        });
}

// Puts the earlier hooks back before the members the lambdas use are destroyed. Nested captures
// must end in reverse order, or an outer one's hooks would be reinstalled after its death.
ContractCapture::~ContractCapture()
{
    Basalt::debug::SetContractDialogHook(std::move(mPreviousContract));
    Basalt::config::SetErrorHook(std::move(mPreviousError));
    Basalt::debug::SetAssertDialogHook(std::move(mPreviousAssert));
}

std::vector<ContractReport> ContractCapture::GetReports() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReports;
}

std::vector<ContractReport> ContractCapture::GetAssertions() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAssertions;
}

std::size_t ContractCapture::GetCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReports.size();
}

void ContractCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReports.clear();
    mAssertions.clear();
}

namespace
{
std::string Describe(const std::vector<ContractReport>& inReports)
{
    std::ostringstream text;
    text << inReports.size() << " report(s):";
    for (const auto& report : inReports)
    {
        text << "\n  \"" << report.mCondition << "\" at " << report.mFile << ":" << report.mLine << " ("
             << report.mMessage << ")";
    }
    return text.str();
}
} // namespace

::testing::AssertionResult ContractCapture::HasSingle(const std::string& inCondition,
                                                      const std::string& inFile, int inLine,
                                                      bool inOutputContract) const
{
    // One copy serves both the comparison and the failure text, so a report arriving in between
    // can't make them disagree.
    const auto reports = GetReports();
    const char* message = inOutputContract ? kOutputContractMessage : kInputContractMessage;
    if (reports.size() == 1 && reports[0].mCondition == inCondition && reports[0].mFile == inFile &&
        reports[0].mLine == inLine && reports[0].mMessage == message)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected \"" << inCondition << "\" at " << inFile << ":"
                                         << inLine << ", got " << Describe(reports);
}

::testing::AssertionResult ContractCapture::Has(const std::string& inCondition, const std::string& inFile,
                                                int inLine) const
{
    const auto reports = GetReports();
    // Other reports are allowed and the message isn't compared, unlike in HasSingle.
    for (const auto& report : reports)
    {
        if (report.mCondition == inCondition && report.mFile == inFile && report.mLine == inLine)
        {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "expected \"" << inCondition << "\" at " << inFile << ":"
                                         << inLine << ", got " << Describe(reports);
}

} // namespace VL::Test
