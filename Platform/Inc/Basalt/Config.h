#pragma once

#include <functional>
#include <string>

#include "Qel/PlatformExport.h"

namespace Basalt::config
{

/// A value substituted into an error message's placeholders.
class ReplacementValue
{
public:
    ReplacementValue() = default;
    /// A replacement text.
    ReplacementValue(std::string inText) : mText(std::move(inText)) {}
    /// The text.
    const std::string& GetText() const noexcept { return mText; }

private:
    std::string mText;
};

/// What ThrowError was given, as the error hook receives it.
struct ErrorReport
{
    /// The error level.
    int mLevel;
    /// The message ("KEY=TEXT").
    std::string mMessage;
    /// The first number given.
    int mNumber1;
    /// The second number given.
    int mNumber2;
    /// The flag given.
    bool mFlag;
    /// The replacement values given.
    ReplacementValue mValues[4];
};

using ErrorHook = std::function<void(const ErrorReport& inReport)>;

/// Returns the hook installed before; an empty function removes the hook.
VOREL_PLATFORM_API ErrorHook SetErrorHook(ErrorHook inHook);

/// Hands the error to the installed hook and returns; without a hook raises
/// Basalt::ContractViolation carrying inMessage and the contract site of this
/// thread, if one is set (ScopedContractSite).
VOREL_PLATFORM_API void ThrowError(int inLevel, const char* inMessage, int inNumber1, int inNumber2,
                                   bool inFlag, const ReplacementValue& inValue1 = ReplacementValue(),
                                   const ReplacementValue& inValue2 = ReplacementValue(),
                                   const ReplacementValue& inValue3 = ReplacementValue(),
                                   const ReplacementValue& inValue4 = ReplacementValue());

/// Where a broken contract was found. The texts are not copied: they must
/// outlive the ScopedContractSite that names them (string literals do).
struct ContractSite
{
    /// The condition that did not hold.
    const char* mCondition = nullptr;
    /// The source path the report names.
    const char* mFile = nullptr;
    /// The line.
    int mLine = 0;
    /// The function that reported.
    const char* mFunction = nullptr;
};

/// Names the contract site of this thread for the ThrowError calls made during
/// its lifetime, so that the exception they raise says where the contract
/// broke; the site named before is restored at its end.
class VOREL_PLATFORM_API ScopedContractSite
{
public:
    /// Makes inSite the site of reports on this thread while the object lives.
    explicit ScopedContractSite(const ContractSite& inSite) noexcept;
    ~ScopedContractSite();
    ScopedContractSite(const ScopedContractSite&) = delete;
    ScopedContractSite& operator=(const ScopedContractSite&) = delete;

private:
    const ContractSite* mPrevious;
    ContractSite mSite;
};

} // namespace Basalt::config
