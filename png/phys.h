// phys.h - PNG's pHYs chunk: the pixels per unit that every PNG reader takes as the density.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tiff/embedded_plan.h"
#include "tiff/target_resolution.h"

// data holds the chunk's data, size bytes. X and Y become the resolution's x and y in pixels
// per metre: from dots per inch the nearest whole number, halves up (300 is 11811), from dots
// per centimetre exactly 100 times; and the unit 1 (the metre). Each must come to 1 to
// 2^31 - 1, where PNG's numbers stop (1 to 54,546,084 dpi, 21,474,836 per centimetre). A
// problem when the data are not 9 bytes, when the resolution does not fit, and when unit 0
// gives unequal numbers: those are the pixels' aspect, and equal ones would change it.
// current: X, Y and the unit, as stored.
embedded_plan plan_phys(const uint8_t* data, size_t size, const target_resolution& resolution);
