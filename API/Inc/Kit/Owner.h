#pragma once

/// @file
/// An identity for the factory's owner arguments.

#include "Kit/RefCounted.h"

namespace VL::Kit
{

/// A counted object that stands for a track or a sequence where the factory
/// asks for an owner (inOwner): the clip or mix track publishes its output
/// under it, the inlet of the track it feeds names it, the group registers
/// the sequence under it. It carries nothing; only its identity counts.
class Owner : public RefCounted<Owner, QelUnknown>
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xB4E2961D, 0x3C70, 0x4A85, {0x9F, 0x0B, 0x58, 0xD1, 0x26, 0xE7, 0x4A, 0x93}};

    /// A new owner, counted once.
    static InterfaceRef<QelUnknown> Make() { return InterfaceRef<QelUnknown>(new Owner()); }
};

} // namespace VL::Kit
