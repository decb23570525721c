#pragma once

#include <utility>

#include "VorelTypes.h"

namespace VL
{

// Holds a scratch buffer (StackAudioBuffer or StackAudioSubBuffer) locked for
// one scope:
//
//   StackBufferLocker<StackAudioBuffer> scratch(GetStackBuffer(2));
//   AudioBuffer& buffer = scratch.GetBuffer();
//
// An empty reference (nothing declared) raises NullInterfaceException.
template <class ScratchT>
class StackBufferLocker
{
public:
    explicit StackBufferLocker(InterfaceRef<ScratchT> inScratch) : mScratch(std::move(inScratch))
    {
        mScratch->Lock();
    }

    ~StackBufferLocker() { mScratch->Unlock(); }

    StackBufferLocker(const StackBufferLocker&) = delete;
    StackBufferLocker& operator=(const StackBufferLocker&) = delete;

    auto& GetBuffer() const { return mScratch->GetBuffer(); }

private:
    InterfaceRef<ScratchT> mScratch;
};

} // namespace VL
