/*
 * Stores exception messages and composes the text for a null interface dereference or a failed ref
 * comparison. For a null interface, a type_info goes through TypeName to become a short name, then
 * DescribeNull joins it with the place. The base keeps the finished text for what(), and the parts
 * stay in members of their own.
 */
#include "Qel/Exception.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <utility>

#include "Qel/Allocated.h"
#include "Qel/QelUnknown.h"

namespace Qel
{

QelUnknown::~QelUnknown() = default;
Impl::~Impl() = default;

Exception::Exception(std::string inMessage) : mMessage(std::move(inMessage)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return mMessage.c_str();
}

namespace
{

constexpr const char* kNullInterfaceText = "A NULL interface pointer has been dereferenced.";

// "IFoo" and "Bar" give "Vorel: null interface: IFoo in Bar. " followed by the fixed text; an
// empty place drops the " in " part.
std::string DescribeNull(const std::string& inInterface, const std::string& inWhere)
{
    if (inInterface.empty() && inWhere.empty())
    {
        return kNullInterfaceText;
    }
    std::string text = "Vorel: null interface: ";
    text += inInterface.empty() ? std::string("an interface") : inInterface;
    if (!inWhere.empty())
    {
        text += " in " + inWhere;
    }
    return text + ". " + kNullInterfaceText;
}

// The readable name of a type, without the namespaces of the library.
std::string TypeName(const std::type_info& inType)
{
    int status = 0;
    // The demangler allocates its result with malloc, so it is copied into name and then freed; on
    // failure the raw type name is used and free gets null.
    char* demangled = abi::__cxa_demangle(inType.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : inType.name();
    std::free(demangled);
    // At most one prefix is removed, and only at the start: "Qel::Ref<Qel::X>" becomes
    // "Ref<Qel::X>".
    for (const char* prefix : {"VL::", "Qel::", "Ferro::", "Tessel::", "Basalt::"})
    {
        if (name.rfind(prefix, 0) == 0)
        {
            name.erase(0, std::strlen(prefix));
            break;
        }
    }
    return name;
}

} // namespace

NullInterfaceException::NullInterfaceException() : Exception(kNullInterfaceText) {}

NullInterfaceException::NullInterfaceException(std::string inInterface, std::string inWhere)
    : Exception(DescribeNull(inInterface, inWhere)), mInterface(std::move(inInterface)),
      mWhere(std::move(inWhere))
{
}

NullInterfaceException::NullInterfaceException(const std::type_info& inInterface, std::string inWhere)
    : NullInterfaceException(TypeName(inInterface), std::move(inWhere))
{
}

// Out of line, so that the exception's type information lives in the
// platform library alone and every module catches the same type.
NullInterfaceException::~NullInterfaceException() = default;

IllegalComparisonException::IllegalComparisonException()
    : Exception(
          "A comparison of two refs has failed because we are unable to convert one of them to QelUnknown.")
{
}

IllegalComparisonException::~IllegalComparisonException() = default;

} // namespace Qel
