#pragma once

#include "Basalt/UTF16String.h"
#include "Qel/PlatformExport.h"

namespace Qel
{

/// A constant UTF-16 name (work-queue names).
class ConstString
{
public:
    ConstString() = default;
    /// Holds inText.
    explicit ConstString(const Basalt::UTF16String& inText) : mText(inText) {}
    /// The text.
    const Basalt::UTF16String& Get() const noexcept { return mText; }

private:
    Basalt::UTF16String mText;
};

/// UTF-16 text as a UTF-8 std::string (exception messages).
VOREL_PLATFORM_API std::string MakeStdString(const Basalt::UTF16String& inText);

} // namespace Qel
