// resolution_walk.h - the one decision of a rewrite: walks a file's directories as far as
// its scope reaches and decides every byte to write, before the file is touched.
#pragma once

#include <cstdint>

#include "directory.h"
#include "file_head.h"
#include "rewrite_plan.h"
#include "target_resolution.h"
#include "walk_scope.h"

// Every ResolutionUnit entry of a page set becomes the unit, every XResolution and
// YResolution its value over 1, and with embedded copies Photoshop's ResolutionInfo and the
// XMP packet's tiff: properties the same. All or nothing: when any of them cannot be set exactly, nothing
// is written. Reads the header, the directories and the values the scope needs, no more.
// The result is one of ok, not_found, not_little_endian, damaged and io_error.
rewrite_plan decide_rewrite(const byte_source& file, const walk_scope& scope, const target_resolution& resolution);

// The same decision on a file whose head a caller has read already, to tell its format.
rewrite_plan decide_rewrite_from_head(file_head& head, const walk_scope& scope, const target_resolution& resolution);
