#pragma once

#include <functional>
#include <string>

#include "Qel/PlatformExport.h"

namespace Basalt::debug
{

/// The process-wide store of debug settings: 8-bit keys and values.
class VOREL_PLATFORM_API DebugDatabase
{
public:
    /// The process-wide database.
    static DebugDatabase& Instance();

    /// The stored entry for inKey, or inDefault when there is none.
    std::string GetEntry(const std::string& inKey, const std::string& inDefault) const;
    /// Sets the entry inKey to inValue.
    void SetEntry(const std::string& inKey, const std::string& inValue);
    /// Removes the entry inKey.
    void RemoveEntry(const std::string& inKey);

private:
    DebugDatabase();
    struct Impl;
    Impl* mImpl;
};

/// Hooks that present a broken contract or a failed assertion to the developer.
/// Their result asks the caller to break into the debugger.
using ContractDialogHook = std::function<bool(const char* inCondition, const char* inFile, int inLine)>;
using AssertDialogHook =
    std::function<bool(bool& ioIgnoreAgain, const char* inExpression, const char* inMessage,
                       const char* inFile, int inLine, const char* inFunction)>;

/// Each returns the hook installed before; an empty function removes the hook.
VOREL_PLATFORM_API ContractDialogHook SetContractDialogHook(ContractDialogHook inHook);
VOREL_PLATFORM_API AssertDialogHook SetAssertDialogHook(AssertDialogHook inHook);

/// Call the installed hook; without one they return false.
VOREL_PLATFORM_API bool BreakAfterContractDialog(const char* inCondition, const char* inFile, int inLine);
VOREL_PLATFORM_API bool BreakAfterAssertDialog(bool& ioIgnoreAgain, const char* inExpression,
                                               const char* inMessage, const char* inFile, int inLine,
                                               const char* inFunction);

VOREL_PLATFORM_API bool IsDebuggerAttached();
VOREL_PLATFORM_API void BreakIntoDebugger();

} // namespace Basalt::debug
