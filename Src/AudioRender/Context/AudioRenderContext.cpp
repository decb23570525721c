/*
 * Carries one graph's render context through its two phases. Init stores the plain settings in the
 * context itself and passes the name and processor flags to a constructor object, which also
 * answers the nesting calls and the owner-to-object registries while the graph is built. Scratch
 * buffers go to a separate pool that outlives that object, so declared buffers can still be
 * fetched during rendering. EndConstruction divides the phases: Init, the nesting calls and the
 * registry calls must come before it.
 */
#include "AudioRender/Context/AudioRenderContext.h"

#include <cstddef>

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioRenderContext";
} // namespace

namespace VL
{

// Both helpers exist before Init runs, because Init already forwards the name and flags through
// mConstructor.
AudioRenderContext::AudioRenderContext()
    : mConstructor(new AudioRenderContextConstructor()), mTempBufferPool(new TempBufferPool())
{
}

int AudioRenderContext::Init(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled,
                             const TickTime& inRecordStart, const TickTime& inRecordEnd,
                             unsigned int inUpdateInterval, const TickTime& inReferenceTime,
                             Prefetcher* inPrefetcher, const Qel::ImmutableString& inName, bool inFaderFlag,
                             bool inPannerFlag, bool inFilterFlag, bool inSendFlag)
{
    // The three checks only report; the assignments below then store the arguments as given. The
    // limits themselves pass: a start equal to kTime_Min and an end equal to kTime_Max raise no
    // report.
    VL_REQUIRE(inPrefetcher != NULL, kReportedSource, 110);
    VL_REQUIRE(inRecordStart >= Tessel::kTime_Min, kReportedSource, 111);
    VL_REQUIRE(inRecordEnd <= Tessel::kTime_Max, kReportedSource, 112);

    // Kept as a raw pointer that this class never releases, so the prefetcher must stay alive for
    // as long as GetPrefetcher's callers use it.
    mPrefetcher = inPrefetcher;
    mMaxFrames = inMaxFrames;
    mIsRealtime = inIsRealtime;
    mRecordEnabled = inRecordEnabled;
    // Clears a flag set earlier through SetHostFlag, so the host has to set it after Init. The
    // automation smoothing, by contrast, is left untouched here.
    mHostFlag = false;
    mRecordStart = inRecordStart;
    mRecordEnd = inRecordEnd;
    mUpdateInterval = inUpdateInterval;
    mReferenceTime = inReferenceTime;
    mConstructor->SetName(inName);
    mConstructor->SetProcessorFlags(inFaderFlag, inPannerFlag, inFilterFlag, inSendFlag);
    return kResultSuccess;
}

// Needs a matching EndIteration: while the iteration count is above 0, GetIsOffline answers true
// even in a realtime context.
void AudioRenderContext::BeginIteration()
{
    mConstructor->BeginIteration();
}

void AudioRenderContext::EndIteration()
{
    mConstructor->EndIteration();
}

// The level does not influence GetIsOffline; together with the iteration it forms the position
// under which scratch buffers are declared and fetched.
void AudioRenderContext::BeginLevel()
{
    mConstructor->BeginLevel();
}

void AudioRenderContext::EndLevel()
{
    mConstructor->EndLevel();
}

void AudioRenderContext::EndConstruction()
{
    // Drops the context's reference to the constructor only; the settings and mTempBufferPool stay
    // as they are.
    mConstructor.Reset();
}

bool AudioRenderContext::GetIsOffline()
{
    // A released constructor counts as iteration 0, so the answer can change at EndConstruction.
    // In a realtime context at iteration 1 it is true during the build, and afterwards 0 > 0 ||
    // !true gives false. Code that depends on being nested must therefore ask while the graph is
    // built and keep the answer.
    const unsigned int iteration = mConstructor ? mConstructor->GetIteration() : 0;
    return iteration > 0 || !mIsRealtime;
}

Qel::ImmutableString AudioRenderContext::GetName()
{
    // Gives a default-constructed string once the constructor is gone, so the name can be asked
    // for at any time without raising.
    return mConstructor ? mConstructor->GetName() : Qel::ImmutableString();
}

unsigned int AudioRenderContext::GetIteration() const
{
    // No null test here, unlike in GetIsOffline: a late call raises instead of passing off 0 as a
    // real position. A renderer that needs its position while rendering has to store it during the
    // build.
    return mConstructor->GetIteration();
}

unsigned int AudioRenderContext::GetLevel() const
{
    return mConstructor->GetLevel();
}

bool AudioRenderContext::GetFaderFlag() const
{
    return mConstructor->GetFaderFlag();
}

bool AudioRenderContext::GetPannerFlag() const
{
    return mConstructor->GetPannerFlag();
}

bool AudioRenderContext::GetFilterFlag() const
{
    return mConstructor->GetFilterFlag();
}

bool AudioRenderContext::GetSendFlag() const
{
    return mConstructor->GetSendFlag();
}

void AudioRenderContext::RegisterCachedGenerator(const InterfaceRef<QelUnknown>& inOwner,
                                                 const InterfaceRef<ICachedAudioGenerator>& inGenerator)
{
    mConstructor->RegisterCachedGenerator(inOwner, inGenerator);
}

InterfaceRef<ICachedAudioGenerator>
AudioRenderContext::FindCachedGenerator(const InterfaceRef<QelUnknown>& inOwner) const
{
    return mConstructor->FindCachedGenerator(inOwner);
}

void AudioRenderContext::RegisterClone(const InterfaceRef<QelUnknown>& inSource,
                                       const InterfaceRef<QelUnknown>& inClone)
{
    mConstructor->RegisterClone(inSource, inClone);
}

InterfaceRef<QelUnknown> AudioRenderContext::FindClone(const InterfaceRef<QelUnknown>& inSource) const
{
    return mConstructor->FindClone(inSource);
}

void AudioRenderContext::ClearCloneRegistry()
{
    mConstructor->ClearCloneRegistry();
}

void AudioRenderContext::RegisterTrackGroup(const InterfaceRef<QelUnknown>& inOwner,
                                            const InterfaceRef<QelUnknown>& inGroup)
{
    mConstructor->RegisterTrackGroup(inOwner, inGroup);
}

InterfaceRef<QelUnknown> AudioRenderContext::FindTrackGroup(const InterfaceRef<QelUnknown>& inOwner,
                                                            unsigned int& outCount) const
{
    return mConstructor->FindTrackGroup(inOwner, outCount);
}

void AudioRenderContext::RegisterSource(const InterfaceRef<QelUnknown>& inOwner,
                                        const InterfaceRef<QelUnknown>& inRenderer)
{
    mConstructor->RegisterSource(inOwner, inRenderer);
}

InterfaceRef<QelUnknown> AudioRenderContext::FindSource(const InterfaceRef<QelUnknown>& inOwner) const
{
    return mConstructor->FindSource(inOwner);
}

void AudioRenderContext::RegisterContent(const InterfaceRef<QelUnknown>& inOwner,
                                         const InterfaceRef<QelUnknown>& inRenderer)
{
    mConstructor->RegisterContent(inOwner, inRenderer);
}

InterfaceRef<QelUnknown> AudioRenderContext::FindContent(const InterfaceRef<QelUnknown>& inOwner) const
{
    return mConstructor->FindContent(inOwner);
}

void AudioRenderContext::RegisterParameter(const InterfaceRef<QelUnknown>& inParameter,
                                           const InterfaceRef<QelUnknown>& inClone)
{
    mConstructor->RegisterParameter(inParameter, inClone);
}

InterfaceRef<QelUnknown> AudioRenderContext::FindParameter(const InterfaceRef<QelUnknown>& inParameter) const
{
    return mConstructor->FindParameter(inParameter);
}

// The caller passes its own iteration and level because the context's counters are gone by the
// time rendering fetches buffers. Only the declaration carries a frame count; GetStackBuffer has
// none, so the needed size must be declared beforehand.
void AudioRenderContext::DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames,
                                            unsigned int inIteration, unsigned int inLevel)
{
    mTempBufferPool->DeclareStackBuffer(inNumChannels, inNumFrames, inIteration, inLevel);
}

InterfaceRef<StackAudioBuffer> AudioRenderContext::GetStackBuffer(unsigned int inNumChannels,
                                                                  unsigned int inIteration,
                                                                  unsigned int inLevel) const
{
    // Pass the iteration and level used in the declaration: a buffer declared at iteration 1,
    // level 2 is asked for with 1 and 2.
    return mTempBufferPool->GetStackBuffer(inNumChannels, inIteration, inLevel);
}

// Takes no frame count, unlike DeclareStackBuffer; channels and nesting position are all the pool
// receives.
void AudioRenderContext::DeclareStackSubBuffer(unsigned int inNumChannels, unsigned int inIteration,
                                               unsigned int inLevel)
{
    mTempBufferPool->DeclareStackSubBuffer(inNumChannels, inIteration, inLevel);
}

InterfaceRef<StackAudioSubBuffer> AudioRenderContext::GetStackSubBuffer(unsigned int inNumChannels,
                                                                        unsigned int inIteration,
                                                                        unsigned int inLevel) const
{
    return mTempBufferPool->GetStackSubBuffer(inNumChannels, inIteration, inLevel);
}

} // namespace VL
