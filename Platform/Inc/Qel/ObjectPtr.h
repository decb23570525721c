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
                delete inObject;
                throw;
            }
        }
    }

    ObjectPtr(const ObjectPtr& inOther) noexcept : mObject(inOther.mObject), mCount(inOther.mCount)
    {
        if (mCount != nullptr)
        {
            mCount->Increment();
        }
    }

    ObjectPtr(ObjectPtr&& inOther) noexcept
        : mObject(std::exchange(inOther.mObject, nullptr)), mCount(std::exchange(inOther.mCount, nullptr))
    {
    }

    ~ObjectPtr() { Drop(); }

    ObjectPtr& operator=(ObjectPtr inOther) noexcept
    {
        std::swap(mObject, inOther.mObject);
        std::swap(mCount, inOther.mCount);
        return *this;
    }

    void Reset() noexcept
    {
        Drop();
        mObject = nullptr;
        mCount = nullptr;
    }

    T* Get() const noexcept { return mObject; }

    T* operator->() const
    {
        if (mObject == nullptr)
        {
            throw NullInterfaceException(typeid(T), "a dereference of an empty ObjectPtr");
        }
        return mObject;
    }

    T& operator*() const
    {
        if (mObject == nullptr)
        {
            throw NullInterfaceException(typeid(T), "a dereference of an empty ObjectPtr");
        }
        return *mObject;
    }

    explicit operator bool() const noexcept { return mObject != nullptr; }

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
            Allocator::Dispose(mCount, sizeof(Counter));
        }
    }

    T* mObject = nullptr;
    Counter* mCount = nullptr;
};

} // namespace Qel
