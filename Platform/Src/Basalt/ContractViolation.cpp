/*
 * Builds the exception for a broken contract, with a readable report as its base message. The
 * detailed constructor passes the message and call-site details through Describe to
 * Qel::Exception, while the members keep the raw parts. GetKey reads the raw message rather than
 * the report, so the added text never affects it.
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
    // Zero or a negative line becomes an empty string, which add skips.
    add("line: ", inLine > 0 ? std::to_string(inLine) : std::string());
    add("function: ", inFunction);
    // Without a condition, file, function or positive line there is nothing to report, so the
    // message passes through unchanged.
    if (site.empty())
    {
        return inMessage;
    }
    // First a sentence a person reads, then the report as the platform gives it.
    const char* kind = inMessage.find("/InputContractViolation") != std::string::npos    ? "input contract"
                       : inMessage.find("/OutputContractViolation") != std::string::npos ? "output contract"
                                                                                         : "contract";
    std::string sentence = std::string("Vorel: ") + kind + " violated";
    if (!inFunction.empty())
    {
        sentence += " in " + inFunction;
    }
    if (!inCondition.empty())
    {
        sentence += ": '" + inCondition + "' does not hold";
    }
    if (!inFile.empty())
    {
        sentence += " (" + inFile + (inLine > 0 ? ", line " + std::to_string(inLine) : std::string()) + ")";
    }
    return sentence + ". " + inMessage + " [" + site + "]";
}
} // namespace

ContractViolation::ContractViolation(std::string inMessage)
    : Qel::Exception(inMessage), mMessage(std::move(inMessage))
{
}

// The base is initialised before the members, so Describe reads the strings before they are moved
// from.
ContractViolation::ContractViolation(std::string inMessage, std::string inCondition, std::string inFile,
                                     int inLine, std::string inFunction)
    : Qel::Exception(Describe(inMessage, inCondition, inFile, inLine, inFunction)),
      mMessage(std::move(inMessage)), mCondition(std::move(inCondition)), mFile(std::move(inFile)),
      mLine(inLine), mFunction(std::move(inFunction))
{
}

ContractViolation::~ContractViolation() = default;

std::string ContractViolation::GetKey() const
{
    // A key needs both the "$$$/" prefix and an '=': "$$$/A/B=Text" gives "$$$/A/B", and other
    // messages give an empty string.
    const std::size_t equals = mMessage.find('=');
    return mMessage.rfind("$$$/", 0) == 0 && equals != std::string::npos ? mMessage.substr(0, equals)
                                                                         : std::string();
}

} // namespace Basalt
