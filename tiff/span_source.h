// span_source.h - a TIFF structure held inside another file (a JPEG's EXIF segment), read as
// a file of its own: its offsets count from its header, and it ends where the segment ends,
// so that no value it names can reach past it.
#pragma once

#include <cstdint>

#include "directory.h"

struct span_source_context {
    const byte_source* file;  // which holds the span whole
    uint64_t begin;
    uint64_t size;
};

// The span as a source; context must outlive it.
byte_source span_source(const span_source_context& context);
