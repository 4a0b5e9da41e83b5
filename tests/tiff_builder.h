// tiff_builder.h - lays out TIFF fixtures byte by byte, independently of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using bytes = std::vector<uint8_t>;

constexpr uint16_t t_short = 3;
constexpr uint16_t t_rational = 5;

struct entry_spec {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// Little-endian appenders that grow the buffer as needed.
void put16(bytes& b, size_t at, uint16_t v);
void put32(bytes& b, size_t at, uint32_t v);
void put_bytes(bytes& b, size_t at, const bytes& v);

// The entry count, the entries and the next-directory offset, from at onwards.
void put_directory(bytes& b, size_t at, const std::vector<entry_spec>& entries,
                   uint32_t next_ifd_offset = 0);

// "II", 42 and ifd_offset, then at ifd_offset the entry count, the entries and a
// next-directory offset of 0. Every other byte holds a pattern of non-zero filler, so that a
// stray write of any value shows in a whole-file comparison.
bytes make_tiff(const std::vector<entry_spec>& entries, size_t file_size = 256,
                uint32_t ifd_offset = 8);

// Where the value field of entry i of a directory at ifd_offset lies.
constexpr size_t value_field_at(size_t ifd_offset, size_t i) {
    return ifd_offset + 2 + 12 * i + 8;
}
