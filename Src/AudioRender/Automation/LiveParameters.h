#pragma once

#include <set>

#include "AudioRender/IAudioGraphInterfaces.h"
#include "ObjectModel.h"

namespace VL::Detail
{

// Adds the live parameters of inObject, if it owns any, to ioParams. An empty
// inObject is a broken graph: NullInterfaceException.
template <class T>
void AskForLiveParameters(const InterfaceRef<T>& inObject,
                          std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    if (!inObject)
    {
        throw NullInterfaceException();
    }
    if (InterfaceRef<ILiveAudioParameterOwner> owner(inObject); owner)
    {
        owner->GetLiveParameters(ioParams);
    }
}

} // namespace VL::Detail
