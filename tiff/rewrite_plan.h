// rewrite_plan.h - decides every byte of a resolution rewrite from the header, the first
// directory and the file's size, before the file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records.h"
#include "rewrite_result.h"

// Bytes to put at one absolute offset of the file.
struct patch {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

struct rewrite_plan {
    rewrite_result result;       // ok or not_found, else nothing may be written
    std::string problem;         // set when damaged
    std::vector<patch> patches;  // in the order they must be written; empty unless written
};

// Where the decision reads the file from: the open file, or memory in tests and fuzzing.
struct byte_source {
    // Reads up to n bytes at offset; got tells how many there were before the end of the
    // file. False when the read failed.
    bool (*read)(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got);
    void* context;
    uint64_t size;
};

// Reads the header, the entry count and the entries it declares, no more, and decides.
// The result is one of ok, not_found, not_little_endian, damaged and io_error.
rewrite_plan decide_rewrite(const byte_source& source, int32_t resolution);
