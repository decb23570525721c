#pragma once

#include "VorelTypes.h"

namespace VL
{

/// A gate, open or closed, on which threads wait until another thread opens
/// it. Made by AudioWaveformWaitableGateHolder::CreateWaitableGateHolder,
/// closed. Wait, Open and Close may run on different threads at once.
class IAudioWaveformWaitableGateHolder : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xA52D42FA, 0x8ADF, 0x4388, {0x9C, 0x1A, 0x83, 0x9C, 0x9E, 0xA2, 0xCC, 0xAD}};

    /// kResultSuccess when the gate is open or opens within inMilliseconds;
    /// kResultTimedOut (not a failure code: compare with 0) when it stays
    /// closed. -1 waits without a limit, 0 only tests; other negative values
    /// test like 0. An Open releases every thread waiting at that moment, even
    /// when Close follows at once. Blocks the calling thread.
    virtual int Wait(int inMilliseconds) = 0;
    /// Opens the gate and wakes the waiters; nothing happens on an open gate.
    virtual void Open() = 0;
    /// Closes the gate; later waiters wait. Wakes nobody.
    virtual void Close() = 0;
    /// A counted reference to the object itself.
    virtual InterfaceRef<QelUnknown> AsUnknown() = 0;
};

} // namespace VL
