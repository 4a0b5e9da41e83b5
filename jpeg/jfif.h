// jfif.h - the JFIF header (a JPEG's APP0 segment beginning "JFIF\0"), whose density older
// readers (OCR engines, print drivers) take as the only resolution.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tiff/embedded_plan.h"
#include "tiff/target_resolution.h"

constexpr uint8_t jfif_identifier[] = {'J', 'F', 'I', 'F', 0};

// data holds the segment's data after its length, size bytes, beginning with the identifier.
// The units byte becomes 1 (dots per inch) or 2 (per centimetre), Xdensity the resolution's x
// and Ydensity its y. A problem when the header is cut short, when a value does not fit a
// density (1 to 65535), and when units 0 give unequal densities: those are the pixels'
// aspect, not a resolution, and equal ones would change it. current: Xdensity, Ydensity and the units byte, as stored.
embedded_plan plan_jfif(const uint8_t* data, size_t size, const target_resolution& resolution);
