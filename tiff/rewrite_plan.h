// rewrite_plan.h - decides every byte of a resolution rewrite from the header, the first
// directory and the file's size, before the file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "directory.h"
#include "records.h"
#include "rewrite_result.h"

// Bytes to put at one absolute offset of the file.
struct patch {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

inline bool overlap(const patch& a, const patch& b) {
    return a.offset < b.offset + b.bytes.size() && b.offset < a.offset + a.bytes.size();
}

// What both decisions make of a deciding XResolution or YResolution entry. A classic entry's
// value is 0 when absent; a BigTIFF entry holds its rational itself, so it is present
// whenever it exists.
bool rational_present(const directory_layout& layout, const std::optional<walked_entry>& e);

// Where the rational's 8 bytes lie: at the entry's value in a classic file, in its own field
// in BigTIFF.
uint64_t rational_offset(const directory_layout& layout, const walked_entry& e);

// resolution/1 in the file's order, the resolution as its 32-bit pattern (-1 is FFFFFFFF).
patch rational_patch(uint64_t at, int32_t resolution, byte_order order);

// Whether a rational must be written: when its bytes are not there yet, and for Y also when
// X is written (x_written) and overlaps it, since Y is written after X and wins there.
bool rational_needs_write(const patch& p, const std::vector<uint8_t>& now,
                          const std::optional<patch>& x_written);

struct rewrite_plan {
    rewrite_result result;       // ok or not_found, else nothing may be written
    std::string problem;         // set when damaged
    std::vector<patch> patches;  // in the order they must be written; only bytes that change
    // What the pages to set hold now, the first directory first, as far as they were read.
    std::vector<page_report> pages;
    // With io_error: the error number the failed read met, or short_read.
    int read_error = 0;
};

// Reads the header, the entry count and the entries it declares, no more, and decides.
// The result is one of ok, not_found, not_little_endian, damaged and io_error.
rewrite_plan decide_rewrite(const byte_source& source, int32_t resolution);
