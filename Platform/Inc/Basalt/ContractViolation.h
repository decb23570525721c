#pragma once

#include "Qel/Exception.h"

namespace Basalt
{

// Raised by config::ThrowError when no error hook is installed.
class ContractViolation : public Qel::Exception
{
public:
    explicit ContractViolation(std::string inMessage) : Qel::Exception(std::move(inMessage)) {}
};

} // namespace Basalt
