// png_rewrite.h - the decision of -a for a PNG: pHYs, eXIf's first directory and the XMP
// packet of iTXt, each set in place with its chunk's CRC, or none.
#pragma once

#include <cstdint>

#include "png_chunks.h"
#include "tiff/directory.h"
#include "tiff/rewrite_plan.h"
#include "tiff/target_resolution.h"

// Every density reader takes pHYs, so a PNG without one is refused (a chunk cannot be added
// without moving every byte after it), whatever eXIf and XMP hold. A chunk that would change
// must have a right CRC, and gets a new one; a compressed XMP packet holding a resolution
// cannot be written back in its length and refuses the file, one without is left. All or
// nothing, each problem naming its chunk. The result is one of ok, damaged and io_error.
rewrite_plan decide_png_rewrite(const byte_source& file, const target_resolution& resolution);
