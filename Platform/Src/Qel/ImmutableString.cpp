/*
 * Holds text behind a shared pointer to a const string. Default construction and a null argument
 * both use one common empty string, so the accessors and comparisons can dereference mText without
 * a null check.
 */
#include "Qel/ImmutableString.h"

#include <cstring>

namespace Qel
{

namespace
{
const std::shared_ptr<const std::string>& EmptyText()
{
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    return empty;
}
} // namespace

ImmutableString::ImmutableString() : mText(EmptyText()) {}

ImmutableString::ImmutableString(const char* inText)
    : mText(inText == nullptr ? EmptyText() : std::make_shared<const std::string>(inText))
{
}

ImmutableString::ImmutableString(const std::string& inText)
    : mText(std::make_shared<const std::string>(inText))
{
}

const char* ImmutableString::c_str() const noexcept
{
    return mText->c_str();
}

bool ImmutableString::empty() const noexcept
{
    return mText->empty();
}

bool operator==(const ImmutableString& inLeft, const ImmutableString& inRight)
{
    // A shared pointer settles equality without reading the text; separately built strings still
    // compare by content.
    return inLeft.mText == inRight.mText || *inLeft.mText == *inRight.mText;
}

bool operator<(const ImmutableString& inLeft, const ImmutableString& inRight)
{
    return *inLeft.mText < *inRight.mText;
}

} // namespace Qel
