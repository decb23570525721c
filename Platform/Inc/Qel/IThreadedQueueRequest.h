#pragma once

#include "Qel/QelUnknown.h"

namespace Qel
{

/// A request run by a ThreadedWorkQueue on its worker thread.
class IThreadedQueueRequest : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x793307D6, 0xFE55, 0x4055, {0xB1, 0x34, 0x3A, 0xAF, 0xB1, 0x4D, 0x0A, 0x74}};

    /// Runs the request on the queue's thread.
    virtual void Process() = 0;
};

} // namespace Qel
