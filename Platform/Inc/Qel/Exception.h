/*
 * Exception types rooted in std::exception, so a handler for that type catches them too.
 */
#pragma once

#include <exception>
#include <string>

#include "Qel/PlatformExport.h"

namespace Qel
{

/// Base of every exception the platform and the engine raise.
class VOREL_PLATFORM_API Exception : public std::exception
{
public:
    explicit Exception(std::string inMessage);
    ~Exception() override;
    const char* what() const noexcept override;

private:
    std::string mMessage;
};

// Thrown by InterfaceRef when * or -> is applied to an empty reference.
class VOREL_PLATFORM_API NullInterfaceException : public Exception
{
public:
    NullInterfaceException();
    ~NullInterfaceException() override;
};

// Thrown by InterfaceRef's == and != when a non-empty side yields no QelUnknown identity.
class VOREL_PLATFORM_API IllegalComparisonException : public Exception
{
public:
    IllegalComparisonException();
    ~IllegalComparisonException() override;
};

} // namespace Qel
