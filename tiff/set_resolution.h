// set_resolution.h - sets the resolution recorded in a little-endian TIFF file, in place.
#pragma once

#include <cstdint>

#include "rewrite_result.h"

// Every ResolutionUnit entry of the first directory becomes inch, XResolution and
// YResolution become resolution/1; no other byte is written and the length is kept.
// Reports what went wrong on standard error.
rewrite_result set_resolution(const char* file_name, int32_t resolution);
