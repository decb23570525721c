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
    /// Holds a copy of inText.
    ImmutableString(const char* inText);
    /// Holds a copy of inText.
    ImmutableString(const std::string& inText);
    /// Shares the text.
    ImmutableString(const ImmutableString&) = default;
    /// Shares the text.
    ImmutableString& operator=(const ImmutableString&) = default;
    ~ImmutableString() = default;

    /// The text, null-terminated.
    const char* c_str() const noexcept;
    /// True for the empty text.
    bool empty() const noexcept;

    /// The same text.
    friend VOREL_PLATFORM_API bool operator==(const ImmutableString& inLeft, const ImmutableString& inRight);
    /// Different texts.
    friend bool operator!=(const ImmutableString& inLeft, const ImmutableString& inRight)
    {
        return !(inLeft == inRight);
    }
    /// Orders by text.
    friend VOREL_PLATFORM_API bool operator<(const ImmutableString& inLeft, const ImmutableString& inRight);

private:
    std::shared_ptr<const std::string> mText;
};

} // namespace Qel
