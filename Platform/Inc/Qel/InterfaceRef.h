#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "Qel/Exception.h"
#include "Qel/QelUnknown.h"

namespace Qel
{

/// Intrusive counted reference. T is the type held; C names the identifier
/// (C::kIID) used when converting from a reference of another type.
template <class T, class C = T>
class InterfaceRef
{
public:
    /// The interface held.
    using ElementType = T;

    InterfaceRef() noexcept = default;
    /// Empty.
    InterfaceRef(std::nullptr_t) noexcept {}

    /// Holds inObject and adds a reference to it (none for null).
    InterfaceRef(T* inObject) noexcept : mObject(inObject)
    {
        if (mObject != nullptr)
        {
            mObject->AddRef();
        }
    }

    /// Adds a reference.
    InterfaceRef(const InterfaceRef& inOther) noexcept : InterfaceRef(inOther.mObject) {}

    /// Takes inOther's reference; inOther becomes empty.
    InterfaceRef(InterfaceRef&& inOther) noexcept : mObject(std::exchange(inOther.mObject, nullptr)) {}

    /// Conversion from another interface: asks the object for C::kIID.
    template <class U, class D>
    InterfaceRef(const InterfaceRef<U, D>& inOther)
    {
        U* other = inOther.Get();
        if (other != nullptr)
        {
            void* found = nullptr;
            if (other->QueryInterface(C::kIID, &found) >= 0 && found != nullptr)
            {
                mObject = static_cast<T*>(found);
            }
        }
    }

    ~InterfaceRef()
    {
        if (mObject != nullptr)
        {
            mObject->Release();
        }
    }

    /// Adds a reference to the new object, releases the old.
    InterfaceRef& operator=(const InterfaceRef& inOther) noexcept
    {
        InterfaceRef copy(inOther);
        Swap(copy);
        return *this;
    }

    /// Takes inOther's reference, releases the old.
    InterfaceRef& operator=(InterfaceRef&& inOther) noexcept
    {
        InterfaceRef moved(std::move(inOther));
        Swap(moved);
        return *this;
    }

    /// Holds inObject (adding a reference), releases the old.
    InterfaceRef& operator=(T* inObject) noexcept
    {
        InterfaceRef copy(inObject);
        Swap(copy);
        return *this;
    }

    /// Takes over a reference already added (the result of QueryInterface or
    /// of a creating function), without adding another.
    static InterfaceRef Attach(T* inObject) noexcept
    {
        InterfaceRef ref;
        ref.mObject = inObject;
        return ref;
    }

    /// Gives up the held reference without releasing it.
    T* Detach() noexcept { return std::exchange(mObject, nullptr); }

    /// Releases the object; the reference becomes empty.
    void Reset() noexcept
    {
        InterfaceRef empty;
        Swap(empty);
    }

    /// Exchanges the objects, counts unchanged.
    void Swap(InterfaceRef& ioOther) noexcept { std::swap(mObject, ioOther.mObject); }

    /// The object, null when empty; no reference added.
    T* Get() const noexcept { return mObject; }

    /// The object; NullInterfaceException when empty.
    T* operator->() const
    {
        if (mObject == nullptr)
        {
            throw NullInterfaceException(typeid(T), "a dereference of an empty InterfaceRef");
        }
        return mObject;
    }

    /// The object; NullInterfaceException when empty.
    T& operator*() const
    {
        if (mObject == nullptr)
        {
            throw NullInterfaceException(typeid(T), "a dereference of an empty InterfaceRef");
        }
        return *mObject;
    }

    /// True when not empty.
    explicit operator bool() const noexcept { return mObject != nullptr; }

private:
    T* mObject = nullptr;
};

namespace Detail
{
/// The identity pointer of an object: its QelUnknown sub-object, or null when
/// the object does not answer QelUnknown.
template <class T>
QelUnknown* IdentityOf(T* inObject)
{
    void* found = nullptr;
    if (inObject->QueryInterface(QelUnknown::kIID, &found) < 0 || found == nullptr)
    {
        return nullptr;
    }
    QelUnknown* identity = static_cast<QelUnknown*>(found);
    identity->Release();
    return identity;
}
} // namespace Detail

/// Equal when both are empty or both lead to the same QelUnknown identity. A
/// non-empty side that does not answer QelUnknown cannot be compared at all,
/// not even with an empty one.
template <class T, class C, class U, class D>
bool operator==(const InterfaceRef<T, C>& inLeft, const InterfaceRef<U, D>& inRight)
{
    QelUnknown* left = nullptr;
    QelUnknown* right = nullptr;
    if (inLeft)
    {
        left = Detail::IdentityOf(inLeft.Get());
        if (left == nullptr)
        {
            throw IllegalComparisonException();
        }
    }
    if (inRight)
    {
        right = Detail::IdentityOf(inRight.Get());
        if (right == nullptr)
        {
            throw IllegalComparisonException();
        }
    }
    return left == right;
}

template <class T, class C, class U, class D>
bool operator!=(const InterfaceRef<T, C>& inLeft, const InterfaceRef<U, D>& inRight)
{
    return !(inLeft == inRight);
}

/// Ordering for map keys: the held pointers, without conversion.
template <class T, class C>
bool operator<(const InterfaceRef<T, C>& inLeft, const InterfaceRef<T, C>& inRight)
{
    return std::less<T*>()(inLeft.Get(), inRight.Get());
}

} // namespace Qel
