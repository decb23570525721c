#pragma once

/// @file
/// Marks what the shared library exports; everything else is built hidden.
#define VOREL_API __attribute__((visibility("default")))
