// fixtures.h - the small TIFF file that the end-to-end tests patch, and what a run makes of it.
#pragma once

#include <cstdint>

#include "tiff_builder.h"

// 256 bytes: directory at 8, ResolutionUnit centimetre, rationals of 72/1 at 200 and 208.
bytes good_file();

// good_file as a run with dpi leaves it: inch, and dpi/1 at 200 and 208.
bytes patched(bytes good, int32_t dpi);
