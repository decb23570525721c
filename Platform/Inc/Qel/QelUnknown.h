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
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

    /// Adds a reference. Any thread; the count is the object's own.
    virtual void AddRef() = 0;
    /// Drops a reference; the last one destroys the object (on the calling
    /// thread: let the last reference of a graph go off the audio thread).
    virtual void Release() = 0;
    /// Objects are destroyed by their last Release, not deleted directly.
    virtual ~QelUnknown();
    /// Stores the interface sub-object for inID in *outObject and adds a
    /// reference (result 0), or stores null and returns a failure code.
    virtual int QueryInterface(const InterfaceID& inID, void** outObject) = 0;
};

} // namespace Qel
