#pragma once

#include <string>

#include "Basalt/SmallBlockAllocator.h"
#include "Qel/PlatformExport.h"

namespace Basalt
{

using UTF16Char = char16_t;
using UTF16String = std::basic_string<UTF16Char, std::char_traits<UTF16Char>, STLAllocator<UTF16Char>>;

/// 7-bit ASCII text widened unit by unit.
VOREL_PLATFORM_API UTF16String AsciiToUTF16(const char* inText);
/// Conversions between UTF-8 and UTF-16; malformed input becomes U+FFFD.
VOREL_PLATFORM_API UTF16String UTF8to16(const std::string& inText);
VOREL_PLATFORM_API std::string UTF16to8(const UTF16String& inText);

/// Formatting into a UTF-16 string (numbers in the classic "C" locale).
class VOREL_PLATFORM_API oUTF16StringStream
{
public:
    /// Appends inText.
    oUTF16StringStream& operator<<(const UTF16String& inText);
    /// Appends ASCII text.
    oUTF16StringStream& operator<<(const char* inText);
    /// Appends a decimal.
    oUTF16StringStream& operator<<(int inValue);
    /// Appends a decimal.
    oUTF16StringStream& operator<<(unsigned int inValue);
    /// Appends a decimal.
    oUTF16StringStream& operator<<(long long inValue);
    /// Appends a decimal.
    oUTF16StringStream& operator<<(unsigned long long inValue);
    /// Appends a number.
    oUTF16StringStream& operator<<(double inValue);
    /// The text so far.
    const UTF16String& str() const noexcept { return mText; }

private:
    UTF16String mText;
};

/// Parsing from a UTF-16 string. A failed extraction sets fail() and leaves the
/// target unchanged; leading white space is skipped.
class VOREL_PLATFORM_API iUTF16StringStream
{
public:
    /// Reads from inText.
    explicit iUTF16StringStream(const UTF16String& inText) : mText(inText) {}
    /// An unsigned decimal number: digits only (no sign), within 32 bits.
    iUTF16StringStream& operator>>(unsigned int& outValue);
    /// Reads a decimal; sets the fail state when there is none.
    iUTF16StringStream& operator>>(int& outValue);
    /// Reads a number; sets the fail state when there is none.
    iUTF16StringStream& operator>>(double& outValue);
    /// True after a read that failed.
    bool fail() const noexcept { return mFailed; }
    /// True while no read failed.
    explicit operator bool() const noexcept { return !mFailed; }

private:
    UTF16String mText;
    std::size_t mPosition = 0;
    bool mFailed = false;
};

} // namespace Basalt
