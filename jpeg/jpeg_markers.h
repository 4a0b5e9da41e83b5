// jpeg_markers.h - a JPEG's marker segments from its start to its first scan, where the
// copies of the resolution lie; the compressed data after it is never read.
#pragma once

#include <cstdint>
#include <string>

#include "tiff/directory.h"

constexpr uint8_t marker_app0 = 0xE0;
constexpr uint8_t marker_app1 = 0xE1;
constexpr uint8_t marker_app13 = 0xED;

// A segment with a length: its marker (the byte after FF), its number among the file's
// segments (two of them follow each other where the numbers do), where the marker lies,
// and its data after the two bytes of the length.
struct jpeg_segment {
    uint8_t marker;
    uint64_t index;
    uint64_t at;
    uint64_t data_at;
    uint64_t data_size;
};

// Handed each segment with a length, in the file's order, as the walk reaches it: nothing of
// a segment outlives the call, so a file of millions of them costs no memory for them. false
// stops the walk.
using segment_visit = bool (*)(void* context, const jpeg_segment& segment);

struct segment_walk {
    std::string problem;   // set when the file is refused
    int read_error = 0;    // of a read that failed
    bool stopped = false;  // by the visit
};

// True when the file begins with the start-of-image marker and another marker after it.
bool is_jpeg(const uint8_t* head, size_t size);

// Steps from marker to marker up to the first start-of-scan: fill bytes (FF) before a marker
// are passed over, and so are the markers that have no length (TEM, RST0 to RST7). A segment
// that runs past the end of the file, a byte where a marker should be that is none, and a
// file that reaches its end-of-image marker or its end first are problems.
segment_walk walk_segments(const byte_source& file, segment_visit visit, void* context);

// "APP1", or "FFC4" for a marker that is no application's.
std::string marker_name(uint8_t marker);
