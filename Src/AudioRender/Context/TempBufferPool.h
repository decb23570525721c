#pragma once

#include <cstdint>
#include <map>

#include "AudioRender/Context/StackAudioBuffer.h"
#include "AudioRender/Context/StackAudioSubBuffer.h"
#include "AudioRender/Context/TempBufferKey.h"
#include "Basalt/SmallBlockAllocator.h"
#include "ObjectModel.h"

namespace VL
{

// The scratch buffers of one render context, reached only through the
// context, which adds the caller's nesting position to each request.
// Renderers declare what they need while the graph is built and take it while
// it renders; renderers at one position share one buffer per channel count,
// sized to the largest declaration. No lock: one graph renders on one thread.
class TempBufferPool : public Detail::RefCountedObject<TempBufferPool, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0x198A000F, 0x2F29, 0x41E1, {0x9C, 0x92, 0x9E, 0xA6, 0xF0, 0x92, 0xF9, 0x05}};

    // Enters a buffer of inNumChannels x inNumFrames for the key, or a larger
    // one in place of a smaller one (whoever holds the old one keeps it).
    void DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames, unsigned int inIteration,
                            unsigned int inLevel);
    // Empty when nothing was declared for the key.
    InterfaceRef<StackAudioBuffer> GetStackBuffer(unsigned int inNumChannels, unsigned int inIteration,
                                                  unsigned int inLevel) const;

    // Enters a sub-buffer view for inNumChannels channels if the key is new.
    void DeclareStackSubBuffer(unsigned int inNumChannels, unsigned int inIteration, unsigned int inLevel);
    // Empty when nothing was declared for the key.
    InterfaceRef<StackAudioSubBuffer> GetStackSubBuffer(unsigned int inNumChannels, unsigned int inIteration,
                                                        unsigned int inLevel) const;

    // Moves on whenever a declaration enters or replaces a buffer, so that a
    // renderer may keep what it was given for as long as this stays put.
    uint64_t GetGeneration() const noexcept { return mGeneration; }

private:
    template <class V>
    using Map = std::map<TempBufferKey, V, std::less<TempBufferKey>,
                         Basalt::STLAllocator<std::pair<const TempBufferKey, V>>>;

    Map<InterfaceRef<StackAudioBuffer>> mStackBuffers;
    Map<InterfaceRef<StackAudioSubBuffer>> mStackSubBuffers;
    uint64_t mGeneration = 1;
};

} // namespace VL
