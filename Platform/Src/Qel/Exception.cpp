#include "Qel/Exception.h"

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

NullInterfaceException::NullInterfaceException()
    : Exception("A NULL interface pointer has been dereferenced.")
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
