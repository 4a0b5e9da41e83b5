// chain_builder.cpp - lays out TIFF files of several pages.
#include "chain_builder.h"

// Builds TIFF bytes from a list of pages, with every multi-byte number going through put_n16,
// put_n32 or put_n64 so that one tiff_form settles the byte order. make_pages writes filler, then
// the header, then each directory at the offset its page names, and put_field places each entry's
// value. field_at repeats the same layout arithmetic, so the two must change together.
void put_n16(bytes& b, size_t at, uint16_t v, const tiff_form& form) {
    if (form.big_endian)
        put_bytes(b, at, {uint8_t(v >> 8), uint8_t(v & 0xFF)});
    else
        put16(b, at, v);
}

void put_n32(bytes& b, size_t at, uint32_t v, const tiff_form& form) {
    if (form.big_endian)
        put_bytes(b, at, {uint8_t(v >> 24), uint8_t(v >> 16 & 0xFF), uint8_t(v >> 8 & 0xFF), uint8_t(v & 0xFF)});
    else
        put32(b, at, v);
}

void put_n64(bytes& b, size_t at, uint64_t v, const tiff_form& form) {
    // The high half goes first in big-endian order: 1 as MM puts its only nonzero byte at at + 7.
    put_n32(b, at + (form.big_endian ? 4 : 0), uint32_t(v), form);
    put_n32(b, at + (form.big_endian ? 0 : 4), uint32_t(v >> 32), form);
}

size_t field_size(const tiff_form& form) {
    return form.big_tiff ? 8 : 4;
}

size_t field_at(const tiff_form& form, size_t dir, size_t i) {
    // Skips the entry count, i whole entries, then the tag, type and count of entry i. For dir 8
    // and i 1, classic gives 8 + 2 + 12 + 8 = 30 and BigTIFF 8 + 8 + 20 + 12 = 48.
    return form.big_tiff ? dir + 8 + 20 * i + 12 : dir + 2 + 12 * i + 8;
}

static void put_field(bytes& b, size_t at, const page_entry& e, const tiff_form& form) {
    // Clears the filler first, since a SHORT, a LONG in BigTIFF or a short raw_field leaves part
    // of the field unwritten.
    put_bytes(b, at, bytes(field_size(form), 0));
    if (e.raw_field) {
        put_bytes(b, at, *e.raw_field);
    } else if (e.type == t_short && e.count == 1) {
        put_n16(b, at, uint16_t(e.value), form);
    } else if (e.type == 4 && e.count == 1) {
        put_n32(b, at, uint32_t(e.value), form);
    } else if (form.big_tiff) {
        put_n64(b, at, e.value, form);
    } else {
        put_n32(b, at, uint32_t(e.value), form);
    }
}

bytes make_pages(const tiff_form& form, const std::vector<page_spec>& pages, size_t file_size) {
    bytes b(file_size);
    // Each filler byte lies from 0x80 to 0xFE, never zero or ASCII, so it stands apart from
    // cleared fields and text; byte 1 is 0xA5.
    for (size_t i = 0; i < file_size; ++i) b[i] = uint8_t(0x80 | (i * 37 % 127));
    put_bytes(b, 0, form.big_endian ? bytes{'M', 'M'} : bytes{'I', 'I'});
    put_n16(b, 2, form.big_tiff ? 43 : 42, form);
    if (form.big_tiff) {
        // BigTIFF's header states its offset size, 8, and a zero before the first directory's
        // offset at 8.
        put_n16(b, 4, 8, form);
        put_n16(b, 6, 0, form);
        put_n64(b, 8, pages.empty() ? 0 : pages[0].at, form);
    } else {
        put_n32(b, 4, pages.empty() ? 0 : uint32_t(pages[0].at), form);
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        const page_spec& page = pages[p];
        size_t at = page.at;
        if (form.big_tiff)
            put_n64(b, at, page.entries.size(), form);
        else
            put_n16(b, at, uint16_t(page.entries.size()), form);
        at += form.big_tiff ? 8 : 2;
        for (const page_entry& e : page.entries) {
            put_n16(b, at, e.tag, form);
            put_n16(b, at + 2, e.type, form);
            if (form.big_tiff)
                put_n64(b, at + 4, e.count, form);
            else
                put_n32(b, at + 4, uint32_t(e.count), form);
            put_field(b, at + (form.big_tiff ? 12 : 8), e, form);
            at += form.big_tiff ? 20 : 12;
        }
        // An explicit next wins even when it is 0, so a page can end the chain early or point back
        // to an earlier directory.
        const uint64_t next = page.next ? *page.next : p + 1 < pages.size() ? pages[p + 1].at : 0;
        if (form.big_tiff)
            put_n64(b, at, next, form);
        else
            put_n32(b, at, uint32_t(next), form);
    }
    // Holds the result to file_size, even if a write past the end made the vector longer.
    b.resize(file_size);
    return b;
}

bytes rational_bytes(const tiff_form& form, int32_t n) {
    bytes r;
    put_n32(r, 0, uint32_t(n), form);
    put_n32(r, 4, 1, form);
    return r;
}

bytes inch_field_bytes(const tiff_form& form, uint16_t type) {
    // The zeros matter in MM: a SHORT 2 is 00 02 00 00, a LONG 00 00 00 02.
    bytes f(field_size(form), 0);
    if (type == 4)
        put_n32(f, 0, 2, form);
    else
        put_n16(f, 0, 2, form);
    return f;
}
