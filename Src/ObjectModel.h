#pragma once

// The one helper every concrete class of the engine uses for reference
// counting and QueryInterface.
//
//   class AudioFaderRenderer
//       : public Detail::RefCountedObject<AudioFaderRenderer, IAudioProcessor, ILiveAudioParameterOwner>
//   { public: static constexpr InterfaceID kIID{...}; ... };
//
// QueryInterface answers the listed interfaces in the order given, then the
// class identifier (Self::kIID), then QelUnknown; the first interface's
// sub-object stands for the object itself. Counts are atomic.
//
// A listed base may answer several identifiers at its own sub-object by
// declaring them, in order, as `using AnsweredIDs = Detail::AnswerIDs<...>;`
// (ParameterOwnerMixin answers ILiveAudioParameterOwner and its own
// identifier that way). Without that declaration a base answers B::kIID.

#include <atomic>
#include <utility>

#include "Contract.h"
#include "Qel/Allocated.h"
#include "Qel/InterfaceRef.h"
#include "Qel/QelUnknown.h"
#include "VorelTypes.h"

namespace VL::Detail
{

template <class First, class... Rest>
struct FirstOf
{
    using Type = First;
};

// The identifiers a listed base answers at its sub-object: each type named
// here contributes its kIID.
template <class... IDHolders>
struct AnswerIDs
{
};

template <class Base>
struct AnsweredIDsOf
{
    using Type = AnswerIDs<Base>;
};

template <class Base>
requires requires
{
    typename Base::AnsweredIDs;
}
struct AnsweredIDsOf<Base>
{
    using Type = typename Base::AnsweredIDs;
};

template <class Base, class Self, class... IDHolders>
bool MatchBase(Self* inSelf, const InterfaceID& inID, AnswerIDs<IDHolders...>, void*& outFound)
{
    if (((inID == IDHolders::kIID) || ...))
    {
        outFound = static_cast<Base*>(inSelf);
        return true;
    }
    return false;
}

// The ordered identifier table: usable on its own by classes that count
// references in their own way (the silent renderers).
template <class Self, class... Interfaces>
struct InterfaceTable
{
    static int Query(Self* inSelf, const InterfaceID& inID, void** outObject)
    {
        if (outObject == nullptr)
        {
            return kResultNoInterface;
        }
        void* found = nullptr;
        // Interfaces in declaration order; the fold stops at the first match.
        (void)(MatchBase<Interfaces>(inSelf, inID, typename AnsweredIDsOf<Interfaces>::Type{}, found) || ...);
        using Primary = typename FirstOf<Interfaces...>::Type;
        if (found == nullptr && inID == Self::kIID)
        {
            found = static_cast<Primary*>(inSelf);
        }
        if (found == nullptr && inID == QelUnknown::kIID)
        {
            found = static_cast<QelUnknown*>(static_cast<Primary*>(inSelf));
        }
        *outObject = found;
        if (found == nullptr)
        {
            return kResultNoInterface;
        }
        inSelf->AddRef();
        return kResultSuccess;
    }
};

// Base of every ordinary counted class: derives from the interfaces, counts
// references atomically, deletes through the allocator at the last Release.
// Some interfaces declare the AsUnknown slot themselves, so AsUnknown
// overrides for those and not for the others.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
template <class Self, class... Interfaces>
class RefCountedObject : public Interfaces..., public Qel::Allocated<Self>
{
public:
    using Qel::Allocated<Self>::operator new;
    using Qel::Allocated<Self>::operator delete;

    // Relaxed is enough to add a reference: whoever adds one already holds one.
    void AddRef() override { mRefCount.fetch_add(1, std::memory_order_relaxed); }

    // The release that drops the count to zero must see every write made
    // through the other references before it destroys the object.
    void Release() override
    {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete static_cast<Self*>(this);
        }
    }

    int QueryInterface(const InterfaceID& inID, void** outObject) override
    {
        return InterfaceTable<Self, Interfaces...>::Query(static_cast<Self*>(this), inID, outObject);
    }

    // A counted reference to the object itself.
    virtual InterfaceRef<QelUnknown> AsUnknown()
    {
        using Primary = typename FirstOf<Interfaces...>::Type;
        return InterfaceRef<QelUnknown>(
            static_cast<QelUnknown*>(static_cast<Primary*>(static_cast<Self*>(this))));
    }

    int32_t GetRefCount() const noexcept { return mRefCount.load(std::memory_order_relaxed); }

protected:
    RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) : RefCountedObject() {}
    ~RefCountedObject() override = default;

private:
    std::atomic<int32_t> mRefCount{0};
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The source the factory protocol's contract report names: the name the
// reported text gives, not a path to open.
inline constexpr const char* kObjectModelReportedSource = "Src/ObjectModel";

// The factory protocol: make the object (count 1), run its Init with the
// remaining arguments and, only on success, query it for the out-parameter's
// interface and store it there (releasing what *outObject held). A null
// out-pointer is reported and fails before anything is made.
template <class Class, class Interface, class... Args>
int CreateAndInit(InterfaceRef<Interface>* outObject, Args&&... inArgs)
{
    VL_REQUIRE(outObject != nullptr, kObjectModelReportedSource, __LINE__);
    if (outObject == nullptr)
    {
        return kResultNotSupported;
    }
    InterfaceRef<Class> object(new Class());
    const int result = object->Init(std::forward<Args>(inArgs)...);
    if (IsFailure(result))
    {
        return result;
    }
    InterfaceRef<Interface> converted(object);
    if (!converted)
    {
        return kResultNoInterface;
    }
    *outObject = std::move(converted);
    return kResultSuccess;
}

} // namespace VL::Detail
