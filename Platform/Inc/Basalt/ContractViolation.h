#pragma once

#include <string>

#include "Qel/Exception.h"
#include "Qel/PlatformExport.h"

namespace Basalt
{

/// Raised by config::ThrowError when no error hook is installed. Carries the
/// error message and, for a broken contract, where it broke. what() begins
/// with a sentence that says what broke, then gives the message and the site:
///     Vorel: input contract violated in Init: 'inContext != NULL' does not hold
///     (Src/AudioRender/X, line 12). MESSAGE [condition: inContext != NULL;
///     file: Src/AudioRender/X; line: 12; function: Init]
/// Without a site what() is the message alone. The getters give each part.
class VOREL_PLATFORM_API ContractViolation : public Qel::Exception
{
public:
    /// A violation with a message and no site.
    explicit ContractViolation(std::string inMessage);
    /// inLine 0 and empty texts mean "not known".
    ContractViolation(std::string inMessage, std::string inCondition, std::string inFile, int inLine,
                      std::string inFunction);
    ~ContractViolation() override;

    /// The error message alone, without the site: "KEY=TEXT" for a message
    /// with a translation key.
    const std::string& GetMessage() const noexcept { return mMessage; }
    /// The translation key of the message ("$$$/Basalt/..."), empty when it
    /// has none.
    std::string GetKey() const;
    /// The condition that did not hold, empty when not known.
    const std::string& GetCondition() const noexcept { return mCondition; }
    /// The source path the report names (a name, not a file to open).
    const std::string& GetFile() const noexcept { return mFile; }
    /// 0 when not known.
    int GetLine() const noexcept { return mLine; }
    /// The function that reported, empty when not known.
    const std::string& GetFunction() const noexcept { return mFunction; }

private:
    std::string mMessage;
    std::string mCondition;
    std::string mFile;
    int mLine = 0;
    std::string mFunction;
};

} // namespace Basalt
