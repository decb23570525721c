#pragma once

/// @file
/// Marks what the platform's shared library exports; everything else is built
/// hidden, so its internals stay its own.

/// Default visibility: the declaration is part of the library's interface.
#define VOREL_PLATFORM_API __attribute__((visibility("default")))
