#pragma once

#include "Ferro/Keyframe.h"
#include "Ferro/ParamValueBase.h"
#include "Qel/InterfaceRef.h"
#include "Qel/ObjectPtr.h"
#include "Qel/QelUnknown.h"

namespace Ferro
{

/// What the controlled object answers about one of its parameters (range,
/// name and the like). Its content is the controlled object's; holders only
/// pass it through.
using ParamQueryResult = Qel::InterfaceRef<Qel::QelUnknown>;

/// A value of type T: set by the parameter, read by whoever holds it.
template <class T>
class ParamValue : public ParamValueBase
{
public:
    /// The type code of T.
    int32_t GetType() const override { return KeyframeTraits<T>::kType; }
    /// Sets the value.
    virtual void SetValue(const T& inValue) = 0;
    /// The value.
    virtual T GetValue() const = 0;
    /// Asks the owner of the value for it.
    virtual ParamQueryResult QueryParameter() = 0;
    /// An independent copy.
    virtual Qel::ObjectPtr<ParamValueBase> Clone() const = 0;
};

} // namespace Ferro
