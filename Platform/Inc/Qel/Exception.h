#pragma once

#include <exception>
#include <string>

namespace Qel
{

// Base of every exception the platform and the engine raise.
class Exception : public std::exception
{
public:
    explicit Exception(std::string inMessage);
    ~Exception() override;
    const char* what() const noexcept override;

private:
    std::string mMessage;
};

class NullInterfaceException : public Exception
{
public:
    NullInterfaceException();
};

class IllegalComparisonException : public Exception
{
public:
    IllegalComparisonException();
};

} // namespace Qel
