#pragma once

#include <new>
#include <utility>

#include "Qel/Allocator.h"
#include "Qel/AtomicValue.h"
#include "Qel/Exception.h"

namespace Qel
{

/// Shared pointer made of the object pointer and a separately allocated atomic
/// count (starting at 1). The last owner deletes the object and the count.
template <class T, class Counter = AtomicValue>
class ObjectPtr
{
public:
    ObjectPtr() noexcept = default;

    /// Owns inObject with a new count of 1.
    explicit ObjectPtr(T* inObject) : mObject(inObject)
    {
        if (mObject != nullptr)
        {
            try
            {
                mCount = new (Allocator::Allocate(sizeof(Counter))) Counter(1);
            }
            catch (...)
            {
                // Ownership passes to the constructor at once, and no destructor runs when it
                // throws, so the object has to be deleted here.
                delete inObject;
                throw;
            }
        }
    }

    /// Shares inOther's object and count.
    ObjectPtr(const ObjectPtr& inOther) noexcept : mObject(inOther.mObject), mCount(inOther.mCount)
    {
        if (mCount != nullptr)
        {
            mCount->Increment();
        }
    }

    /// Takes inOther's share; inOther becomes empty.
    ObjectPtr(ObjectPtr&& inOther) noexcept
        : mObject(std::exchange(inOther.mObject, nullptr)), mCount(std::exchange(inOther.mCount, nullptr))
    {
    }

    ~ObjectPtr() { Drop(); }

    /// Shares inOther's object, lets the old share go.
    ObjectPtr& operator=(ObjectPtr inOther) noexcept
    {
        std::swap(mObject, inOther.mObject);
        std::swap(mCount, inOther.mCount);
        return *this;
    }

    /// Lets the share go; the last deletes the object.
    void Reset() noexcept
    {
        Drop();
        // Drop leaves the members as they were; uncleared, the destructor would give the same
        // share up again.
        mObject = nullptr;
        mCount = nullptr;
    }

    /// The object, null when empty.
    T* Get() const noexcept { return mObject; }

    /// The object; NullInterfaceException when empty.
    T* operator->() const
    {
        if (mObject == nullptr)
        {
            throw NullInterfaceException(typeid(T), "a dereference of an empty ObjectPtr");
        }
        return mObject;
    }

    /// The object; NullInterfaceException when empty.
    T& operator*() const
    {
        if (mObject == nullptr)
        {
            throw NullInterfaceException(typeid(T), "a dereference of an empty ObjectPtr");
        }
        return *mObject;
    }

    /// True when not empty.
    explicit operator bool() const noexcept { return mObject != nullptr; }

    /// The same object.
    friend bool operator==(const ObjectPtr& inLeft, const ObjectPtr& inRight) noexcept
    {
        return inLeft.mObject == inRight.mObject;
    }

private:
    void Drop() noexcept
    {
        if (mCount != nullptr && mCount->Decrement() == 0)
        {
            delete mObject;
            mCount->~Counter();
            // The count was built by placement new in Allocator memory, so it is destroyed by hand
            // and returned with the size it was requested with.
            Allocator::Dispose(mCount, sizeof(Counter));
        }
    }

    T* mObject = nullptr;
    Counter* mCount = nullptr;
};

} // namespace Qel
