#pragma once

#include <string>

#include "Qel/Exception.h"
#include "Qel/PlatformExport.h"

namespace Basalt
{

/// Raised by config::ThrowError when no error hook is installed. Carries the
/// error message and, for a broken contract, where it broke: what() gives the
/// message, then the condition, file, line and function, as in
///     MESSAGE [condition: inContext != NULL; file: Src/AudioRender/X; line: 12; function: Init]
class VOREL_PLATFORM_API ContractViolation : public Qel::Exception
{
public:
    explicit ContractViolation(std::string inMessage);
    /// inLine 0 and empty texts mean "not known".
    ContractViolation(std::string inMessage, std::string inCondition, std::string inFile, int inLine,
                      std::string inFunction);
    ~ContractViolation() override;

    /// The error message alone, without the site.
    const std::string& GetMessage() const noexcept { return mMessage; }
    const std::string& GetCondition() const noexcept { return mCondition; }
    const std::string& GetFile() const noexcept { return mFile; }
    int GetLine() const noexcept { return mLine; }
    const std::string& GetFunction() const noexcept { return mFunction; }

private:
    std::string mMessage;
    std::string mCondition;
    std::string mFile;
    int mLine = 0;
    std::string mFunction;
};

} // namespace Basalt
