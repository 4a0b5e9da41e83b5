// embedded_tiff.h - a TIFF structure held inside another format (a JPEG's EXIF segment, a
// PNG's eXIf chunk), decided as -a decides a TIFF file's first directory.
#pragma once

#include <cstdint>

#include "directory.h"
#include "rewrite_plan.h"
#include "target_resolution.h"

// The size bytes at begin of file, which holds them whole, walked as a file of their own
// (offsets count from their header, and every value must lie inside them) with the embedded
// scope. The patches are placed in the file.
rewrite_plan decide_embedded_tiff(const byte_source& file, uint64_t begin, uint64_t size, const target_resolution& resolution);

// What the structure's first directory holds, into the report of the file that holds it: its
// three fields, and its Photoshop and XMP copies where the report shows none yet.
void report_embedded_tiff(const rewrite_plan& plan, page_report& report);
