// tiff_builder.cpp - lays out TIFF fixtures byte by byte.
#include "tiff_builder.h"

void put_bytes(bytes& b, size_t at, const bytes& v) {
    if (b.size() < at + v.size()) b.resize(at + v.size());
    for (size_t i = 0; i < v.size(); ++i) b[at + i] = v[i];
}

void put16(bytes& b, size_t at, uint16_t v) {
    put_bytes(b, at, {uint8_t(v & 0xFF), uint8_t(v >> 8)});
}

void put32(bytes& b, size_t at, uint32_t v) {
    put_bytes(b, at, {uint8_t(v & 0xFF), uint8_t(v >> 8 & 0xFF), uint8_t(v >> 16 & 0xFF),
                      uint8_t(v >> 24)});
}

void put_directory(bytes& b, size_t at, const std::vector<entry_spec>& entries,
                   uint32_t next_ifd_offset) {
    put16(b, at, uint16_t(entries.size()));
    at += 2;
    for (const entry_spec& e : entries) {
        put16(b, at, e.tag);
        put16(b, at + 2, e.type);
        put32(b, at + 4, e.count);
        put32(b, at + 8, e.value);
        at += 12;
    }
    put32(b, at, next_ifd_offset);
}

bytes make_tiff(const std::vector<entry_spec>& entries, size_t file_size, uint32_t ifd_offset) {
    bytes b(file_size);
    for (size_t i = 0; i < file_size; ++i) b[i] = uint8_t(0x80 | (i * 37 % 127));
    put_bytes(b, 0, {'I', 'I'});
    put16(b, 2, 42);
    put32(b, 4, ifd_offset);
    put_directory(b, ifd_offset, entries);
    return b;
}
