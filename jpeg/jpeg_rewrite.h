// jpeg_rewrite.h - the decision of -a for a JPEG: every copy of the resolution its segments
// hold before the first scan, set in place, or none.
#pragma once

#include <cstdint>

#include "jpeg_markers.h"
#include "tiff/directory.h"
#include "tiff/rewrite_plan.h"
#include "tiff/target_resolution.h"

// The JFIF density, the EXIF structure's first directory (set as -a sets a TIFF file's, its
// Photoshop and XMP tags included), Photoshop's ResolutionInfo and XMP in its APP13 block,
// and the XMP packet of APP1. All or nothing: a copy that cannot be set exactly refuses the
// file, named by its segment, and a file that holds no copy is not_found with nothing to
// write, since a segment cannot be added without moving every byte after it. The result is
// one of ok, not_found, damaged and io_error.
rewrite_plan decide_jpeg_rewrite(const byte_source& file, const target_resolution& resolution);
