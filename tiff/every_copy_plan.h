// every_copy_plan.h - decides the rewrite of -a: the resolution wherever a reader may take it
// from, in place.
#pragma once

#include <cstdint>

#include "rewrite_plan.h"

// Both byte orders, every page of the main chain (reduced-resolution pages are walked and
// left), and in each page it sets, Photoshop's ResolutionInfo and the XMP packet's tiff:
// properties. All or nothing: when any of them cannot be set exactly, nothing is written.
// The result is one of ok, not_found, damaged and io_error.
rewrite_plan decide_every_copy(const byte_source& source, int32_t resolution);
