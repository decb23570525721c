#pragma once

#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Context/StackAudioBuffer.h"
#include "AudioRender/Context/StackAudioSubBuffer.h"
#include "VorelTypes.h"

namespace VL
{

// Base of every renderer that needs its render context: holds the context,
// the renderer's sample rate and the nesting position (iteration, level) at
// which it was created, which keys its scratch buffers. Every operation that
// reaches the context raises NullInterfaceException when there is none.
class AudioRenderContextClient
{
public:
    AudioRenderContextClient() = default;
    virtual ~AudioRenderContextClient() = default;

    // Reports an empty inContext ("inContext != NULL") and goes on, raising
    // NullInterfaceException when the context cannot be reached.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate);
    // Same context, position and rate as inOther (used by every Clone).
    void CopyFrom(const AudioRenderContextClient& inOther);

    FrameRate GetSampleRate() const { return mSampleRate; }
    unsigned int GetMaxFrames() const { return mContext->GetMaxFrames(); }
    bool GetIsRealtime() const { return mContext->GetIsRealtime(); }
    unsigned int GetUpdateInterval() const { return mContext->GetUpdateInterval(); }
    // Automated gains follow lines across each update interval.
    bool SmoothsAutomation() const { return mContext->IsSmoothing(); }
    Prefetcher* GetPrefetcher() const { return mContext->GetPrefetcher(); }
    bool GetPannerFlag() const { return mContext->GetPannerFlag(); }

    // Announce, while the graph is built, a scratch buffer of that shape.
    void DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames);
    // The scratch buffer of that channel count at this renderer's position;
    // empty when none was declared.
    InterfaceRef<StackAudioBuffer> GetStackBuffer(unsigned int inNumChannels) const;
    // The same for scratch sub-buffer views.
    void DeclareStackSubBuffer(unsigned int inNumChannels);
    InterfaceRef<StackAudioSubBuffer> GetStackSubBuffer(unsigned int inNumChannels) const;

    const InterfaceRef<AudioRenderContext>& GetRenderContext() const noexcept { return mContext; }
    unsigned int GetClientIteration() const noexcept { return mIteration; }
    unsigned int GetClientLevel() const noexcept { return mLevel; }

protected:
    InterfaceRef<AudioRenderContext> mContext;
    FrameRate mSampleRate;
    unsigned int mIteration = 0;
    unsigned int mLevel = 0;

private:
    // The last scratch buffer and view handed out, kept while no declaration
    // has changed the context's buffers, so that a render looks up neither.
    template <class ScratchT>
    struct LastScratch
    {
        InterfaceRef<ScratchT> mScratch;
        unsigned int mNumChannels = 0;
        uint64_t mGeneration = 0;
    };
    mutable LastScratch<StackAudioBuffer> mLastStackBuffer;
    mutable LastScratch<StackAudioSubBuffer> mLastStackSubBuffer;
};

} // namespace VL
