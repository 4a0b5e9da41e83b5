// tiff_builder.cpp - lays out TIFF fixtures byte by byte.
#include "tiff_builder.h"

// The other writers all end up here. Bytes are overwritten in place and the buffer only ever
// grows, with zeros in any gap: 4 bytes put at 10 in an 8-byte buffer make it 14 long, with bytes
// 8 and 9 zero.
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

void put64(bytes& b, size_t at, uint64_t v) {
    // The low half goes first, as little-endian order requires; the cast drops the upper 32 bits.
    put32(b, at, uint32_t(v));
    put32(b, at + 4, uint32_t(v >> 32));
}

void put_directory(bytes& b, size_t at, const std::vector<entry_spec>& entries,
                   uint32_t next_ifd_offset) {
    // The count field has 16 bits, so a directory can describe at most 65535 entries.
    put16(b, at, uint16_t(entries.size()));
    at += 2;
    for (const entry_spec& e : entries) {
        put16(b, at, e.tag);
        put16(b, at + 2, e.type);
        put32(b, at + 4, e.count);
        // Written as 32 bits even for a SHORT, whose value then lies in the first two bytes of the
        // field.
        put32(b, at + 8, e.value);
        at += 12;
    }
    // By now at is just past the last entry: three entries in a directory at 8 put this offset at
    // 8 + 2 + 36 = 46.
    put32(b, at, next_ifd_offset);
}

void put_big_directory(bytes& b, size_t at, const std::vector<big_entry_spec>& entries,
                       uint64_t next_ifd_offset) {
    put64(b, at, entries.size());
    at += 8;
    for (const big_entry_spec& e : entries) {
        put16(b, at, e.tag);
        put16(b, at + 2, e.type);
        put64(b, at + 4, e.count);
        put64(b, at + 12, e.value);
        at += 20;
    }
    put64(b, at, next_ifd_offset);
}

static bytes filler(size_t size) {
    bytes b(size);
    // The remainder is 0 to 126, so each byte lies between 0x80 and 0xFE; byte 1 is 0xA5.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(0x80 | (i * 37 % 127));
    return b;
}

bytes make_big_tiff(const std::vector<big_entry_spec>& entries, size_t file_size,
                    uint64_t ifd_offset) {
    bytes b = filler(file_size);
    put_bytes(b, 0, {'I', 'I'});
    put16(b, 2, 43);
    put16(b, 4, 8);
    put16(b, 6, 0);
    put64(b, 8, ifd_offset);
    put_big_directory(b, size_t(ifd_offset), entries);
    return b;
}

// Filler goes in first because the header and directory overwrite it. A directory that runs past
// file_size makes the result longer, and values stored outside the entries stay filler until the
// caller writes them.
bytes make_tiff(const std::vector<entry_spec>& entries, size_t file_size, uint32_t ifd_offset) {
    bytes b = filler(file_size);
    put_bytes(b, 0, {'I', 'I'});
    put16(b, 2, 42);
    put32(b, 4, ifd_offset);
    put_directory(b, ifd_offset, entries);
    return b;
}
