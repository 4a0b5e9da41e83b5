// photoshop_resources.h - Photoshop's image resource block (TIFF tag 34377): its own copy
// of the resolution, which Photoshop reads before the TIFF tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "embedded_plan.h"

constexpr uint16_t tag_photoshop = 34377;

// data holds the tag's whole value, size bytes. A value that does not begin with one of the
// resource signatures (8BIM, MeSa, PHUT, AgHg, DCSR), one shorter than a signature too, is
// no block: an empty plan, holding no resolution. In a block, every ResolutionInfo resource
// (8BIM 0x03ED) gets hRes = vRes = resolution (16.16 fixed) and both resolution units 1
// (per inch); the display units stay. A problem when a later resource has an unknown
// signature or one runs past the block, a ResolutionInfo is not 16 bytes, or the
// resolution is outside 1 to 32767 while the block has one.
embedded_plan plan_photoshop_resources(const uint8_t* data, size_t size, int32_t resolution);
