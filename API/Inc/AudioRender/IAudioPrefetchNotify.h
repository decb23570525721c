#pragma once

#include "VorelTypes.h"

namespace VL
{

/// A host object told the outcome of one prefetch request (AudioPrefetch).
class IAudioPrefetchNotify : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xDF8E2B4A, 0x3FE0, 0x4185, {0x8F, 0xF9, 0x64, 0x4A, 0x33, 0xDB, 0xAD, 0x03}};

    /// Called once per request: 0 when it was performed (whatever the source
    /// reported), kResultAborted when it was cancelled, expired or could not be
    /// queued. Normally on the prefetch thread; see AudioPrefetch::PrefetchAudio
    /// for the cases that complete on the calling thread.
    virtual void Complete(int inResult) = 0;
};

} // namespace VL
