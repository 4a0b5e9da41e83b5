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

struct big_entry_spec {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;  // a value of up to 8 bytes itself, in its lowest-numbered bytes
};

// Little-endian appenders that grow the buffer as needed.
void put16(bytes& b, size_t at, uint16_t v);
void put32(bytes& b, size_t at, uint32_t v);
void put64(bytes& b, size_t at, uint64_t v);
void put_bytes(bytes& b, size_t at, const bytes& v);

// The entry count, the entries and the next-directory offset, from at onwards.
void put_directory(bytes& b, size_t at, const std::vector<entry_spec>& entries,
                   uint32_t next_ifd_offset = 0);

// "II", 42 and ifd_offset, then at ifd_offset the entry count, the entries and a
// next-directory offset of 0. Every other byte holds a pattern of non-zero filler, so that a
// stray write of any value shows in a whole-file comparison.
bytes make_tiff(const std::vector<entry_spec>& entries, size_t file_size = 256,
                uint32_t ifd_offset = 8);

// The BigTIFF forms: "II", 43, offset size 8, 0 and the 64-bit ifd_offset; an 8-byte entry
// count, 20-byte entries and an 8-byte next-directory offset.
void put_big_directory(bytes& b, size_t at, const std::vector<big_entry_spec>& entries,
                       uint64_t next_ifd_offset = 0);
bytes make_big_tiff(const std::vector<big_entry_spec>& entries, size_t file_size = 256,
                    uint64_t ifd_offset = 16);

// A RATIONAL as BigTIFF holds it in an entry's value field.
constexpr uint64_t inline_rational(uint32_t numerator, uint32_t denominator) {
    return uint64_t{numerator} | uint64_t{denominator} << 32;
}

// Where the value field of entry i of a BigTIFF directory at ifd_offset lies.
constexpr size_t big_value_field_at(size_t ifd_offset, size_t i) {
    return ifd_offset + 8 + 20 * i + 12;
}

// Where the value field of entry i of a directory at ifd_offset lies.
constexpr size_t value_field_at(size_t ifd_offset, size_t i) {
    return ifd_offset + 2 + 12 * i + 8;
}
