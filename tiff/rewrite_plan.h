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
    uint8_t bytes[rational_size];
    uint8_t size;
};

struct header_verdict {
    rewrite_result result;  // ok when the first directory may be read
    std::string problem;    // set when damaged
    uint32_t ifd_offset;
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

// head holds the head_len bytes that the file has at offset 0, at most tiff_header_size.
header_verdict judge_header(const uint8_t* head, size_t head_len, uint64_t file_size);

// dir holds what the file has at ifd_offset: the entry count and then as many of the
// entries as the file holds, at most the count.
rewrite_plan plan_rewrite(uint32_t ifd_offset, const uint8_t* dir, size_t dir_len,
                          uint64_t file_size, int32_t resolution);
