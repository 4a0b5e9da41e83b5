// rewrite_properties.cpp - what every rewrite must respect, whatever file it is handed.
#include "rewrite_properties.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "jpeg/jpeg_rewrite.h"
#include "png/png_chunks.h"
#include "png/png_rewrite.h"

namespace {

int read_memory(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const bytes& file = *static_cast<const bytes*>(context);
    got = offset >= file.size() ? 0 : size_t(std::min<uint64_t>(n, file.size() - offset));
    if (got > 0) std::memcpy(buf, file.data() + offset, got);
    return 0;
}

// ResolutionUnit as TIFF and EXIF hold it: 2 inch, 3 centimetre.
uint64_t tiff_unit(const target_resolution& r) {
    return r.unit == density_unit::inch ? 2 : 3;
}

uint64_t get16(const bytes& b, uint64_t at) {
    return uint64_t(b[at]) | uint64_t(b[at + 1]) << 8;
}

uint64_t get32(const bytes& b, uint64_t at) {
    return get16(b, at) | get16(b, at + 2) << 16;
}

uint64_t get64(const bytes& b, uint64_t at) {
    return get32(b, at) | get32(b, at + 4) << 32;
}

// The first directory as far as the file holds whole entries of it.
struct layout {
    bool readable = false;
    bool big = false;
    bool too_many_entries = false;
    std::vector<uint64_t> unit_fields;  // offsets of ResolutionUnit value fields
    uint64_t unit_size = 4;
    // Where the deciding rationals lie; 0 when absent. A BigTIFF rational is in its entry.
    uint64_t x = 0;
    uint64_t y = 0;
    uint64_t dir_begin = 0;  // the count, the whole entries and the next-directory offset
    uint64_t dir_end = 0;
};

layout read_layout(const bytes& b) {
    layout l;
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') return l;
    l.big = get16(b, 2) == 43;
    if (!l.big && get16(b, 2) != 42) return l;
    if (l.big && (b.size() < 16 || get16(b, 4) != 8 || get16(b, 6) != 0)) return l;
    const uint64_t header = l.big ? 16 : 8, count_size = l.big ? 8 : 2, entry = l.big ? 20 : 12;
    const uint64_t ifd = l.big ? get64(b, 8) : get32(b, 4);
    if (ifd < header || ifd > b.size() - count_size) return l;
    l.readable = true;
    const uint64_t declared = l.big ? get64(b, ifd) : get16(b, ifd);
    l.too_many_entries = declared > 65536;
    const uint64_t n = std::min<uint64_t>(declared, (b.size() - ifd - count_size) / entry);
    l.unit_size = l.big ? 8 : 4;
    l.dir_begin = ifd;
    l.dir_end = ifd + count_size + entry * n + (l.big ? 8 : 4);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t e = ifd + count_size + entry * i;
        const uint64_t field = e + (l.big ? 12 : 8);
        const uint64_t tag = get16(b, e);
        const uint64_t rational = l.big ? field : get32(b, field);
        if (tag == 282) l.x = rational;
        if (tag == 283) l.y = rational;
        if (tag == 296) l.unit_fields.push_back(field);
    }
    return l;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool within(uint64_t at, uint64_t begin, uint64_t size) {
    return at >= begin && at < begin + size;
}

// Numbers in either order, read here without the code under test.
uint64_t get_n(const bytes& b, uint64_t at, size_t size, bool big_endian) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint64_t byte = b[size_t(at + i)];
        v |= big_endian ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
    }
    return v;
}

using ranges_of_file = std::vector<std::pair<uint64_t, uint64_t>>;  // offset, size

// The strips or tiles one pair of entries names, as far as both arrays lie in the file, and
// then the arrays themselves: a changed byte there moves the strips.
void add_image_ranges(const bytes& b, bool mm, uint64_t field_size, const std::vector<uint64_t>& offsets,
                      const std::vector<uint64_t>& counts, ranges_of_file& image) {
    // Each entry as {type, count, field}; an array outside its field is added to arrays.
    ranges_of_file arrays;
    auto values = [&](const std::vector<uint64_t>& e, std::vector<uint64_t>& out) {
        const uint64_t sizes[] = {0, 1, 0, 2, 4, 0, 1, 1, 2, 4, 0, 0, 0, 4, 0, 0, 8, 8, 8};
        const uint64_t size = e[0] < 19 ? sizes[e[0]] : 0;
        if (size == 0 || e[1] > b.size()) return false;
        const bool inline_values = e[1] * size <= field_size;
        const uint64_t at = inline_values ? e[2] : get_n(b, e[2], field_size, mm);
        if (at > b.size() || e[1] * size > b.size() - at) return false;
        if (!inline_values) arrays.push_back({at, e[1] * size});
        for (uint64_t i = 0; i < e[1]; ++i) out.push_back(get_n(b, at + i * size, size_t(size), mm));
        return true;
    };
    std::vector<uint64_t> o;
    std::vector<uint64_t> c;
    if (!values(offsets, o) || !values(counts, c)) return;
    for (size_t i = 0; i < o.size() && i < c.size(); ++i) image.push_back({o[i], c[i]});
    image.insert(image.end(), arrays.begin(), arrays.end());
}

// The ranges -a may change: in every directory of the chain (or the first alone, as in a
// JPEG's EXIF), the ResolutionUnit value fields, the XResolution and YResolution rationals
// and the whole values of tags 34377 and 700. More than -a writes (it leaves reduced pages),
// never less. Into image, the strips and tiles of every page, which it never changes.
ranges_of_file every_copy_ranges(const bytes& b, ranges_of_file& image, bool first_only = false) {
    ranges_of_file ranges;
    if (b.size() < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return ranges;
    const bool mm = b[0] == 'M';
    const bool big = get_n(b, 2, 2, mm) == 43;
    if (big && b.size() < 16) return ranges;
    const uint64_t count_size = big ? 8 : 2, entry = big ? 20 : 12, field_size = big ? 8 : 4;
    uint64_t ifd = big ? get_n(b, 8, 8, mm) : get_n(b, 4, 4, mm);
    std::vector<uint64_t> seen;
    while (ifd != 0 && ifd < b.size() && b.size() - ifd >= count_size && seen.size() < 100000 &&
           std::find(seen.begin(), seen.end(), ifd) == seen.end()) {
        seen.push_back(ifd);
        const uint64_t declared = get_n(b, ifd, count_size, mm);
        const uint64_t n = std::min<uint64_t>(declared, (b.size() - ifd - count_size) / entry);
        std::vector<uint64_t> arrays[4];  // strip offsets and counts, tile offsets and counts
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t e = ifd + count_size + entry * i;
            const uint64_t tag = get_n(b, e, 2, mm);
            const uint64_t type = get_n(b, e + 2, 2, mm);
            const uint64_t count = get_n(b, e + 4, big ? 8 : 4, mm);
            const uint64_t field = e + (big ? 12 : 8);
            const uint64_t value = get_n(b, field, field_size, mm);
            const uint64_t array_tags[] = {273, 279, 324, 325};
            for (size_t k = 0; k < 4; ++k)
                if (tag == array_tags[k] && arrays[k].empty()) arrays[k] = {type, count, field};
            if (tag == 296 || (big && (tag == 282 || tag == 283))) ranges.push_back({field, field_size});
            if (!big && (tag == 282 || tag == 283)) ranges.push_back({value, 8});
            if (tag == 34377 || tag == 700) {
                const uint64_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
                const uint64_t size = type < 19 ? sizes[type] : 0;
                if (size == 0 || count > (uint64_t(1) << 40)) continue;
                const uint64_t length = count * size;
                ranges.push_back({length <= field_size ? field : value, length});
            }
        }
        for (size_t k = 0; k < 4; k += 2)
            if (!arrays[k].empty() && !arrays[k + 1].empty())
                add_image_ranges(b, mm, field_size, arrays[k], arrays[k + 1], image);
        if (first_only || n < declared || ifd + count_size + entry * n + field_size > b.size()) break;
        ifd = get_n(b, ifd + count_size + entry * n, field_size, mm);
    }
    return ranges;
}

// -a on a TIFF file: every changed byte inside a copy and outside the image data.
std::string tiff_breach(const bytes& before, const bytes& after) {
    ranges_of_file image;
    const ranges_of_file ranges = every_copy_ranges(before, image);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const bool allowed = std::any_of(ranges.begin(), ranges.end(),
                                         [&](const auto& r) { return within(i, r.first, r.second); });
        if (!allowed) return "byte " + std::to_string(i) + " changed outside every copy of the resolution";
        const bool pixel = std::any_of(image.begin(), image.end(),
                                       [&](const auto& r) { return within(i, r.first, r.second); });
        if (pixel) return "byte " + std::to_string(i) + " changed inside a strip or tile";
    }
    return {};
}

bool is_jpeg_file(const bytes& b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool begins_with(const bytes& b, uint64_t at, uint64_t size, const char* text, size_t n) {
    return size >= n && std::memcmp(b.data() + at, text, n) == 0;
}

// A TIFF structure inside a segment: where it begins and how many bytes it has there.
struct exif_span {
    uint64_t at;
    uint64_t size;
};

// A JPEG from its start to its first scan, as its markers and lengths give it, read here
// without the code under test.
struct jpeg_layout {
    bool reaches_scan = false;
    uint64_t scan_at = 0;          // where the first start-of-scan marker lies
    ranges_of_file copies;         // what -a may change
    ranges_of_file image;          // the strips and tiles of the EXIF structures' first directories
    std::vector<uint64_t> jfif;    // where the data of each whole JFIF header begin
    bool jfif_unsettable = false;  // one cut short, or one of unequal densities and no units
    std::vector<exif_span> exif;
    std::vector<exif_span> photoshop;  // the resources of each Photoshop APP13
};

// Ranges of a span, cut at its end and moved to where it lies in the file: an offset inside
// it that points past it reaches no byte of the file.
void add_clipped(const ranges_of_file& in_span, const exif_span& span, ranges_of_file& out) {
    for (const auto& [at, size] : in_span) {
        const uint64_t begin = std::min(at, span.size);
        const uint64_t end = std::min(at + size, span.size);
        if (begin < end) out.push_back({span.at + begin, end - begin});
    }
}

jpeg_layout read_jpeg_layout(const bytes& b) {
    jpeg_layout l;
    static const char jfif[] = "JFIF";    // and its NUL: 5 bytes
    static const char exif[] = "Exif\0";  // and its second NUL: 6 bytes
    static const char xmp[] = "http://ns.adobe.com/xap/1.0/";
    static const char photoshop[] = "Photoshop 3.0";
    uint64_t at = 2;
    for (;;) {
        if (at + 2 > b.size() || b[at] != 0xFF) return l;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) {
            l.reaches_scan = true;
            l.scan_at = at;
            return l;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xD8 || marker == 0x00 || at + 4 > b.size()) return l;
        const uint64_t length = get_n(b, at + 2, 2, true);
        if (length < 2 || at + 2 + length > b.size()) return l;
        const uint64_t data = at + 4, size = length - 2;
        if (marker == 0xE0 && begins_with(b, data, size, jfif, sizeof jfif)) {
            if (size < 14) {
                l.jfif_unsettable = true;
            } else {
                l.jfif.push_back(data);
                l.copies.push_back({data + 7, 1});
                l.copies.push_back({data + 8, 4});
                if (b[data + 7] == 0 && get_n(b, data + 8, 2, true) != get_n(b, data + 10, 2, true))
                    l.jfif_unsettable = true;
            }
        } else if (marker == 0xE1 && begins_with(b, data, size, exif, 6)) {
            const exif_span span{data + 6, size - 6};
            const bytes tiff(b.begin() + long(span.at), b.begin() + long(span.at + span.size));
            ranges_of_file image;
            add_clipped(every_copy_ranges(tiff, image, true), span, l.copies);
            add_clipped(image, span, l.image);
            l.exif.push_back(span);
        } else if (marker == 0xE1 && begins_with(b, data, size, xmp, sizeof xmp)) {
            l.copies.push_back({data + sizeof xmp, size - sizeof xmp});
        } else if (marker == 0xED && begins_with(b, data, size, photoshop, sizeof photoshop)) {
            l.copies.push_back({data + sizeof photoshop, size - sizeof photoshop});
            l.photoshop.push_back({data + sizeof photoshop, size - sizeof photoshop});
        }
        at += 2 + length;
    }
}

// After ok, what a set EXIF structure's first directory must read: every XResolution and
// YResolution that is present one RATIONAL inside the segment holding n/1, and every SHORT
// ResolutionUnit inch; with not_found there is none present. Classic structures only.
std::string exif_breach(const bytes& before, const bytes& after, const exif_span& span, rewrite_result result,
                        const target_resolution& resolution) {
    const uint64_t s = span.at, size = span.size;
    if (size < 8 || !((before[s] == 'I' && before[s + 1] == 'I') || (before[s] == 'M' && before[s + 1] == 'M')))
        return {};
    const bool mm = before[s] == 'M';
    if (get_n(before, s + 2, 2, mm) != 42) return {};
    const uint64_t ifd = get_n(before, s + 4, 4, mm);
    if (ifd < 8 || ifd + 2 > size) return {};
    const uint64_t n = std::min<uint64_t>(get_n(before, s + ifd, 2, mm), (size - ifd - 2) / 12);
    const std::string where = "the EXIF structure at " + std::to_string(s) + ": ";
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t e = s + ifd + 2 + 12 * i;
        const uint64_t tag = get_n(before, e, 2, mm), type = get_n(before, e + 2, 2, mm);
        const uint64_t count = get_n(before, e + 4, 4, mm), value = get_n(before, e + 8, 4, mm);
        if ((tag == 282 || tag == 283) && value != 0) {
            if (result == rewrite_result::not_found) return where + "a resolution is present, yet not_found";
            if (type != 5 || count != 1) return where + "a resolution that is no one RATIONAL was accepted";
            if (value + 8 > size) return where + "a rational past the segment was accepted";
            if (get_n(after, s + value, 4, mm) != uint32_t(tag == 282 ? resolution.x : resolution.y) ||
                get_n(after, s + value + 4, 4, mm) != 1)
                return where + "the rational at " + std::to_string(s + value) + " is not resolution/1";
        }
        if (tag == 296 && type == 3 && result == rewrite_result::ok &&
            (get_n(after, e + 8, 2, mm) != tiff_unit(resolution) || get_n(after, e + 10, 2, mm) != 0))
            return where + "the ResolutionUnit at " + std::to_string(e + 8) + " is not the unit set";
    }
    return {};
}

// Photoshop's hRes or vRes for a value: pixels per inch in 16.16 fixed, from centimetres
// times 2.54 rounded to the nearest step.
uint64_t photoshop_fixed(int32_t v, density_unit unit) {
    if (unit == density_unit::inch) return uint64_t(uint32_t(v)) << 16;
    return (uint64_t(uint32_t(v)) * 254 * 65536 + 50) / 100;
}

// Every ResolutionInfo of a resource block at at, size bytes, after -a set it; the block is
// read as far as its resources are sound.
std::string photoshop_values_breach(const bytes& b, uint64_t at, uint64_t size, const target_resolution& r) {
    const uint64_t end = at + size;
    while (end - at >= 12 && std::memcmp(b.data() + at, "8BIM", 4) == 0) {
        const uint64_t id = get_n(b, at + 4, 2, true);
        const uint64_t name = (uint64_t(b[at + 6]) | 1) + 1;
        if (end - at < 6 + name + 4) break;
        const uint64_t data_size = get_n(b, at + 6 + name, 4, true);
        const uint64_t data = at + 6 + name + 4;
        if (data_size > end - data) break;
        if (id == 0x03ED && data_size == 16) {
            const uint64_t unit = r.unit == density_unit::inch ? 1 : 2;
            if (get_n(b, data, 4, true) != photoshop_fixed(r.x, r.unit) || get_n(b, data + 4, 2, true) != unit ||
                get_n(b, data + 8, 4, true) != photoshop_fixed(r.y, r.unit) || get_n(b, data + 12, 2, true) != unit)
                return "the ResolutionInfo at " + std::to_string(data) + " does not hold the resolution set";
        }
        at = data + data_size + (data_size & 1);
        if (at > end) break;
    }
    return {};
}

// -a on a JPEG: the same rules as on a TIFF file, against the copies its segments hold.
std::string jpeg_breach(const bytes& before, const bytes& after, const rewrite_plan& plan, const target_resolution& resolution) {
    const bool wrote = plan.result == rewrite_result::ok || plan.result == rewrite_result::not_found;
    if (plan.result == rewrite_result::not_found && !plan.patches.empty())
        return "a JPEG without a copy has writes: a segment cannot be added";
    const jpeg_layout l = read_jpeg_layout(before);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        if (!l.reaches_scan || i >= l.scan_at) return "byte " + std::to_string(i) + " changed at or after the first scan";
        const auto inside = [&](const ranges_of_file& ranges) {
            return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return within(i, r.first, r.second); });
        };
        if (!inside(l.copies)) return "byte " + std::to_string(i) + " changed outside every copy of the resolution";
        if (inside(l.image)) return "byte " + std::to_string(i) + " changed inside a strip or tile of EXIF";
    }
    if (!wrote) return {};
    if (!l.reaches_scan) return "a JPEG that reaches no scan was accepted";
    if (l.jfif_unsettable) return "a JFIF header cut short or giving an aspect was accepted";
    const auto fits_jfif = [](int32_t v) { return v >= 1 && v <= 65535; };
    if (!l.jfif.empty() && (!fits_jfif(resolution.x) || !fits_jfif(resolution.y)))
        return "a JFIF header was accepted with a density it cannot hold";
    if (!l.jfif.empty() && plan.result == rewrite_result::not_found) return "a JPEG with JFIF is not_found";
    for (uint64_t at : l.jfif)
        if (after[at + 7] != (resolution.unit == density_unit::inch ? 1 : 2) ||
            get_n(after, at + 8, 2, true) != uint64_t(resolution.x) ||
            get_n(after, at + 10, 2, true) != uint64_t(resolution.y))
            return "the JFIF header at " + std::to_string(at) + " does not read the resolution set";
    for (const exif_span& span : l.exif) {
        const std::string why = exif_breach(before, after, span, plan.result, resolution);
        if (!why.empty()) return why;
    }
    // Each ResolutionInfo whole in one segment; one that a later segment goes on with is left
    // to the second decision.
    if (plan.result == rewrite_result::ok)
        for (const exif_span& span : l.photoshop) {
            const std::string why = photoshop_values_breach(after, span.at, span.size, resolution);
            if (!why.empty()) return "Photoshop: " + why;
        }
    return {};
}


bool is_png_file(const bytes& b) {
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= sizeof signature && std::memcmp(b.data(), signature, sizeof signature) == 0;
}

// A chunk as its length field gives it: where that field lies and how many bytes of data.
struct png_chunk_at {
    uint64_t at;
    uint64_t size;
};

// A PNG from its signature to IEND, as the lengths and types of its chunks give it, read here
// without the code under test.
struct png_layout {
    bool reaches_iend = false;
    std::vector<png_chunk_at> chunks;  // every chunk before IEND
    ranges_of_file copies;  // what -a may change: data and CRCs of the chunks that hold a copy
    ranges_of_file image;   // the strips and tiles of the eXIf structures' first directories
    std::vector<uint64_t> phys;  // the data of each pHYs
    bool phys_unsettable = false;  // not 9 bytes, after IDAT, or of unit 0 giving an aspect
    std::vector<exif_span> exif;
    std::vector<exif_span> photoshop;  // the resources of each Photoshop APP13
};

uint32_t crc_over(const bytes& b, const png_chunk_at& c) {
    return uint32_t(crc32(0, b.data() + c.at + 4, uInt(c.size + 4)));
}

bool crc_right(const bytes& b, const png_chunk_at& c) {
    return crc_over(b, c) == get_n(b, c.at + 8 + c.size, 4, true);
}

png_layout read_png_layout(const bytes& b) {
    png_layout l;
    static const char xmp_keyword[] = "XML:com.adobe.xmp";  // and its NUL
    bool after_idat = false;
    for (uint64_t at = 8; at + 8 <= b.size();) {
        const uint64_t size = get_n(b, at, 4, true);
        const std::string type(b.begin() + long(at + 4), b.begin() + long(at + 8));
        if (size > 0x7FFFFFFFu || at + 12 + size > b.size()) return l;
        if (type == "IEND") {
            l.reaches_iend = true;
            return l;
        }
        const uint64_t data = at + 8;
        l.chunks.push_back({at, size});
        const std::pair<uint64_t, uint64_t> crc{data + size, 4};
        if (type == "pHYs") {
            l.phys.push_back(data);
            if (size != 9 || after_idat || (b[data + 8] == 0 && get_n(b, data, 4, true) != get_n(b, data + 4, 4, true)))
                l.phys_unsettable = true;
            l.copies.push_back({data, size});
            l.copies.push_back(crc);
        } else if (type == "eXIf") {
            const exif_span span{data, size};
            const bytes tiff(b.begin() + long(data), b.begin() + long(data + size));
            ranges_of_file image;
            add_clipped(every_copy_ranges(tiff, image, true), span, l.copies);
            add_clipped(image, span, l.image);
            l.copies.push_back(crc);
            l.exif.push_back(span);
        } else if (type == "iTXt" && begins_with(b, data, size, xmp_keyword, sizeof xmp_keyword) &&
                   size > sizeof xmp_keyword && b[data + sizeof xmp_keyword] == 0) {
            // Not compressed: the text after the method, the language tag and the translated
            // keyword may change within the chunk's length.
            uint64_t text = data + sizeof xmp_keyword + 2;
            for (int field = 0; field < 2 && text <= data + size; ++field) {
                while (text < data + size && b[text] != 0) ++text;
                ++text;
            }
            if (text <= data + size) {
                l.copies.push_back({text, data + size - text});
                l.copies.push_back(crc);
            }
        } else if (type == "IDAT") {
            after_idat = true;
        }
        at = data + size + 4;
    }
    return l;
}

// n dots per inch in pixels per metre, the nearest whole number: n * 10000 / 254 is never
// halfway between two, 127 being odd; n dots per centimetre exactly 100 n.
uint64_t per_metre(int32_t n, density_unit unit) {
    if (unit == density_unit::centimetre) return uint64_t(uint32_t(n)) * 100;
    return (uint64_t(n) * 10000 + 127) / 254;
}


// -a on a PNG: every changed byte inside a copy, the image data and every other chunk as they
// were, each chunk changed closed by its right CRC (and right before: a wrong one is damage);
// and an accepted file reaches IEND, holds one pHYs it can set, and after it reads
// n dots per inch in metres there and n/1 in eXIf's first directory.
std::string png_breach(const bytes& before, const bytes& after, const rewrite_plan& plan, const target_resolution& resolution) {
    if (plan.result == rewrite_result::not_found) return "a PNG is not_found: it is set or refused";
    const png_layout l = read_png_layout(before);
    const auto inside = [](uint64_t i, const ranges_of_file& ranges) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return within(i, r.first, r.second); });
    };
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        if (!inside(i, l.copies)) return "byte " + std::to_string(i) + " changed outside every copy of the resolution";
        if (inside(i, l.image)) return "byte " + std::to_string(i) + " changed inside a strip or tile of eXIf";
    }
    for (const png_chunk_at& c : l.chunks) {
        if (std::equal(before.begin() + long(c.at), before.begin() + long(c.at + 12 + c.size), after.begin() + long(c.at)))
            continue;
        if (!crc_right(before, c)) return "the chunk at " + std::to_string(c.at) + " changed, though its CRC was wrong";
        if (!crc_right(after, c)) return "the chunk at " + std::to_string(c.at) + " changed and its CRC is wrong";
    }
    if (plan.result != rewrite_result::ok) return {};
    if (!l.reaches_iend) return "a PNG that reaches no IEND was accepted";
    if (l.phys.size() != 1) return "a PNG of " + std::to_string(l.phys.size()) + " pHYs chunks was accepted";
    if (l.phys_unsettable) return "a pHYs cut, after the image data or giving an aspect was accepted";
    for (const int32_t v : {resolution.x, resolution.y})
        if (v < 1 || per_metre(v, resolution.unit) > 2147483647u)
            return "a pHYs was accepted with a density it cannot hold";
    const uint64_t phys = l.phys.front();
    if (get_n(after, phys, 4, true) != per_metre(resolution.x, resolution.unit) ||
        get_n(after, phys + 4, 4, true) != per_metre(resolution.y, resolution.unit) || after[phys + 8] != 1)
        return "the pHYs at " + std::to_string(phys) + " does not read the resolution set in metres";
    for (const exif_span& span : l.exif) {
        const std::string why = exif_breach(before, after, span, plan.result, resolution);
        if (!why.empty()) return why;
    }
    return {};
}

// A TIFF file's chain of directories, decoded here without the code under test.
struct chain_entry {
    uint64_t tag;
    uint64_t type;
    uint64_t count;
    uint64_t field_at;
    bytes raw;  // the whole entry
};

struct chain_page {
    uint64_t at;
    std::vector<chain_entry> entries;
    bool whole = false;  // every declared entry and the next offset lie in the file
    uint64_t next_at = 0;
    uint64_t next = 0;
};

// How the chain ends after its last page.
enum class chain_ending {
    zero,        // a next offset of 0
    cut_short,   // the last directory runs past the end of the file
    nowhere,     // a next offset where no count can be read
    loop,        // a next offset to a directory already read
    more,        // pages beyond the ones read
};

struct chain {
    bool tiff = false;
    bool mm = false;
    bool big = false;
    uint64_t header = 8, count_size = 2, entry_size = 12, field_size = 4;
    std::vector<chain_page> pages;
    chain_ending ending = chain_ending::zero;
};

chain read_chain(const bytes& b, size_t most_pages) {
    chain c;
    if (b.size() < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return c;
    c.mm = b[0] == 'M';
    const uint64_t version = get_n(b, 2, 2, c.mm);
    c.big = version == 43;
    if (version != 42 && !c.big) return c;
    if (c.big && (b.size() < 16 || get_n(b, 4, 2, c.mm) != 8 || get_n(b, 6, 2, c.mm) != 0)) return c;
    if (c.big) c = {true, c.mm, true, 16, 8, 20, 8, {}, chain_ending::zero};
    c.tiff = true;
    uint64_t at = c.big ? get_n(b, 8, 8, c.mm) : get_n(b, 4, 4, c.mm);
    std::vector<uint64_t> seen;
    for (;;) {
        if (at == 0) return c;
        if (at < c.header || at > b.size() - c.count_size) {
            c.ending = chain_ending::nowhere;
            return c;
        }
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) {
            c.ending = chain_ending::loop;
            return c;
        }
        if (c.pages.size() == most_pages) {
            c.ending = chain_ending::more;
            return c;
        }
        seen.push_back(at);
        chain_page p;
        p.at = at;
        const uint64_t declared = get_n(b, at, c.count_size, c.mm);
        const uint64_t n = std::min<uint64_t>(declared, (b.size() - at - c.count_size) / c.entry_size);
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t e = at + c.count_size + c.entry_size * i;
            p.entries.push_back({get_n(b, e, 2, c.mm), get_n(b, e + 2, 2, c.mm), get_n(b, e + 4, c.field_size, c.mm),
                                 e + 4 + c.field_size,
                                 bytes(b.begin() + long(e), b.begin() + long(e + c.entry_size))});
        }
        p.next_at = at + c.count_size + c.entry_size * n;
        p.whole = n == declared && p.next_at + c.field_size <= b.size();
        if (p.whole) p.next = get_n(b, p.next_at, c.field_size, c.mm);
        c.pages.push_back(p);
        if (!p.whole) {
            c.ending = chain_ending::cut_short;
            return c;
        }
        at = p.next;
    }
}

bool is_resolution_tag(uint64_t tag) {
    return tag == 282 || tag == 283 || tag == 296;
}

// The number an integer entry holds in its field, as a reader of its type takes it; a type
// that holds no integer, or none that fits, as a SHORT.
uint64_t field_integer(const bytes& b, const chain& c, const chain_entry& e) {
    const uint64_t sizes[] = {0, 1, 0, 2, 4, 0, 1, 1, 2, 4, 0, 0, 0, 4, 0, 0, 8, 8, 8};
    uint64_t size = e.type < 19 ? sizes[e.type] : 0;
    if (size == 0 || size > c.field_size) size = 2;
    return get_n(b, e.field_at, size_t(size), c.mm);
}

// Thumbnails and pyramid levels, as the last NewSubfileType or SubfileType says.
bool is_reduced_page(const bytes& b, const chain& c, const chain_page& p) {
    const chain_entry* new_subfile = nullptr;
    const chain_entry* subfile = nullptr;
    for (const chain_entry& e : p.entries) {
        if (e.tag == 254) new_subfile = &e;
        if (e.tag == 255) subfile = &e;
    }
    const auto number = [&](const chain_entry& e) {
        const uint64_t sizes[] = {0, 1, 0, 2, 4, 0, 1, 1, 2, 4, 0, 0, 0, 4, 0, 0, 8, 8, 8};
        const uint64_t size = e.type < 19 ? sizes[e.type] : 0;
        const bool integer = size != 0 && e.type != 2 && size <= c.field_size;
        return integer ? get_n(b, e.field_at, size_t(size), c.mm) : 0;
    };
    return (new_subfile != nullptr && (number(*new_subfile) & 1)) || (subfile != nullptr && number(*subfile) == 2);
}

// A page set holds the three entries, each X and Y a reader may take (every one under -a, the
// last without it) one RATIONAL n/1 and each unit inch. Without values, only that they are
// there: without -a an X that Y overlaps in part holds Y's bytes.
std::string page_set_breach(const bytes& b, const chain& c, const chain_page& p, size_t index, const target_resolution& resolution,
                            bool every_copy, bool values) {
    const std::string page = "page " + std::to_string(index + 1) + ": ";
    for (uint64_t tag : {282, 283, 296}) {
        std::vector<const chain_entry*> taken;
        for (const chain_entry& e : p.entries)
            if (e.tag == tag) taken.push_back(&e);
        if (taken.empty()) return page + "tag " + std::to_string(tag) + " is missing";
        if (!every_copy) taken.erase(taken.begin(), taken.end() - 1);
        for (const chain_entry* e : taken) {
            if (tag == 296) {
                if (values && field_integer(b, c, *e) != tiff_unit(resolution))
                    return page + "a ResolutionUnit is not the unit set";
                continue;
            }
            if (!c.big && get_n(b, e->field_at, 4, c.mm) == 0)
                return page + "tag " + std::to_string(tag) + " counts as absent";
            if (!values) continue;
            if (e->type != 5 || e->count != 1) return page + "tag " + std::to_string(tag) + " is no one RATIONAL";
            const uint64_t at = c.big ? e->field_at : get_n(b, e->field_at, 4, c.mm);
            if (at == 0 || at > b.size() - std::min<uint64_t>(b.size(), 8))
                return page + "tag " + std::to_string(tag) + " has no rational a reader finds";
            // Where two rationals overlap in part, the one written last wins.
            const bool overlapped = !c.big && std::any_of(p.entries.begin(), p.entries.end(), [&](const chain_entry& o) {
                if (o.tag != 282 && o.tag != 283) return false;
                const uint64_t other = get_n(b, o.field_at, 4, c.mm);
                return other != at && other < at + 8 && at < other + 8;
            });
            const int32_t wanted = tag == 282 ? resolution.x : resolution.y;
            if (!overlapped && (get_n(b, at, 4, c.mm) != uint32_t(wanted) || get_n(b, at + 4, 4, c.mm) != 1))
                return page + "tag " + std::to_string(tag) + " does not read its value over 1";
        }
    }
    return {};
}

std::string pages_set_breach(const bytes& b, bool every_copy, const target_resolution& resolution, bool values = true) {
    const chain c = read_chain(b, every_copy ? 100000 : 1);
    for (size_t i = 0; i < c.pages.size(); ++i) {
        if (i > 0 && is_reduced_page(b, c, c.pages[i])) continue;
        const std::string why = page_set_breach(b, c, c.pages[i], i, resolution, every_copy, values);
        if (!why.empty()) return why;
    }
    return {};
}

// After ok under -a, every page set (each that is not reduced) reads the target in every
// entry: each XResolution and YResolution one RATIONAL x/1 and y/1 (but where two of the
// page's rationals overlap in part, and the later wins), each ResolutionUnit the unit, and each
// ResolutionInfo of its Photoshop block the fixed values and units.
std::string every_page_values_breach(const bytes& b, const target_resolution& r) {
    const chain c = read_chain(b, 100000);
    for (size_t i = 0; i < c.pages.size(); ++i) {
        const chain_page& p = c.pages[i];
        if (i > 0 && is_reduced_page(b, c, p)) continue;
        const std::string page = "-a: page " + std::to_string(i + 1) + ": ";
        // Readers take a missing unit as inch: per centimetre a page set needs its entry.
        const auto has = [&](uint64_t tag) {
            return std::any_of(p.entries.begin(), p.entries.end(), [&](const chain_entry& e) {
                return e.tag == tag && (tag == 296 || c.big || get_n(b, e.field_at, 4, c.mm) != 0);
            });
        };
        if (r.unit == density_unit::centimetre && (has(282) || has(283)) && !has(296))
            return page + "set per centimetre without a ResolutionUnit";
        for (const chain_entry& e : p.entries) {
            if (e.tag == 296 && field_integer(b, c, e) != tiff_unit(r)) return page + "a ResolutionUnit is not the unit set";
            if (e.tag == 34377 && e.count > c.field_size) {
                const uint64_t at = get_n(b, e.field_at, size_t(c.field_size), c.mm);
                if (at <= b.size() && e.count <= b.size() - at) {
                    const std::string why = photoshop_values_breach(b, at, e.count, r);
                    if (!why.empty()) return page + why;
                }
            }
            if ((e.tag != 282 && e.tag != 283) || e.type != 5 || e.count != 1) continue;
            const uint64_t at = c.big ? e.field_at : get_n(b, e.field_at, 4, c.mm);
            if (at == 0 || at + 8 > b.size()) continue;
            const bool overlapped = !c.big && std::any_of(p.entries.begin(), p.entries.end(), [&](const chain_entry& o) {
                if ((o.tag != 282 && o.tag != 283) || &o == &e) return false;
                const uint64_t other = get_n(b, o.field_at, 4, c.mm);
                return other != at && other < at + 8 && at < other + 8;
            });
            const int32_t wanted = e.tag == 282 ? r.x : r.y;
            if (!overlapped && (get_n(b, at, 4, c.mm) != uint32_t(wanted) || get_n(b, at + 4, 4, c.mm) != 1))
                return page + "tag " + std::to_string(e.tag) + " does not read its value over 1";
        }
    }
    return {};
}

// The tags of a grown page: the old ones in order, each absent one of the three added before
// the first entry of a larger tag.
std::vector<uint64_t> grown_tags(const chain_page& old) {
    std::vector<uint64_t> tags;
    for (const chain_entry& e : old.entries) tags.push_back(e.tag);
    for (uint64_t tag : {282, 283, 296}) {
        if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        auto larger = std::find_if(tags.begin(), tags.end(), [&](uint64_t t) { return t > tag; });
        tags.insert(larger, tag);
    }
    return tags;
}

std::vector<bytes> other_entries(const chain_page& p) {
    std::vector<bytes> others;
    for (const chain_entry& e : p.entries)
        if (!is_resolution_tag(e.tag)) others.push_back(e.raw);
    return others;
}

// A grown page against the page it replaces.
std::string copy_breach(const bytes& after, const chain& c, const chain_page& old, const chain_page& grown,
                        uint64_t old_size) {
    if (grown.at < old_size) return "a page moved inside the old file";
    if (grown.at % 2 != 0) return "a copy at an odd offset";
    if (!grown.whole) return "a copy runs past the end";
    if (other_entries(old) != other_entries(grown)) return "a copy's other entries differ from the old directory's";
    std::vector<uint64_t> tags;
    for (const chain_entry& e : grown.entries) tags.push_back(e.tag);
    if (tags != grown_tags(old))
        return "a copy's entries are not in the order of the old ones, each added before a larger tag";
    for (const chain_entry& e : grown.entries) {
        if (!is_resolution_tag(e.tag)) continue;
        if (e.tag == 296) {
            const uint64_t unit = field_integer(after, c, e);
            if (e.type != 3 || e.count != 1 || (unit != 2 && unit != 3) ||
                std::any_of(after.begin() + long(e.field_at + 2), after.begin() + long(e.field_at + c.field_size),
                            [](uint8_t v) { return v != 0; }))
                return "a copy's ResolutionUnit is not a SHORT 2 or 3 left-justified";
            continue;
        }
        if (e.type != 5 || e.count != 1) return "a copy's rational entry is no one RATIONAL";
        if (!c.big && get_n(after, e.field_at, 4, c.mm) < old_size) return "a copy's rational lies inside the old file";
    }
    return {};
}

// The chain after growth against the chain as the patches in place leave it: the whole chain,
// since a reader goes on past the first page without -a too.
std::string grown_chain_breach(const bytes& before, const bytes& after) {
    const chain old = read_chain(before, 100000);
    const chain now = read_chain(after, 100000);
    if (!old.tiff || !now.tiff) return "a file that grew is no TIFF file";
    if (old.pages.size() != now.pages.size())
        return "the chain holds " + std::to_string(now.pages.size()) + " pages, not " + std::to_string(old.pages.size());
    if (old.ending != now.ending) return "the chain ends otherwise than it did";
    for (size_t i = 0; i < old.pages.size(); ++i) {
        const chain_page& o = old.pages[i];
        const chain_page& w = now.pages[i];
        const std::string page = "page " + std::to_string(i + 1) + ": ";
        if (w.at == o.at) {
            if (w.entries.size() != o.entries.size()) return page + "its directory changed";
            for (size_t k = 0; k < o.entries.size(); ++k)
                if (o.entries[k].raw != w.entries[k].raw) return page + "an entry of a page left in place changed";
        } else {
            const std::string why = copy_breach(after, now, o, w, before.size());
            if (!why.empty()) return page + why;
        }
        // The last page's next offset leads where it led; the others lead to the next page,
        // which is compared in turn.
        if (i + 1 == old.pages.size() && o.whole && w.next != o.next) return page + "the chain's last next offset changed";
    }
    return {};
}

}  // namespace

byte_source memory_source(const bytes& file) {
    return {read_memory, const_cast<bytes*>(&file), file.size()};
}

rewrite_plan plan_in_memory(const bytes& file, const target_resolution& resolution) {
    const byte_source source{read_memory, const_cast<bytes*>(&file), file.size()};
    return decide_rewrite(source, first_directory_scope, resolution);
}

rewrite_plan plan_every_copy_in_memory(const bytes& file, const target_resolution& resolution) {
    const byte_source source{read_memory, const_cast<bytes*>(&file), file.size()};
    if (is_jpeg_file(file)) return decide_jpeg_rewrite(source, resolution);
    if (is_png(file.data(), file.size())) return decide_png_rewrite(source, resolution);
    return decide_rewrite(source, every_copy_scope, resolution);
}

bytes apply_patches(bytes file, const std::vector<patch>& patches) {
    for (const patch& p : patches) {
        if (p.offset + p.bytes.size() > file.size()) file.resize(size_t(p.offset + p.bytes.size()));
        std::memcpy(file.data() + p.offset, p.bytes.data(), p.bytes.size());
    }
    return file;
}

std::string every_copy_breach(const bytes& before, const rewrite_plan& plan, const target_resolution& resolution) {
    const bool wrote = plan.result == rewrite_result::ok || plan.result == rewrite_result::not_found;
    if (!wrote && !plan.patches.empty()) return "a refused file has writes";
    for (const patch& p : plan.patches)
        if (p.offset + p.bytes.size() > before.size()) return "a write past the end of the file";
    const bytes after = apply_patches(before, plan.patches);
    const std::string why = is_jpeg_file(before)  ? jpeg_breach(before, after, plan, resolution)
                            : is_png_file(before) ? png_breach(before, after, plan, resolution)
                                                  : tiff_breach(before, after);
    if (!why.empty()) return why;
    if (!wrote) return {};
    if (plan.result == rewrite_result::ok && !is_jpeg_file(before) && !is_png_file(before)) {
        const std::string values = every_page_values_breach(after, resolution);
        if (!values.empty()) return values;
    }
    // Set once, every copy reads n: a second decision on the result writes nothing new.
    const rewrite_plan again = plan_every_copy_in_memory(after, resolution);
    if (again.result != plan.result) return "a second run on the result meets another outcome";
    if (apply_patches(after, again.patches) != after) return "a second run on the result would change it";
    return {};
}

std::string rewrite_property_breach(const bytes& before, const bytes& after,
                                    rewrite_result result, const target_resolution& resolution) {
    if (after.size() != before.size()) return "the length changed";
    // A JPEG among them: without -a it is what it always was, a file that does not begin "II".
    if (before.size() >= 2 && !(before[0] == 'I' && before[1] == 'I') && result != rewrite_result::not_little_endian)
        return "a file that does not begin II is not refused as not little-endian";
    const bool wrote = result == rewrite_result::ok || result == rewrite_result::not_found;
    const layout l = read_layout(before);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        if (!wrote) return "a refused file changed at byte " + std::to_string(i);
        const bool unit = std::any_of(l.unit_fields.begin(), l.unit_fields.end(),
                                      [&](uint64_t f) { return within(i, f, l.unit_size); });
        const bool rational = (l.x != 0 && within(i, l.x, 8)) || (l.y != 0 && within(i, l.y, 8));
        if (!unit && !rational) return "byte " + std::to_string(i) + " changed outside the resolution fields";
    }
    if (!wrote) return {};
    if (!l.readable) return "a file without a readable first directory was accepted";
    if (l.too_many_entries) return "a directory of more entries than there are tags was accepted";
    if ((result == rewrite_result::not_found) != (l.x == 0 && l.y == 0))
        return "not_found does not match the resolution entries present";
    for (uint64_t f : l.unit_fields)
        if ((l.big ? get64(after, f) : get32(after, f)) != tiff_unit(resolution))
            return "ResolutionUnit at " + std::to_string(f) + " is not the unit set";
    // YResolution is written last, so where the two overlap its bytes win.
    for (uint64_t at : {l.x, l.y}) {
        if (at == 0) continue;
        uint8_t expected[8] = {};
        put_le32(expected, uint32_t(at == l.y ? resolution.y : resolution.x));
        put_le32(expected + 4, 1);
        if (at + 8 > after.size()) return "a rational past the end was accepted";
        if (!l.big && (at < 8 || (at < l.dir_end && at + 8 > l.dir_begin)))
            return "a rational over the header or the first directory was accepted";
        for (uint64_t i = 0; i < 8; ++i) {
            const bool overwritten_by_y = at == l.x && at != l.y && l.y != 0 && within(at + i, l.y, 8);
            if (!overwritten_by_y && after[at + i] != expected[i])
                return "the rational at " + std::to_string(at) + " is not resolution/1";
        }
    }
    return {};
}

rewrite_plan plan_grown_in_memory(const bytes& file, const target_resolution& resolution, bool every_copy) {
    const byte_source source{read_memory, const_cast<bytes*>(&file), file.size()};
    if (every_copy && is_jpeg_file(file)) return decide_jpeg_rewrite(source, resolution);
    if (every_copy && is_png(file.data(), file.size())) return decide_png_rewrite(source, resolution);
    walk_scope scope = every_copy ? every_copy_scope : first_directory_scope;
    scope.grow = true;
    return decide_rewrite(source, scope, resolution);
}

bytes apply_plan(const bytes& file, const rewrite_plan& plan) {
    bytes after = apply_patches(file, plan.patches);
    if (plan.grown.bytes.empty()) return after;
    after.resize(size_t(plan.grown.at));
    after.insert(after.end(), plan.grown.bytes.begin(), plan.grown.bytes.end());
    return apply_patches(after, plan.grown.commits);
}

std::string growth_breach(const bytes& before, const rewrite_plan& plan, const target_resolution& resolution, bool every_copy) {
    const growth& grown = plan.grown;
    const bool wrote = plan.result == rewrite_result::ok || plan.result == rewrite_result::not_found;
    if (!wrote && (!plan.patches.empty() || !grown.bytes.empty() || !grown.commits.empty()))
        return "a refused file has writes or growth";
    if (grown.bytes.empty() != grown.commits.empty()) return "growth without pointers, or pointers without growth";
    const chain old = read_chain(before, every_copy ? 100000 : 1);
    const bool tiff = old.tiff && (every_copy || !old.mm);
    if (tiff && plan.result == rewrite_result::not_found) return "a TIFF file is not_found: its first page grows";
    const rewrite_plan plain = every_copy ? plan_every_copy_in_memory(before, resolution) : plan_in_memory(before, resolution);
    if (grown.bytes.empty()) {
        if (plan.result == rewrite_result::damaged) return {};
        if (plain.result != plan.result) return "without growth, -g meets another outcome than the run without it";
        if (apply_patches(before, plain.patches) != apply_patches(before, plan.patches))
            return "without growth, -g writes other bytes than the run without it";
        if (plan.result != rewrite_result::ok || !tiff) return {};
        return pages_set_breach(apply_patches(before, plan.patches), every_copy, resolution, every_copy);
    }
    if (plan.result != rewrite_result::ok) return "a file grows, yet not ok";
    if (!tiff) return "a file that is not a TIFF file grows";
    if (grown.at != before.size()) return "growth is not appended at the old end";
    const uint64_t pointer = old.big ? 8 : 4;
    for (const patch& p : grown.commits) {
        const bool header = p.offset == old.header - pointer;
        const bool next_offset = std::any_of(old.pages.begin(), old.pages.end(),
                                             [&](const chain_page& page) { return page.whole && page.next_at == p.offset; });
        if (p.bytes.size() != pointer || (!header && !next_offset))
            return "a pointer at " + std::to_string(p.offset) + " is neither the header's nor a next offset of the chain";
    }
    if (!every_copy && !plan.patches.empty()) return "the first page grows and is patched in place too";
    const bytes in_place = apply_patches(before, plan.patches);
    if (every_copy) {
        const std::string why = tiff_breach(before, in_place);
        if (!why.empty()) return why;
    }
    const bytes after = apply_plan(before, plan);
    for (size_t i = 0; i < before.size(); ++i) {
        if (after[i] == in_place[i]) continue;
        const bool pointer_byte = std::any_of(grown.commits.begin(), grown.commits.end(),
                                              [&](const patch& p) { return within(i, p.offset, p.bytes.size()); });
        if (!pointer_byte) return "byte " + std::to_string(i) + " of the old file changed outside a pointer";
    }
    std::string why = grown_chain_breach(in_place, after);
    if (why.empty()) why = pages_set_breach(after, every_copy, resolution);
    if (!why.empty()) return why;
    const rewrite_plan again = plan_grown_in_memory(after, resolution, every_copy);
    if (again.result != rewrite_result::ok) return "a second run under -g on the result is not ok";
    if (!again.grown.bytes.empty()) return "a second run under -g on the result would grow it again";
    // Under -a an X that Y overlaps in part is written again, to the same bytes.
    if (apply_patches(after, again.patches) != after) return "a second run under -g on the result would change it";
    return {};
}

rewrite_plan plan_in_memory(const bytes& file, int32_t resolution) {
    return plan_in_memory(file, per_inch(resolution));
}

rewrite_plan plan_every_copy_in_memory(const bytes& file, int32_t resolution) {
    return plan_every_copy_in_memory(file, per_inch(resolution));
}

rewrite_plan plan_grown_in_memory(const bytes& file, int32_t resolution, bool every_copy) {
    return plan_grown_in_memory(file, per_inch(resolution), every_copy);
}

std::string every_copy_breach(const bytes& before, const rewrite_plan& plan, int32_t resolution) {
    return every_copy_breach(before, plan, per_inch(resolution));
}

std::string growth_breach(const bytes& before, const rewrite_plan& plan, int32_t resolution, bool every_copy) {
    return growth_breach(before, plan, per_inch(resolution), every_copy);
}

std::string rewrite_property_breach(const bytes& before, const bytes& after, rewrite_result result,
                                    int32_t resolution) {
    return rewrite_property_breach(before, after, result, per_inch(resolution));
}
