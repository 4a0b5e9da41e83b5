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

// Where the parts of a directory lie: classic TIFF and BigTIFF differ only in sizes and
// in where a rational lives.
struct directory_layout {
    size_t header_size;
    size_t count_size;
    size_t entry_size;
    size_t value_offset;  // of the value field inside an entry
    size_t value_size;
    size_t next_offset_size;
    bool big;  // a single RATIONAL sits in its entry's value field
};

constexpr directory_layout classic_layout{tiff_header_size, entry_count_size, ifd_entry_size, 8, 4,
                                          next_ifd_offset_size, false};
constexpr directory_layout big_layout{big_tiff_header_size, big_entry_count_size,
                                      big_ifd_entry_size, 12, 8, big_next_ifd_offset_size, true};

struct header_verdict {
    rewrite_result result;  // ok when the first directory may be read
    std::string problem;    // set when damaged
    directory_layout layout;
    uint64_t ifd_offset;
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

// head holds the head_len bytes that the file has at offset 0, at most big_tiff_header_size.
header_verdict judge_header(const uint8_t* head, size_t head_len, uint64_t file_size);

// dir holds what the file has at ifd_offset: the entry count and then as many of the
// entries as the file holds, at most the count.
rewrite_plan plan_rewrite(const directory_layout& layout, uint64_t ifd_offset, const uint8_t* dir,
                          size_t dir_len, uint64_t file_size, int32_t resolution);
