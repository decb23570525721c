/*
 * Builds the exception for a broken contract with two texts: the base class gets the message
 * joined with the site details, while mMessage keeps the bare message.
 */
#include "Basalt/ContractViolation.h"

#include <string>
#include <utility>

namespace Basalt
{

namespace
{
std::string Describe(const std::string& inMessage, const std::string& inCondition, const std::string& inFile,
                     int inLine, const std::string& inFunction)
{
    std::string site;
    const auto add = [&site](const char* inLabel, const std::string& inValue)
    {
        if (!inValue.empty())
        {
            site += site.empty() ? "" : "; ";
            site += inLabel;
            site += inValue;
        }
    };
    add("condition: ", inCondition);
    add("file: ", inFile);
    add("line: ", inLine > 0 ? std::to_string(inLine) : std::string());
    add("function: ", inFunction);
    return site.empty() ? inMessage : inMessage + " [" + site + "]";
}
} // namespace

ContractViolation::ContractViolation(std::string inMessage)
    : Qel::Exception(inMessage), mMessage(std::move(inMessage))
{
}

// The base class is initialised before the members, so Describe still reads the parameters before
// they are moved from.
ContractViolation::ContractViolation(std::string inMessage, std::string inCondition, std::string inFile,
                                     int inLine, std::string inFunction)
    : Qel::Exception(Describe(inMessage, inCondition, inFile, inLine, inFunction)),
      mMessage(std::move(inMessage)), mCondition(std::move(inCondition)), mFile(std::move(inFile)),
      mLine(inLine), mFunction(std::move(inFunction))
{
}

ContractViolation::~ContractViolation() = default;

} // namespace Basalt
