// file_access.h - the few file calls the rewrite needs, with 64-bit positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens an existing regular file for reading and writing as raw bytes and tells its size.
// Never creates or truncates, and never blocks on a FIFO or a device. Returns nullptr when
// it cannot.
FILE* open_for_update(const char* name, uint64_t& size);

// Reads up to n bytes at offset; got tells how many there were before the end of the file.
// False when the seek or the read failed.
bool read_at(FILE* f, uint64_t offset, uint8_t* buf, size_t n, size_t& got);

bool write_at(FILE* f, uint64_t offset, const uint8_t* buf, size_t n);

// Closes f whatever happens; false when data could not be written out.
bool close_file(FILE* f);
