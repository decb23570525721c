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

IllegalComparisonException::IllegalComparisonException()
    : Exception(
          "A comparison of two refs has failed because we are unable to convert one of them to QelUnknown.")
{
}

} // namespace Qel
