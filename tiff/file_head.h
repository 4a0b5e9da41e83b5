// file_head.h - the first bytes of a file, read once for the decisions: a directory that
// follows the header, as scanners write it, comes with the header in one read, and its
// values mostly too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "directory.h"

// Enough for the header and a directory of the common size right after it in either layout
// (64 BigTIFF entries end at byte 1,312), and for the values writers put behind such a
// directory. Every byte more is copied for the files whose directory lies elsewhere: a head
// of 4 KiB cost a list of those 1 to 2 per cent, one of 2 KiB no more than the noise.
constexpr size_t file_head_size = 2048;

struct file_head {
    byte_source file;
    std::vector<uint8_t> bytes;  // as many as the file held, at most file_head_size
};

// Reads the head of file into head. 0, or the error number of the read that failed.
int read_file_head(const byte_source& file, file_head& head);

// The file as the decisions read it: what lies inside the head comes from it, the rest
// from the file. head must outlive the source.
byte_source through_head(file_head& head);
