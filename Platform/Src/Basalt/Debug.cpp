/*
 * Keeps process-wide debugging state: a string key-value store, replaceable hooks for contract
 * dialogs, assert dialogs and errors, and a per-thread pointer to the current contract site. Hooks
 * are copied out under one mutex and called after it is released. ThrowError hands a report to the
 * error hook if one is set, and otherwise throws ContractViolation with the calling thread's site.
 */
#include "Basalt/Debug.h"

#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "Basalt/Config.h"
#include "Basalt/ContractViolation.h"

namespace Basalt::debug
{

struct DebugDatabase::Impl
{
    mutable std::mutex mMutex;
    std::map<std::string, std::string> mEntries;
};

DebugDatabase::DebugDatabase() : mImpl(new Impl()) {}

DebugDatabase& DebugDatabase::Instance()
{
    static DebugDatabase* database = new DebugDatabase(); // outlives every static user
    return *database;
}

std::string DebugDatabase::GetEntry(const std::string& inKey, const std::string& inDefault) const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    const auto found = mImpl->mEntries.find(inKey);
    // The result is copied before the lock is released, so a concurrent SetEntry cannot change it.
    // A missing key yields the default and is not added.
    return found == mImpl->mEntries.end() ? inDefault : found->second;
}

void DebugDatabase::SetEntry(const std::string& inKey, const std::string& inValue)
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    mImpl->mEntries[inKey] = inValue;
}

void DebugDatabase::RemoveEntry(const std::string& inKey)
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    mImpl->mEntries.erase(inKey);
}

namespace
{
struct Hooks
{
    std::mutex mMutex;
    ContractDialogHook mContract;
    AssertDialogHook mAssert;
    config::ErrorHook mError;
};

Hooks& TheHooks()
{
    // Allocated once and never deleted, so hooks can still be read while statics are being
    // destroyed.
    static Hooks* hooks = new Hooks();
    return *hooks;
}

// Returns the replaced hook so that a caller can restore it later. The slot must belong to
// TheHooks, whose mutex is the one taken.
template <class Hook>
Hook Exchange(Hook& ioSlot, Hook inHook)
{
    std::lock_guard<std::mutex> lock(TheHooks().mMutex);
    Hook previous = std::move(ioSlot);
    ioSlot = std::move(inHook);
    return previous;
}

// Returns a copy so that the hook runs without the mutex: a hook may itself set hooks without
// deadlock, but a replaced hook may still be running in another thread.
template <class Hook>
Hook Read(const Hook& inSlot)
{
    std::lock_guard<std::mutex> lock(TheHooks().mMutex);
    return inSlot;
}
} // namespace

ContractDialogHook SetContractDialogHook(ContractDialogHook inHook)
{
    return Exchange(TheHooks().mContract, std::move(inHook));
}

AssertDialogHook SetAssertDialogHook(AssertDialogHook inHook)
{
    return Exchange(TheHooks().mAssert, std::move(inHook));
}

bool BreakAfterContractDialog(const char* inCondition, const char* inFile, int inLine)
{
    const ContractDialogHook hook = Read(TheHooks().mContract);
    return hook ? hook(inCondition, inFile, inLine) : false;
}

bool BreakAfterAssertDialog(bool& ioIgnoreAgain, const char* inExpression, const char* inMessage,
                            const char* inFile, int inLine, const char* inFunction)
{
    const AssertDialogHook hook = Read(TheHooks().mAssert);
    return hook ? hook(ioIgnoreAgain, inExpression, inMessage, inFile, inLine, inFunction) : false;
}

bool IsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("TracerPid:", 0) == 0)
        {
            // The label is ten characters long, and stol skips the tab after it. The kernel writes
            // the tracer's process id there, or 0 for none, so "TracerPid: 1234" gives true.
            return std::stol(line.substr(10)) != 0;
        }
    }
    return false;
}

void BreakIntoDebugger()
{
    // With no debugger attached and no handler installed, the default action of SIGTRAP ends the
    // process.
    std::raise(SIGTRAP);
}

} // namespace Basalt::debug

namespace Basalt::config
{

ErrorHook SetErrorHook(ErrorHook inHook)
{
    return debug::Exchange(debug::TheHooks().mError, std::move(inHook));
}

namespace
{
// Points at the site of the innermost live scope on this thread. Scopes nest through mPrevious, so
// they must end in reverse order, on the thread that opened them.
thread_local const ContractSite* tCurrentSite = nullptr;

std::string Text(const char* inText)
{
    return inText == nullptr ? std::string() : std::string(inText);
}
} // namespace

ScopedContractSite::ScopedContractSite(const ContractSite& inSite) noexcept
    : mPrevious(tCurrentSite), mSite(inSite)
{
    tCurrentSite = &mSite;
}

ScopedContractSite::~ScopedContractSite()
{
    tCurrentSite = mPrevious;
}

// Without a hook this always throws; with one it returns whenever the hook does.
void ThrowError(int inLevel, const char* inMessage, int inNumber1, int inNumber2, bool inFlag,
                const ReplacementValue& inValue1, const ReplacementValue& inValue2,
                const ReplacementValue& inValue3, const ReplacementValue& inValue4)
{
    const ErrorHook hook = debug::Read(debug::TheHooks().mError);
    const std::string message = Text(inMessage);
    if (!hook)
    {
        if (tCurrentSite == nullptr)
        {
            throw ContractViolation(message);
        }
        throw ContractViolation(message, Text(tCurrentSite->mCondition), Text(tCurrentSite->mFile),
                                tCurrentSite->mLine, Text(tCurrentSite->mFunction));
    }
    hook(ErrorReport{
        inLevel, message, inNumber1, inNumber2, inFlag, {inValue1, inValue2, inValue3, inValue4}});
}

} // namespace Basalt::config
