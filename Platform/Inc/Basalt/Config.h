#pragma once

#include <functional>
#include <string>

namespace Basalt::config
{

// A value substituted into an error message's placeholders.
class ReplacementValue
{
public:
    ReplacementValue() = default;
    ReplacementValue(std::string inText) : mText(std::move(inText)) {}
    const std::string& GetText() const noexcept { return mText; }

private:
    std::string mText;
};

struct ErrorReport
{
    int mLevel;
    std::string mMessage;
    int mNumber1;
    int mNumber2;
    bool mFlag;
    ReplacementValue mValues[4];
};

using ErrorHook = std::function<void(const ErrorReport& inReport)>;

// Returns the hook installed before; an empty function removes the hook.
ErrorHook SetErrorHook(ErrorHook inHook);

// Hands the error to the installed hook and returns; without a hook raises
// Basalt::ContractViolation carrying inMessage.
void ThrowError(int inLevel, const char* inMessage, int inNumber1, int inNumber2, bool inFlag,
                const ReplacementValue& inValue1 = ReplacementValue(),
                const ReplacementValue& inValue2 = ReplacementValue(),
                const ReplacementValue& inValue3 = ReplacementValue(),
                const ReplacementValue& inValue4 = ReplacementValue());

} // namespace Basalt::config
