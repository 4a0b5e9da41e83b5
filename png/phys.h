// phys.h - PNG's pHYs chunk: the pixels per unit that every PNG reader takes as the density.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tiff/embedded_plan.h"

// data holds the chunk's data, size bytes. Both numbers become the nearest whole number of
// pixels per metre to the resolution in dots per inch (300 is 11811) and the unit 1 (the
// metre), which needs a resolution of 1 to 54,546,084: PNG's numbers stop at 2^31 - 1. A
// problem when the data are not 9 bytes, when the resolution does not fit, and when unit 0
// gives unequal numbers: those are the pixels' aspect, and equal ones would change it.
// current: X, Y and the unit, as stored.
embedded_plan plan_phys(const uint8_t* data, size_t size, int32_t resolution);
