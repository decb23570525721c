#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Basalt/Config.h"
#include "Basalt/Debug.h"

namespace VL::Test
{

// One broken contract or assertion as the platform saw it.
struct ContractReport
{
    std::string mCondition;
    std::string mFile;
    int mLine = 0;
    std::string mMessage; // the error message (empty for assertions)
};

// Installs the dialog, assert and error hooks for its lifetime, records every
// report and lets the operation go on. Thread-safe.
class ContractCapture
{
public:
    ContractCapture();
    ~ContractCapture();
    ContractCapture(const ContractCapture&) = delete;
    ContractCapture& operator=(const ContractCapture&) = delete;

    std::vector<ContractReport> GetReports() const;
    std::vector<ContractReport> GetAssertions() const;
    std::size_t GetCount() const;
    void Clear();
    // True when exactly one report was recorded, with this condition, file and
    // line, followed by the given error message kind.
    ::testing::AssertionResult HasSingle(const std::string& inCondition, const std::string& inFile,
                                         int inLine, bool inOutputContract = false) const;
    ::testing::AssertionResult Has(const std::string& inCondition, const std::string& inFile,
                                   int inLine) const;

private:
    mutable std::mutex mMutex;
    std::vector<ContractReport> mReports;
    std::vector<ContractReport> mAssertions;
    Basalt::debug::ContractDialogHook mPreviousContract;
    Basalt::debug::AssertDialogHook mPreviousAssert;
    Basalt::config::ErrorHook mPreviousError;
};

// Fixture form: every test of a class derived from it captures reports.
class ContractCaptureTest : public ::testing::Test
{
protected:
    ContractCapture mContracts;
};

inline constexpr const char* kInputContractMessage =
    "$$$/Basalt/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";
inline constexpr const char* kOutputContractMessage =
    "$$$/Basalt/utility/Error/Contract/OutputContractViolation=An output contract violation has occurred!";

} // namespace VL::Test
