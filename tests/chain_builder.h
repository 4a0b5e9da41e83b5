// chain_builder.h - lays out TIFF files of several pages in either byte order and either
// layout, independently of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tiff_builder.h"

struct tiff_form {
    const char* name;
    bool big_endian;  // "MM"
    bool big_tiff;    // version 43: 8-byte offsets and counts, 20-byte entries
};

const tiff_form all_forms[] = {
    {"II classic", false, false},
    {"MM classic", true, false},
    {"II BigTIFF", false, true},
    {"MM BigTIFF", true, true},
};

// Numbers in the form's byte order.
void put_n16(bytes& b, size_t at, uint16_t v, const tiff_form& form);
void put_n32(bytes& b, size_t at, uint32_t v, const tiff_form& form);
void put_n64(bytes& b, size_t at, uint64_t v, const tiff_form& form);

// An entry whose value is placed as TIFF places it: a SHORT left-justified in the field, a
// LONG as 32 bits, anything else (an offset, an inline BigTIFF rational) as a field-sized
// number. raw_field, when set, is put into the field as it stands.
struct page_entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;
    std::optional<bytes> raw_field = std::nullopt;
};

struct page_spec {
    size_t at;  // where the directory lies
    std::vector<page_entry> entries;
    std::optional<uint64_t> next = std::nullopt;  // the next offset; else the next page's, or 0
};

// Filler bytes of file_size, the header pointing at the first page, then every page.
bytes make_pages(const tiff_form& form, const std::vector<page_spec>& pages, size_t file_size = 1024);

// Where the value field of entry i of the directory at dir lies, and the size of a field.
size_t field_at(const tiff_form& form, size_t dir, size_t i);
size_t field_size(const tiff_form& form);

// n/1 in the form's order, and inch placed in a field for a unit of the given type.
bytes rational_bytes(const tiff_form& form, int32_t n);
bytes inch_field_bytes(const tiff_form& form, uint16_t type);
