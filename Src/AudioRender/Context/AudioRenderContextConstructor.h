#pragma once

#include <list>
#include <map>

#include "AudioRender/IAudioGenerator.h"
#include "Basalt/SmallBlockAllocator.h"
#include "ObjectModel.h"
#include "Qel/ImmutableString.h"

namespace VL
{

// Everything a render context needs only while its graph is built: the
// nesting counters, the registries through which renderers of one host object
// are shared, the name and the processor flags. Released by EndConstruction.
// Used on the construction thread only.
//
// Registry keys are ordered by the identity (QelUnknown) pointer of the key
// object, whatever interface the caller passes; registering a key that is
// present keeps the value already there.
class AudioRenderContextConstructor
    : public Detail::RefCountedObject<AudioRenderContextConstructor, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0xED843E93, 0x1170, 0x4F51, {0xA6, 0x47, 0xD4, 0x27, 0x8B, 0x97, 0x3B, 0xA3}};

    template <class K, class V>
    using Map = std::map<K, V, std::less<K>, Basalt::STLAllocator<std::pair<const K, V>>>;
    using Registry = Map<InterfaceRef<QelUnknown>, InterfaceRef<QelUnknown>>;
    using CachedGeneratorRegistry = Map<InterfaceRef<QelUnknown>, InterfaceRef<ICachedAudioGenerator>>;

    AudioRenderContextConstructor();

    void SetName(const Qel::ImmutableString& inName) { mName = inName; }
    void SetProcessorFlags(bool inFader, bool inPanner, bool inFilter, bool inSend);

    void BeginIteration();
    void EndIteration();
    void BeginLevel();
    void EndLevel();

    unsigned int GetIteration() const noexcept { return mIteration; }
    unsigned int GetLevel() const noexcept { return mLevel; }
    const Qel::ImmutableString& GetName() const noexcept { return mName; }
    bool GetFaderFlag() const noexcept { return mFaderFlag; }
    bool GetPannerFlag() const noexcept { return mPannerFlag; }
    bool GetFilterFlag() const noexcept { return mFilterFlag; }
    bool GetSendFlag() const noexcept { return mSendFlag; }

    // The current iteration's registry.
    void RegisterCachedGenerator(const InterfaceRef<QelUnknown>& inOwner,
                                 const InterfaceRef<ICachedAudioGenerator>& inGenerator);
    InterfaceRef<ICachedAudioGenerator> FindCachedGenerator(const InterfaceRef<QelUnknown>& inOwner) const;

    void RegisterClone(const InterfaceRef<QelUnknown>& inSource, const InterfaceRef<QelUnknown>& inClone);
    InterfaceRef<QelUnknown> FindClone(const InterfaceRef<QelUnknown>& inSource) const;
    void ClearCloneRegistry();

    // Keeps the first group and counts every registration.
    void RegisterTrackGroup(const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<QelUnknown>& inGroup);
    // The first group and the count of registrations; empty and 0 if none.
    InterfaceRef<QelUnknown> FindTrackGroup(const InterfaceRef<QelUnknown>& inOwner,
                                            unsigned int& outCount) const;

    void RegisterSource(const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<QelUnknown>& inRenderer);
    InterfaceRef<QelUnknown> FindSource(const InterfaceRef<QelUnknown>& inOwner) const;

    void RegisterContent(const InterfaceRef<QelUnknown>& inOwner, const InterfaceRef<QelUnknown>& inRenderer);
    InterfaceRef<QelUnknown> FindContent(const InterfaceRef<QelUnknown>& inOwner) const;

    void RegisterParameter(const InterfaceRef<QelUnknown>& inParameter,
                           const InterfaceRef<QelUnknown>& inClone);
    InterfaceRef<QelUnknown> FindParameter(const InterfaceRef<QelUnknown>& inParameter) const;

private:
    unsigned int mIteration = 0;
    unsigned int mLevel = 0;
    std::list<unsigned int, Basalt::STLAllocator<unsigned int>> mSavedLevels;
    ObjectPtr<CachedGeneratorRegistry> mCachedGenerators;
    std::list<ObjectPtr<CachedGeneratorRegistry>, Basalt::STLAllocator<ObjectPtr<CachedGeneratorRegistry>>>
        mSavedCachedGenerators;
    Registry mParameters;
    Registry mTrackGroups;
    Map<InterfaceRef<QelUnknown>, unsigned int> mTrackGroupCounts;
    Registry mSources;
    Registry mContents;
    Registry mClones;
    Qel::ImmutableString mName;
    bool mFaderFlag = false;
    bool mPannerFlag = false;
    bool mFilterFlag = false;
    bool mSendFlag = false;
};

} // namespace VL
