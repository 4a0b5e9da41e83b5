// file_head.h - the first bytes of a file, read once for the decisions: a directory that
// follows the header, as scanners write it, comes with the header in one read, and its
// values mostly too. A directory that lies elsewhere comes with the bytes around it in one
// read, and its values mostly too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "directory.h"

// Enough for the header and a directory of the common size right after it in either layout
// (64 BigTIFF entries end at byte 1,312), and for the values writers put behind such a
// directory. Every byte more is copied for the files whose directory lies elsewhere: a head
// of 4 KiB cost a list of those 1 to 2 per cent, one of 2 KiB no more than the noise.
constexpr size_t file_head_size = 2048;

// A read past the head that asks for no more than near_size - near_margin bytes is made
// from near_margin bytes before it to near_size bytes in all, and the reads that follow
// inside what it brought are served from there: writers put a directory's values right
// before it (the benchmark's files, which put it last) or right after it (libtiff), and the
// first read of a directory takes 64 entries' worth, so that its values mostly come with it.
constexpr size_t near_size = 2048;
constexpr size_t near_margin = 256;

// Every buffer is set by the read before it is used: what a read did not fill is never
// looked at.
struct file_head {
    byte_source file;
    size_t size;  // of bytes: as many as the file held, at most file_head_size
    uint8_t bytes[file_head_size];
    // The bytes of the last widened read: near_got of them from near_at.
    uint64_t near_at;
    size_t near_got;
    uint8_t near[near_size];
};

// Reads the head of file into head. 0, or the error number of the read that failed.
int read_file_head(const byte_source& file, file_head& head);

// The file as the decisions read it: what lies inside the head or the bytes near the last
// read comes from there, the rest from the file. head must outlive the source.
byte_source through_head(file_head& head);

// The same without the bytes around a read past the head: for a walk of small reads far
// apart, as of a PNG's chunk headers, where what lies around one is image data that the next
// read does not need. A read that runs past the head goes to the file whole.
byte_source through_head_alone(file_head& head);
