// directory.h - the header and the directories of a TIFF file, in either byte order and
// either layout, as the decisions of a rewrite read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records.h"
#include "rewrite_result.h"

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
    byte_order order;
    uint64_t ifd_offset;
};

enum class accepted_orders {
    little_only,  // anything but "II" is not_little_endian
    both,         // "II" and "MM"; anything else is damaged, "not a TIFF file"
};

// head holds the head_len bytes that the file has at offset 0, at most big_tiff_header_size.
header_verdict judge_header(const uint8_t* head, size_t head_len, uint64_t file_size,
                            accepted_orders orders);

// One directory entry of either layout, with its value field as the file holds it and where
// that field lies in the file.
struct walked_entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;  // the value field as one number of its size
    uint64_t value_at;
    uint8_t field[8];  // the value field's bytes; value_size of them
};

walked_entry load_entry(const directory_layout& layout, byte_order order, const uint8_t* p,
                        uint64_t at);

uint64_t load_count(const directory_layout& layout, byte_order order, const uint8_t* p);

// Why the rational an XResolution or YResolution entry names cannot be written, or empty.
// It must be one RATIONAL; in a classic file it must also lie wholly inside the file and
// clear of the header and of the directory [dir_begin, dir_end), whose entries the same run
// may be rewriting. In BigTIFF it is the entry's own value field. dir_name says which
// directory the message names ("the first directory").
std::string rational_problem(const char* name, const directory_layout& layout,
                             const walked_entry& e, uint64_t file_size, uint64_t dir_begin,
                             uint64_t dir_end, const char* dir_name);

// printf-style, for the problem texts of refused files.
std::string format_problem(const char* format, ...);
