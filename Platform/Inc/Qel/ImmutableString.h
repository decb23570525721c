#pragma once

#include <memory>
#include <string>

#include "Qel/PlatformExport.h"

namespace Qel
{

/// Shared immutable 8-bit (UTF-8) text. Copies share one buffer; safe to copy
/// and read on any thread.
class VOREL_PLATFORM_API ImmutableString
{
public:
    ImmutableString();
    ImmutableString(const char* inText);
    ImmutableString(const std::string& inText);
    ImmutableString(const ImmutableString&) = default;
    ImmutableString& operator=(const ImmutableString&) = default;
    ~ImmutableString() = default;

    const char* c_str() const noexcept;
    bool empty() const noexcept;

    friend VOREL_PLATFORM_API bool operator==(const ImmutableString& inLeft, const ImmutableString& inRight);
    friend bool operator!=(const ImmutableString& inLeft, const ImmutableString& inRight)
    {
        return !(inLeft == inRight);
    }
    friend VOREL_PLATFORM_API bool operator<(const ImmutableString& inLeft, const ImmutableString& inRight);

private:
    std::shared_ptr<const std::string> mText;
};

} // namespace Qel
