#pragma once

// The kit's one helper for reference counting and QueryInterface, so that
// no host object writes those twenty lines itself.
//
//   class BiquadFilter : public Kit::RefCounted<BiquadFilter, IAudioFilter> { ... };
//
// QueryInterface answers the listed interfaces in order, then the class's own
// identifier (Self::kIID), then QelUnknown; the first interface stands for
// the object. Counts are atomic, so references may move between threads.

#include <atomic>
#include <utility>

#include "VorelTypes.h"

namespace VL::Kit
{

template <class Self, class Primary, class... Others>
/// Counting and QueryInterface for a host object of class Self that implements Primary and Others.
class RefCounted : public Primary, public Others...
{
public:
    /// Relaxed is enough to add: whoever adds a reference already holds one.
    /// Adds a reference (atomic).
    void AddRef() override { mRefCount.fetch_add(1, std::memory_order_relaxed); }

    /// The last release must see every write made through other references.
    /// Drops a reference; the last deletes the object.
    void Release() override
    {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete static_cast<Self*>(this);
        }
    }

    /// Answers Primary, Self::kIID and QelUnknown with the object, each of Others with its sub-object.
    int QueryInterface(const InterfaceID& inID, void** outObject) override
    {
        if (outObject == nullptr)
        {
            return kResultNoInterface;
        }
        void* found = nullptr;
        if (inID == Primary::kIID || inID == Self::kIID || inID == QelUnknown::kIID)
        {
            found = static_cast<Primary*>(static_cast<Self*>(this));
        }
        else
        {
            (void)((inID == Others::kIID ? (found = static_cast<Others*>(static_cast<Self*>(this)), true)
                                         : false) ||
                   ...);
        }
        *outObject = found;
        if (found == nullptr)
        {
            return kResultNoInterface;
        }
        AddRef();
        return kResultSuccess;
    }

protected:
    RefCounted() = default;
    ~RefCounted() override = default;

private:
    std::atomic<int32_t> mRefCount{0};
};

/// Makes a host object and hands out its first counted reference.
template <class Class, class... Args>
InterfaceRef<Class> MakeRef(Args&&... inArgs)
{
    return InterfaceRef<Class>(new Class(std::forward<Args>(inArgs)...));
}

} // namespace VL::Kit
