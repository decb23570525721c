#pragma once

#include "Qel/InterfaceID.h"
#include "Qel/PlatformExport.h"

namespace Qel
{

/// Root interface of the object model. Every interface derives from it alone
/// and appends its own slots after these four.
class VOREL_PLATFORM_API QelUnknown
{
public:
    static constexpr InterfaceID kIID{
        0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual ~QelUnknown();
    /// Stores the interface sub-object for inID in *outObject and adds a
    /// reference (result 0), or stores null and returns a failure code.
    virtual int QueryInterface(const InterfaceID& inID, void** outObject) = 0;
};

} // namespace Qel
