// records.h - the few TIFF records the resolution rewrite reads and writes, in the classic
// layout and in BigTIFF's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "little_endian.h"

constexpr uint16_t classic_tiff_version = 42;
constexpr uint16_t big_tiff_version = 43;

constexpr uint16_t tag_x_resolution = 282;
constexpr uint16_t tag_y_resolution = 283;
constexpr uint16_t tag_resolution_unit = 296;

constexpr uint16_t type_rational = 5;
constexpr uint32_t resolution_unit_inch = 2;
constexpr size_t rational_size = 8;

// Classic TIFF: 32-bit offsets, 16-bit entry count, 12-byte entries.
constexpr size_t tiff_header_size = 8;
constexpr size_t entry_count_size = 2;
constexpr size_t ifd_entry_size = 12;
constexpr size_t next_ifd_offset_size = 4;

// BigTIFF: 64-bit offsets and counts, 20-byte entries with an 8-byte value field that holds
// a value of up to 8 bytes itself, a single RATIONAL included.
constexpr size_t big_tiff_header_size = 16;
constexpr size_t big_entry_count_size = 8;
constexpr size_t big_ifd_entry_size = 20;
constexpr size_t big_next_ifd_offset_size = 8;
constexpr uint16_t big_tiff_offset_size = 8;
// Tags are 16-bit and a directory holds each at most once.
constexpr uint64_t big_tiff_max_entries = 65536;

struct tiff_header {
    uint8_t byte_order[2];
    uint16_t version;
    uint32_t ifd_offset;
};

struct big_tiff_header {
    uint8_t byte_order[2];
    uint16_t version;
    uint16_t offset_size;  // 8
    uint16_t reserved;     // 0
    uint64_t ifd_offset;
};

struct ifd_entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // The value itself when it fits in four bytes, otherwise the offset of the values.
    uint32_t value;
};

struct big_ifd_entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    // The value itself when it fits in eight bytes, otherwise the offset of the values.
    uint64_t value;
};

struct rational {
    uint32_t numerator;
    uint32_t denominator;
};

// p must hold tiff_header_size bytes.
inline tiff_header load_tiff_header(const uint8_t* p) {
    return tiff_header{{p[0], p[1]}, load_u16_le(p + 2), load_u32_le(p + 4)};
}

// p must hold big_tiff_header_size bytes.
inline big_tiff_header load_big_tiff_header(const uint8_t* p) {
    big_tiff_header h{{p[0], p[1]}, 0, 0, 0, 0};
    h.version = load_u16_le(p + 2);
    h.offset_size = load_u16_le(p + 4);
    h.reserved = load_u16_le(p + 6);
    h.ifd_offset = load_u64_le(p + 8);
    return h;
}

// p must hold ifd_entry_size bytes.
inline ifd_entry load_ifd_entry(const uint8_t* p) {
    return ifd_entry{load_u16_le(p), load_u16_le(p + 2), load_u32_le(p + 4), load_u32_le(p + 8)};
}

// p must hold big_ifd_entry_size bytes.
inline big_ifd_entry load_big_ifd_entry(const uint8_t* p) {
    return big_ifd_entry{load_u16_le(p), load_u16_le(p + 2), load_u64_le(p + 4),
                         load_u64_le(p + 12)};
}

// p must have room for rational_size bytes.
inline void store_rational(uint8_t* p, rational r) {
    store_u32_le(p, r.numerator);
    store_u32_le(p + 4, r.denominator);
}

// The resolution is stored as the bit pattern of the signed number, so -1 becomes FFFFFFFF/1.
inline rational resolution_rational(int32_t dpi) {
    return rational{uint32_t(dpi), 1};
}
