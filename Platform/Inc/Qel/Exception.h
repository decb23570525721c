#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include "Qel/PlatformExport.h"

namespace Qel
{

/// Base of every exception the platform and the engine raise.
class VOREL_PLATFORM_API Exception : public std::exception
{
public:
    /// An exception whose what() is inMessage.
    explicit Exception(std::string inMessage);
    ~Exception() override;
    /// The message.
    const char* what() const noexcept override;

private:
    std::string mMessage;
};

/// An empty interface reference was used where an object is needed. what()
/// names the interface and the place when the thrower knows them:
///     Vorel: null interface: IAudioPanProcessor in CreateAudioClipTrackRenderer
///     (inPanProcessor is empty). A NULL interface pointer has been dereferenced.
class VOREL_PLATFORM_API NullInterfaceException : public Exception
{
public:
    /// Neither interface nor place known: the plain text.
    NullInterfaceException();
    /// inInterface names the interface ("IAudioPanProcessor"), inWhere the call
    /// and argument or field it was used for; either may be empty.
    NullInterfaceException(std::string inInterface, std::string inWhere);
    /// The same, the interface named by its type (demangled).
    NullInterfaceException(const std::type_info& inInterface, std::string inWhere);
    ~NullInterfaceException() override;

    /// The interface that was null; empty when not known.
    const std::string& GetInterface() const noexcept { return mInterface; }
    /// Where it was used; empty when not known.
    const std::string& GetWhere() const noexcept { return mWhere; }

private:
    std::string mInterface;
    std::string mWhere;
};

/// Two references could not be compared: one does not answer QelUnknown.
class VOREL_PLATFORM_API IllegalComparisonException : public Exception
{
public:
    IllegalComparisonException();
    ~IllegalComparisonException() override;
};

} // namespace Qel
