// photoshop_resources.h - Photoshop's image resource block (TIFF tag 34377): its own copy
// of the resolution, which Photoshop reads before the TIFF tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "embedded_plan.h"
#include "target_resolution.h"

constexpr uint16_t tag_photoshop = 34377;

// data holds the tag's whole value, size bytes. A value that does not begin with one of the
// resource signatures (8BIM, MeSa, PHUT, AgHg, DCSR), one shorter than a signature too, is
// no block: an empty plan, holding no resolution. In a block, every ResolutionInfo resource
// (8BIM 0x03ED) gets hRes and vRes the resolution's x and y in pixels per inch (16.16 fixed;
// per centimetre times 2.54, rounded to the nearest step) and both resolution units 1 (shown
// per inch) or 2 (per centimetre), which needs each to be 1 to 32767 per inch; the display
// units stay. Every XMP
// resource (8BIM 0x0424) is set as tag 700's packet is, by plan_xmp_packet on its data,
// whatever the resolution, its patches within that data. A problem when a later resource
// has an unknown signature or one runs past the block, a ResolutionInfo is not 16 bytes or
// the resolution does not fit it, or an XMP resource's packet has a problem: then the text
// is "Photoshop resource 0x0424 at offset N: " and the XMP reader's own.
//
// Patches come in the order of their offsets, from the start of the block; current is what
// the first ResolutionInfo holds (an XMP resource's values are not reported).
embedded_plan plan_photoshop_resources(const uint8_t* data, size_t size, const target_resolution& resolution);
