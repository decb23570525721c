/*
 * Joins what and where into one line and escapes the bytes below 0x20, leaving the others as they
 * are.
 */
#include "Host/Support/HostError.h"

namespace VL::Host
{

std::string HostError::ToString() const
{
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string text = mWhere.empty() ? mWhat : mWhat + ", " + mWhere;
    std::string line;
    line.reserve(text.size());
    for (const char c : text)
    {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and be taken for a
        // control character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20)
        {
            line += c;
            continue;
        }
        switch (c)
        {
        case '\b':
            line += "\\b";
            break;
        case '\f':
            line += "\\f";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            line += std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
        }
    }
    return line;
}

} // namespace VL::Host
