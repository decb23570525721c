#pragma once

// The render context of one graph.
//
// The host creates it first and keeps it while the graph renders; every
// renderer holds it through its AudioRenderContextClient. It carries the
// render's settings, the scratch-buffer pool, and - while the graph is built -
// an AudioRenderContextConstructor with the nesting counters and registries.
// EndConstruction releases the constructor: afterwards the bracketing calls,
// the registries, the counters and the processor flags raise
// NullInterfaceException, and rendering needs only the settings and the pool.
//
// Threads: built on one thread; while rendering it is only read (the host
// flag is a plain byte the host owns).

#include "AudioRender/AutomationSmoothing.h"
#include "AudioRender/Context/AudioRenderContextConstructor.h"
#include "AudioRender/Context/StackAudioBuffer.h"
#include "AudioRender/Context/StackAudioSubBuffer.h"
#include "AudioRender/Context/TempBufferPool.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/Prefetcher.h"
#include "ObjectModel.h"

namespace VL
{

class AudioRenderContext : public Detail::RefCountedObject<AudioRenderContext, IAudioRenderContext>
{
public:
    static constexpr InterfaceID kIID{
        0x99807A5E, 0x4C49, 0x4E3A, {0xA5, 0x44, 0x6F, 0xE2, 0x02, 0x46, 0x90, 0x46}};

    AudioRenderContext();

    // Reports a null prefetcher or a record range outside the limits of
    // TickTime and goes on; always succeeds.
    int Init(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled, const TickTime& inRecordStart,
             const TickTime& inRecordEnd, unsigned int inUpdateInterval, const TickTime& inReferenceTime,
             Prefetcher* inPrefetcher, const Qel::ImmutableString& inName, bool inFaderFlag,
             bool inPannerFlag, bool inFilterFlag, bool inSendFlag);

    // IAudioRenderContext
    void BeginIteration() override;
    void EndIteration() override;
    void BeginLevel() override;
    void EndLevel() override;
    void EndConstruction() override;
    bool GetIsRealtime() override { return mIsRealtime; }
    bool GetIsOffline() override;
    bool GetRecordEnabled() override { return mRecordEnabled; }
    TickTime GetRecordStart() override { return mRecordStart; }
    TickTime GetRecordEnd() override { return mRecordEnd; }
    Qel::ImmutableString GetName() override;
    bool GetHostFlag() override { return mHostFlag; }
    void SetHostFlag(bool inFlag) override { mHostFlag = inFlag; }

    // Settings, available for the context's whole life.
    unsigned int GetMaxFrames() const noexcept { return mMaxFrames; }
    // Frames between parameter evaluations.
    unsigned int GetUpdateInterval() const noexcept { return mUpdateInterval; }
    TickTime GetReferenceTime() const noexcept { return mReferenceTime; }
    Prefetcher* GetPrefetcher() const noexcept { return mPrefetcher; }
    // How automated gains move inside an update interval; set once, right
    // after Init, before any renderer is made in the context.
    AutomationSmoothing GetAutomationSmoothing() const noexcept { return mSmoothing; }
    bool IsSmoothing() const noexcept { return mSmoothing == AutomationSmoothing::kLinear; }
    void SetAutomationSmoothing(AutomationSmoothing inSmoothing) noexcept { mSmoothing = inSmoothing; }

    // Construction phase only (NullInterfaceException afterwards).
    unsigned int GetIteration() const;
    unsigned int GetLevel() const;
    bool GetFaderFlag() const;
    bool GetPannerFlag() const;
    bool GetFilterFlag() const;
    bool GetSendFlag() const;

    void RegisterCachedGenerator(const InterfaceRef<QelUnknown>& inOwner,
                                 const InterfaceRef<ICachedAudioGenerator>& inGenerator);
    InterfaceRef<ICachedAudioGenerator> FindCachedGenerator(const InterfaceRef<QelUnknown>& inOwner) const;
    void RegisterClone(const InterfaceRef<QelUnknown>& inSource, const InterfaceRef<QelUnknown>& inClone);
    InterfaceRef<QelUnknown> FindClone(const InterfaceRef<QelUnknown>& inSource) const;
    void ClearCloneRegistry();
    void RegisterTrackGroup(const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<QelUnknown>& inGroup);
    InterfaceRef<QelUnknown> FindTrackGroup(const InterfaceRef<QelUnknown>& inOwner,
                                            unsigned int& outCount) const;
    void RegisterSource(const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<QelUnknown>& inRenderer);
    InterfaceRef<QelUnknown> FindSource(const InterfaceRef<QelUnknown>& inOwner) const;
    void RegisterContent(const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<QelUnknown>& inRenderer);
    InterfaceRef<QelUnknown> FindContent(const InterfaceRef<QelUnknown>& inOwner) const;
    void RegisterParameter(const InterfaceRef<QelUnknown>& inParameter,
                           const InterfaceRef<QelUnknown>& inClone);
    InterfaceRef<QelUnknown> FindParameter(const InterfaceRef<QelUnknown>& inParameter) const;

    // Scratch buffers, keyed by the caller's nesting position (its client's
    // iteration and level).
    void DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames, unsigned int inIteration,
                            unsigned int inLevel);
    InterfaceRef<StackAudioBuffer> GetStackBuffer(unsigned int inNumChannels, unsigned int inIteration,
                                                  unsigned int inLevel) const;
    void DeclareStackSubBuffer(unsigned int inNumChannels, unsigned int inIteration, unsigned int inLevel);
    InterfaceRef<StackAudioSubBuffer> GetStackSubBuffer(unsigned int inNumChannels, unsigned int inIteration,
                                                        unsigned int inLevel) const;
    // What a renderer compares to know that the scratch buffers it was given
    // are still the ones declared.
    uint64_t GetScratchGeneration() const noexcept { return mTempBufferPool->GetGeneration(); }

private:
    Prefetcher* mPrefetcher = nullptr;
    unsigned int mMaxFrames = 0;
    bool mIsRealtime = false;
    bool mRecordEnabled = false;
    bool mHostFlag = false;
    TickTime mRecordStart;
    TickTime mRecordEnd;
    unsigned int mUpdateInterval = 0;
    TickTime mReferenceTime;
    AutomationSmoothing mSmoothing = AutomationSmoothing::kStepped;
    InterfaceRef<AudioRenderContextConstructor> mConstructor;
    InterfaceRef<TempBufferPool> mTempBufferPool;
};

} // namespace VL
