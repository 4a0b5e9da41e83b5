// records.h - the few TIFF records the resolution rewrite reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "little_endian.h"

constexpr size_t tiff_header_size = 8;
constexpr size_t entry_count_size = 2;
constexpr size_t ifd_entry_size = 12;
constexpr size_t next_ifd_offset_size = 4;
constexpr size_t rational_size = 8;

constexpr uint16_t classic_tiff_version = 42;
constexpr uint16_t big_tiff_version = 43;

constexpr uint16_t tag_x_resolution = 282;
constexpr uint16_t tag_y_resolution = 283;
constexpr uint16_t tag_resolution_unit = 296;

constexpr uint16_t type_rational = 5;
constexpr uint32_t resolution_unit_inch = 2;

// Offsets of the fields inside an entry; the value field starts at byte 8.
constexpr size_t entry_value_offset = 8;

struct tiff_header {
    uint8_t byte_order[2];
    uint16_t version;
    uint32_t ifd_offset;
};

struct ifd_entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // The value itself when it fits in four bytes, otherwise the offset of the values.
    uint32_t value;
};

struct rational {
    uint32_t numerator;
    uint32_t denominator;
};

// p must hold tiff_header_size bytes.
inline tiff_header load_tiff_header(const uint8_t* p) {
    return tiff_header{{p[0], p[1]}, load_u16_le(p + 2), load_u32_le(p + 4)};
}

// p must hold ifd_entry_size bytes.
inline ifd_entry load_ifd_entry(const uint8_t* p) {
    return ifd_entry{load_u16_le(p), load_u16_le(p + 2), load_u32_le(p + 4), load_u32_le(p + 8)};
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
