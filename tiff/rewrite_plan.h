// rewrite_plan.h - decides every byte of a resolution rewrite from the header, the first
// directory and the file's size, before the file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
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

struct rewrite_plan {
    rewrite_result result;       // ok or not_found, else nothing may be written
    std::string problem;         // set when damaged
    std::vector<patch> patches;  // in the order they must be written; only bytes that change
    // What the pages to set hold now, the first directory first, as far as they were read.
    std::vector<page_report> pages;
};

// Reads the header, the entry count and the entries it declares, no more, and decides.
// The result is one of ok, not_found, not_little_endian, damaged and io_error.
rewrite_plan decide_rewrite(const byte_source& source, int32_t resolution);
