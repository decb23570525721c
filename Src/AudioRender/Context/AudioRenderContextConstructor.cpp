/*
 * Tracks the nesting position during graph construction and lets renderers find objects already
 * made for the same host object. The register and find calls go through Insert and Find, which
 * reduce the key to its identity first. Cached generators belong to one iteration and are swapped
 * out when another begins, while the other registries span all iterations. Begin and end calls
 * must pair up, with levels closed inside the iteration that opened them.
 */
#include "AudioRender/Context/AudioRenderContextConstructor.h"

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioRenderContextConstructor";
} // namespace

namespace VL
{

namespace
{

// The object's identity, so that one object is one key whichever of its
// interfaces it was registered or looked up through.
InterfaceRef<QelUnknown> KeyOf(const InterfaceRef<QelUnknown>& inObject)
{
    if (!inObject)
    {
        return inObject;
    }
    void* identity = nullptr;
    // Without an identity the pointer passed in becomes the key, so the object is then found only
    // through that same pointer.
    if (inObject->QueryInterface(QelUnknown::kIID, &identity) < 0 || identity == nullptr)
    {
        return inObject;
    }
    // Attach takes over the reference QueryInterface handed out, so it is not counted a second
    // time.
    return InterfaceRef<QelUnknown>::Attach(static_cast<QelUnknown*>(identity));
}

template <class MapT, class V>
void Insert(MapT& ioMap, const InterfaceRef<QelUnknown>& inKey, const V& inValue)
{
    // The map holds a reference to the key object, so its address cannot be reused by another
    // object while the entry exists.
    ioMap.emplace(KeyOf(inKey), inValue);
}

template <class MapT>
typename MapT::mapped_type Find(const MapT& inMap, const InterfaceRef<QelUnknown>& inKey)
{
    const auto found = inMap.find(KeyOf(inKey));
    // A miss gives an empty reference, or 0 for a count, and adds no entry. Callers cannot tell it
    // from a registered empty value.
    return found == inMap.end() ? typename MapT::mapped_type() : found->second;
}

} // namespace

// The outermost registry exists from the start because generators may be registered before any
// iteration begins.
AudioRenderContextConstructor::AudioRenderContextConstructor()
    : mCachedGenerators(new CachedGeneratorRegistry())
{
}

void AudioRenderContextConstructor::SetProcessorFlags(bool inFader, bool inPanner, bool inFilter, bool inSend)
{
    mFaderFlag = inFader;
    mPannerFlag = inPanner;
    mFilterFlag = inFilter;
    mSendFlag = inSend;
}

// Levels restart inside an iteration: at iteration 0, level 2, this moves to iteration 1, level 0,
// and EndIteration returns to 0 and 2.
void AudioRenderContextConstructor::BeginIteration()
{
    mSavedLevels.push_front(mLevel);
    mLevel = 0;
    // The outer registry must be saved before the next line replaces it, or its generators could
    // not be found again.
    mSavedCachedGenerators.push_front(mCachedGenerators);
    mCachedGenerators = ObjectPtr<CachedGeneratorRegistry>(new CachedGeneratorRegistry());
    ++mIteration;
}

void AudioRenderContextConstructor::EndIteration()
{
    VL_REQUIRE(mIteration > 0, kReportedSource, 88);
    // With no iteration open there is nothing to restore: popping the empty
    // lists or wrapping the counter would corrupt every later construction.
    if (mIteration == 0 || mSavedLevels.empty() || mSavedCachedGenerators.empty())
    {
        return;
    }
    // Restoring the saved level also discards any level left open inside the iteration.
    mLevel = mSavedLevels.front();
    mSavedLevels.pop_front();
    mCachedGenerators = mSavedCachedGenerators.front();
    mSavedCachedGenerators.pop_front();
    --mIteration;
}

void AudioRenderContextConstructor::BeginLevel()
{
    ++mLevel;
}

void AudioRenderContextConstructor::EndLevel()
{
    VL_REQUIRE(mLevel > 0, kReportedSource, 110);
    // Stops the unsigned counter from wrapping below 0. As BeginIteration restarts it at 0, a
    // level opened outside the iteration cannot be closed from within.
    if (mLevel == 0)
    {
        return;
    }
    --mLevel;
}

void AudioRenderContextConstructor::RegisterCachedGenerator(
    const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<ICachedAudioGenerator>& inGenerator)
{
    Insert(*mCachedGenerators, inOwner, inGenerator);
}

InterfaceRef<ICachedAudioGenerator>
AudioRenderContextConstructor::FindCachedGenerator(const InterfaceRef<QelUnknown>& inOwner) const
{
    return Find(*mCachedGenerators, inOwner);
}

void AudioRenderContextConstructor::RegisterClone(const InterfaceRef<QelUnknown>& inSource,
                                                  const InterfaceRef<QelUnknown>& inClone)
{
    Insert(mClones, inSource, inClone);
}

InterfaceRef<QelUnknown>
AudioRenderContextConstructor::FindClone(const InterfaceRef<QelUnknown>& inSource) const
{
    return Find(mClones, inSource);
}

void AudioRenderContextConstructor::ClearCloneRegistry()
{
    // Insert never replaces a value, so a source can be given a new clone only after this.
    // Parameter clones are kept in their own registry and survive.
    mClones.clear();
}

void AudioRenderContextConstructor::RegisterTrackGroup(const InterfaceRef<QelUnknown>& inOwner,
                                                       const InterfaceRef<QelUnknown>& inGroup)
{
    Insert(mTrackGroups, inOwner, inGroup);
    // Counts repeats that Insert ignores: registering groups A, B and C for one owner keeps A and
    // counts 3.
    ++mTrackGroupCounts[KeyOf(inOwner)];
}

InterfaceRef<QelUnknown>
AudioRenderContextConstructor::FindTrackGroup(const InterfaceRef<QelUnknown>& inOwner,
                                              unsigned int& outCount) const
{
    outCount = Find(mTrackGroupCounts, inOwner);
    return Find(mTrackGroups, inOwner);
}

void AudioRenderContextConstructor::RegisterSource(const InterfaceRef<QelUnknown>& inOwner,
                                                   const InterfaceRef<QelUnknown>& inRenderer)
{
    Insert(mSources, inOwner, inRenderer);
}

InterfaceRef<QelUnknown>
AudioRenderContextConstructor::FindSource(const InterfaceRef<QelUnknown>& inOwner) const
{
    return Find(mSources, inOwner);
}

void AudioRenderContextConstructor::RegisterContent(const InterfaceRef<QelUnknown>& inOwner,
                                                    const InterfaceRef<QelUnknown>& inRenderer)
{
    // Kept apart from the sources, so one owner can have a renderer in each.
    Insert(mContents, inOwner, inRenderer);
}

InterfaceRef<QelUnknown>
AudioRenderContextConstructor::FindContent(const InterfaceRef<QelUnknown>& inOwner) const
{
    return Find(mContents, inOwner);
}

void AudioRenderContextConstructor::RegisterParameter(const InterfaceRef<QelUnknown>& inParameter,
                                                      const InterfaceRef<QelUnknown>& inClone)
{
    Insert(mParameters, inParameter, inClone);
}

InterfaceRef<QelUnknown>
AudioRenderContextConstructor::FindParameter(const InterfaceRef<QelUnknown>& inParameter) const
{
    return Find(mParameters, inParameter);
}

} // namespace VL
