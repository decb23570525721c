#pragma once

/// @file
/// Marks what the shared library exports; everything else is built hidden.

/// Default visibility: the declaration is part of the library's interface.
#define VOREL_API __attribute__((visibility("default")))
