/*
 * Hands out scratch buffers and sub-buffer views by channel count, iteration and level.
 * Declarations fill two maps and advance a shared generation number; the getters only look up, so
 * a buffer must be declared before it is fetched.
 */
#include "AudioRender/Context/TempBufferPool.h"

namespace VL
{

void TempBufferPool::DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames,
                                        unsigned int inIteration, unsigned int inLevel)
{
    // operator[] enters an empty reference for a new key, which the test below treats as nothing
    // declared.
    InterfaceRef<StackAudioBuffer>& entry = mStackBuffers[TempBufferKey{inNumChannels, inIteration, inLevel}];
    // After a declaration of 512 frames, one for 256 keeps the buffer, while one for 1024 replaces
    // it.
    if (entry && inNumFrames <= entry->GetBuffer().GetMaxFrames())
    {
        return;
    }
    InterfaceRef<StackAudioBuffer> buffer(new StackAudioBuffer());
    buffer->GetBuffer().Init(inNumChannels, inNumFrames);
    // Stored only once initialised, so an exception from Init leaves the previous buffer in place.
    entry = std::move(buffer);
    ++mGeneration;
}

InterfaceRef<StackAudioBuffer> TempBufferPool::GetStackBuffer(unsigned int inNumChannels,
                                                              unsigned int inIteration,
                                                              unsigned int inLevel) const
{
    const auto found = mStackBuffers.find(TempBufferKey{inNumChannels, inIteration, inLevel});
    return found == mStackBuffers.end() ? InterfaceRef<StackAudioBuffer>() : found->second;
}

void TempBufferPool::DeclareStackSubBuffer(unsigned int inNumChannels, unsigned int inIteration,
                                           unsigned int inLevel)
{
    InterfaceRef<StackAudioSubBuffer>& entry =
        mStackSubBuffers[TempBufferKey{inNumChannels, inIteration, inLevel}];
    // A view is declared without a frame count, so an existing one fits any later declaration and
    // is never replaced.
    if (entry)
    {
        return;
    }
    InterfaceRef<StackAudioSubBuffer> view(new StackAudioSubBuffer());
    view->GetBuffer().Init(inNumChannels);
    entry = std::move(view);
    ++mGeneration;
}

InterfaceRef<StackAudioSubBuffer> TempBufferPool::GetStackSubBuffer(unsigned int inNumChannels,
                                                                    unsigned int inIteration,
                                                                    unsigned int inLevel) const
{
    const auto found = mStackSubBuffers.find(TempBufferKey{inNumChannels, inIteration, inLevel});
    return found == mStackSubBuffers.end() ? InterfaceRef<StackAudioSubBuffer>() : found->second;
}

} // namespace VL
