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
    int32_t GetType() const override { return KeyframeTraits<T>::kType; }
    virtual void SetValue(const T& inValue) = 0;
    virtual T GetValue() const = 0;
    virtual ParamQueryResult QueryParameter() = 0;
    virtual Qel::ObjectPtr<ParamValueBase> Clone() const = 0;
};

} // namespace Ferro
