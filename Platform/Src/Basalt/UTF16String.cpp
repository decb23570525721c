/*
 * Converts text between UTF-8 and UTF-16, and formats and parses values in UTF-16 streams. The
 * conversions do not report malformed input but put U+FFFD in its place. Output operators append
 * to mText. Input operators take one token each, separated by white space; the first failure sets
 * mFailed, after which further reads fail at once and leave their output untouched.
 */
#include "Basalt/UTF16String.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "Qel/ConstString.h"

namespace Basalt
{

namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair. For 0x1F600 the remainder is 0xF600: its
// upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. The code is not checked
// here, so callers must pass a valid one.
void AppendUTF16(UTF16String& ioText, char32_t inCode)
{
    if (inCode < 0x10000)
    {
        ioText.push_back(static_cast<UTF16Char>(inCode));
    }
    else
    {
        inCode -= 0x10000;
        ioText.push_back(static_cast<UTF16Char>(0xD800 + (inCode >> 10)));
        ioText.push_back(static_cast<UTF16Char>(0xDC00 + (inCode & 0x3FF)));
    }
}

// Each continuation byte carries six bits and the lead byte the rest: 0x20AC takes three bytes,
// 0xE2 0x82 0xAC. Surrogates must be replaced by the caller beforehand.
void AppendUTF8(std::string& ioText, char32_t inCode)
{
    if (inCode < 0x80)
    {
        ioText.push_back(static_cast<char>(inCode));
    }
    else if (inCode < 0x800)
    {
        ioText.push_back(static_cast<char>(0xC0 | (inCode >> 6)));
        ioText.push_back(static_cast<char>(0x80 | (inCode & 0x3F)));
    }
    else if (inCode < 0x10000)
    {
        ioText.push_back(static_cast<char>(0xE0 | (inCode >> 12)));
        ioText.push_back(static_cast<char>(0x80 | ((inCode >> 6) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | (inCode & 0x3F)));
    }
    else
    {
        ioText.push_back(static_cast<char>(0xF0 | (inCode >> 18)));
        ioText.push_back(static_cast<char>(0x80 | ((inCode >> 12) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | ((inCode >> 6) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | (inCode & 0x3F)));
    }
}
} // namespace

UTF16String AsciiToUTF16(const char* inText)
{
    UTF16String text;
    for (const char* c = inText; c != nullptr && *c != '\0'; ++c)
    {
        // The unsigned cast prevents sign extension where char is signed: byte 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        text.push_back(static_cast<UTF16Char>(static_cast<unsigned char>(*c)));
    }
    return text;
}

UTF16String UTF8to16(const std::string& inText)
{
    UTF16String text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(inText.data());
    const std::size_t size = inText.size();
    std::size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = bytes[i];
        int extra = 0;
        char32_t code = 0;
        // The smallest code point that needs this sequence length. It exposes overlong forms: 0xC0
        // 0x80 decodes to 0, which is below 0x80, and is replaced.
        char32_t minimum = 0;
        if (lead < 0x80)
        {
            code = lead;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        }
        else
        {
            // A stray continuation byte or a lead of 0xF8 and above cannot start a sequence, so
            // just this byte is replaced.
            AppendUTF16(text, kReplacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        bool valid = true;
        for (; valid && j <= std::size_t(extra); ++j)
        {
            if (i + j >= size || (bytes[i + j] & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            code = (code << 6) | (bytes[i + j] & 0x3F);
        }
        if (!valid || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        {
            AppendUTF16(text, kReplacement);
            // After a broken sequence j is the offset of the offending byte, which is then decoded
            // afresh: 0xE2 0x82 0x41 gives one U+FFFD followed by "A". After a complete but
            // disallowed sequence, j spans all of it.
            i += std::max<std::size_t>(1, j);
            continue;
        }
        AppendUTF16(text, code);
        i += extra + 1;
    }
    return text;
}

std::string UTF16to8(const UTF16String& inText)
{
    std::string text;
    const std::size_t size = inText.size();
    for (std::size_t i = 0; i < size; ++i)
    {
        char32_t code = inText[i];
        if (code >= 0xD800 && code <= 0xDBFF)
        {
            if (i + 1 < size && inText[i + 1] >= 0xDC00 && inText[i + 1] <= 0xDFFF)
            {
                // Reverses the split in AppendUTF16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
                // = 0x1F600. The low half is then skipped, or the next pass would treat it as
                // unpaired.
                code = 0x10000 + ((code - 0xD800) << 10) + (inText[i + 1] - 0xDC00);
                ++i;
            }
            else
            {
                code = kReplacement;
            }
        }
        else if (code >= 0xDC00 && code <= 0xDFFF)
        {
            code = kReplacement;
        }
        AppendUTF8(text, code);
    }
    return text;
}

oUTF16StringStream& oUTF16StringStream::operator<<(const UTF16String& inText)
{
    mText += inText;
    return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(const char* inText)
{
    mText += UTF8to16(inText == nullptr ? "" : inText);
    return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(int inValue)
{
    mText += AsciiToUTF16(std::to_string(inValue).c_str());
    return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(unsigned int inValue)
{
    mText += AsciiToUTF16(std::to_string(inValue).c_str());
    return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(long long inValue)
{
    mText += AsciiToUTF16(std::to_string(inValue).c_str());
    return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(unsigned long long inValue)
{
    mText += AsciiToUTF16(std::to_string(inValue).c_str());
    return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(double inValue)
{
    std::ostringstream stream;
    // The classic locale keeps the decimal point a dot whatever the global locale is. Default
    // precision applies, so 3.14159265 is written as 3.14159.
    stream.imbue(std::locale::classic());
    stream << inValue;
    mText += AsciiToUTF16(stream.str().c_str());
    return *this;
}

namespace
{
// Skips white space and returns the run of characters up to the next white
// space, as 8-bit text (non-ASCII units make the token invalid).
bool NextToken(const UTF16String& inText, std::size_t& ioPosition, std::string& outToken)
{
    const std::size_t size = inText.size();
    while (ioPosition < size &&
           (inText[ioPosition] == u' ' || (inText[ioPosition] >= u'\t' && inText[ioPosition] <= u'\r')))
    {
        ++ioPosition;
    }
    outToken.clear();
    std::size_t end = ioPosition;
    while (end < size && !(inText[end] == u' ' || (inText[end] >= u'\t' && inText[end] <= u'\r')))
    {
        if (inText[end] > 0x7F)
        {
            // The position stays at the start of the rejected token, and outToken may hold its
            // leading characters.
            return false;
        }
        outToken.push_back(static_cast<char>(inText[end]));
        ++end;
    }
    ioPosition = end;
    return !outToken.empty();
}
} // namespace

iUTF16StringStream& iUTF16StringStream::operator>>(unsigned int& outValue)
{
    std::string token;
    if (mFailed || !NextToken(mText, mPosition, token))
    {
        mFailed = true;
        return *this;
    }
    unsigned long long value = 0;
    for (char c : token)
    {
        // Only digits pass, so even a leading plus sign fails.
        if (c < '0' || c > '9')
        {
            mFailed = true;
            return *this;
        }
        value = value * 10 + unsigned(c - '0');
        // Testing after each digit keeps the 64-bit accumulator from overflowing however long the
        // token is; 4294967296 already fails.
        if (value > std::numeric_limits<unsigned int>::max())
        {
            mFailed = true;
            return *this;
        }
    }
    outValue = static_cast<unsigned int>(value);
    return *this;
}

iUTF16StringStream& iUTF16StringStream::operator>>(int& outValue)
{
    std::string token;
    if (mFailed || !NextToken(mText, mPosition, token))
    {
        mFailed = true;
        return *this;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // look like a failure here.
    errno = 0;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    // The end test rejects trailing characters, as in "12a", and the limits catch values that fit
    // long long but not int.
    if (errno != 0 || *end != '\0' || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
    {
        mFailed = true;
        return *this;
    }
    outValue = static_cast<int>(value);
    return *this;
}

iUTF16StringStream& iUTF16StringStream::operator>>(double& outValue)
{
    std::string token;
    if (mFailed || !NextToken(mText, mPosition, token))
    {
        mFailed = true;
        return *this;
    }
    std::istringstream stream(token);
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    // The whole token has to be consumed: "1.5x" stops at the x without reaching the end, and so
    // fails.
    if (stream.fail() || !stream.eof())
    {
        mFailed = true;
        return *this;
    }
    outValue = value;
    return *this;
}

} // namespace Basalt

namespace Qel
{
std::string MakeStdString(const Basalt::UTF16String& inText)
{
    return Basalt::UTF16to8(inText);
}
} // namespace Qel
