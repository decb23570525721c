/*
 * Passes a failed check on to the platform's debug and error hooks. Both kinds of report offer a
 * dialog first. A contract violation then continues to the error hook, whereas an assertion just
 * returns to its caller.
 */
#include "Contract.h"

#include "Basalt/Config.h"
#include "Basalt/Debug.h"

namespace VL::Detail
{

namespace
{
constexpr const char* kInputContractMessage =
    "$$$/Basalt/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";
constexpr const char* kOutputContractMessage =
    "$$$/Basalt/utility/Error/Contract/OutputContractViolation=An output contract violation has occurred!";
} // namespace

void ReportContractViolation(ContractKind inKind, const char* inCondition, const char* inFile, int inLine,
                             const char* inFunction)
{
    // Stays in scope until the function is left, so the site is still set when ThrowError runs,
    // whose own arguments carry neither condition nor position.
    const Basalt::config::ScopedContractSite site({inCondition, inFile, inLine, inFunction});
    // The dialog call comes first in the test, so it is made even when no debugger is attached.
    if (Basalt::debug::BreakAfterContractDialog(inCondition, inFile, inLine) &&
        Basalt::debug::IsDebuggerAttached())
    {
        Basalt::debug::BreakIntoDebugger();
    }
    Basalt::config::ThrowError(
        0, inKind == ContractKind::kInput ? kInputContractMessage : kOutputContractMessage, 105, 25, true,
        Basalt::config::ReplacementValue(), Basalt::config::ReplacementValue(),
        Basalt::config::ReplacementValue(), Basalt::config::ReplacementValue());
}

void ReportAssertion(const char* inExpression, const char* inMessage, const char* inFile, int inLine,
                     const char* inFunction)
{
    // A new flag for each call: whatever the dialog stores in it is lost on return, so the next
    // failure asks again.
    bool ignoreAgain = false;
    ReportAssertion(ignoreAgain, inExpression, inMessage, inFile, inLine, inFunction);
}

void ReportAssertion(bool& ioIgnoreAgain, const char* inExpression, const char* inMessage, const char* inFile,
                     int inLine, const char* inFunction)
{
    if (Basalt::debug::BreakAfterAssertDialog(ioIgnoreAgain, inExpression, inMessage, inFile, inLine,
                                              inFunction) &&
        Basalt::debug::IsDebuggerAttached())
    {
        Basalt::debug::BreakIntoDebugger();
    }
}

} // namespace VL::Detail
