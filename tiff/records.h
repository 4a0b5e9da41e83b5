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

// p must hold tiff_header_size bytes, in the order its first two bytes name.
inline tiff_header load_tiff_header(const uint8_t* p, byte_order order) {
    return tiff_header{{p[0], p[1]}, load_u16(p + 2, order), load_u32(p + 4, order)};
}

// p must hold big_tiff_header_size bytes.
inline big_tiff_header load_big_tiff_header(const uint8_t* p, byte_order order) {
    big_tiff_header h{{p[0], p[1]}, 0, 0, 0, 0};
    h.version = load_u16(p + 2, order);
    h.offset_size = load_u16(p + 4, order);
    h.reserved = load_u16(p + 6, order);
    h.ifd_offset = load_u64(p + 8, order);
    return h;
}

// p must hold ifd_entry_size bytes.
inline ifd_entry load_ifd_entry(const uint8_t* p, byte_order order) {
    return ifd_entry{load_u16(p, order), load_u16(p + 2, order), load_u32(p + 4, order),
                     load_u32(p + 8, order)};
}

// p must hold big_ifd_entry_size bytes.
inline big_ifd_entry load_big_ifd_entry(const uint8_t* p, byte_order order) {
    return big_ifd_entry{load_u16(p, order), load_u16(p + 2, order), load_u64(p + 4, order),
                         load_u64(p + 12, order)};
}
