// rewrite_plan.h - what a decision hands the owner of the file: every byte to write, or why
// nothing may be, and the rationals' bytes as a rewrite writes them.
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

// A classic XResolution or YResolution entry whose value is 0 counts as absent; a BigTIFF
// entry holds its rational itself, so it is present whenever it exists.
bool rational_present(const directory_layout& layout, const walked_entry& e);

// Where the rational's 8 bytes lie: at the entry's value in a classic file, in its own field
// in BigTIFF.
uint64_t rational_offset(const directory_layout& layout, const walked_entry& e);

// resolution/1 in the file's order, the resolution as its 32-bit pattern (-1 is FFFFFFFF).
patch rational_patch(uint64_t at, int32_t resolution, byte_order order);

// -g: bytes to add after the end of the file, and the pointers that make readers take them.
// The bytes must be on the disk before any pointer is written: a pointer to bytes that are
// not there would lose the page.
struct growth {
    uint64_t at = 0;             // the end of the file as it was read
    std::vector<uint8_t> bytes;  // from at: a byte to an even offset where needed, then the copies
    std::vector<patch> commits;  // each switches a page, or a run of pages, to its copy
};

struct rewrite_plan {
    rewrite_result result;       // ok or not_found, else nothing may be written
    std::string problem;         // set when damaged
    std::vector<patch> patches;  // in the order they must be written; only bytes that change
    // What the pages to set hold now, the first directory first, as far as they were read.
    std::vector<page_report> pages;
    // With io_error: the error number the failed read met, or short_read.
    int read_error = 0;
    growth grown = {};  // empty unless -g adds entries
};

// The plan of a decision whose read met error: nothing to write.
rewrite_plan read_failed_plan(int error);
