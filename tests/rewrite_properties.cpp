// rewrite_properties.cpp - what every rewrite must respect, whatever file it is handed.
#include "rewrite_properties.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int read_memory(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const bytes& file = *static_cast<const bytes*>(context);
    got = offset >= file.size() ? 0 : size_t(std::min<uint64_t>(n, file.size() - offset));
    if (got > 0) std::memcpy(buf, file.data() + offset, got);
    return 0;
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

// The ranges -a may change: in every directory of the chain, the ResolutionUnit value
// fields, the XResolution and YResolution rationals and the whole values of tags 34377 and
// 700. More than -a writes (it leaves reduced pages), never less. Into image, the strips and
// tiles of every page, which it never changes.
ranges_of_file every_copy_ranges(const bytes& b, ranges_of_file& image) {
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
        if (n < declared || ifd + count_size + entry * n + field_size > b.size()) break;
        ifd = get_n(b, ifd + count_size + entry * n, field_size, mm);
    }
    return ranges;
}

}  // namespace

rewrite_plan plan_in_memory(const bytes& file, int32_t resolution) {
    const byte_source source{read_memory, const_cast<bytes*>(&file), file.size()};
    return decide_rewrite(source, first_directory_scope, resolution);
}

rewrite_plan plan_every_copy_in_memory(const bytes& file, int32_t resolution) {
    const byte_source source{read_memory, const_cast<bytes*>(&file), file.size()};
    return decide_rewrite(source, every_copy_scope, resolution);
}

bytes apply_patches(bytes file, const std::vector<patch>& patches) {
    for (const patch& p : patches) {
        if (p.offset + p.bytes.size() > file.size()) file.resize(size_t(p.offset + p.bytes.size()));
        std::memcpy(file.data() + p.offset, p.bytes.data(), p.bytes.size());
    }
    return file;
}

std::string every_copy_breach(const bytes& before, const rewrite_plan& plan, int32_t resolution) {
    const bool wrote = plan.result == rewrite_result::ok || plan.result == rewrite_result::not_found;
    if (!wrote && !plan.patches.empty()) return "a refused file has writes";
    for (const patch& p : plan.patches)
        if (p.offset + p.bytes.size() > before.size()) return "a write past the end of the file";
    const bytes after = apply_patches(before, plan.patches);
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
    if (!wrote) return {};
    // Set once, every copy reads n: a second decision on the result writes nothing new.
    const rewrite_plan again = plan_every_copy_in_memory(after, resolution);
    if (again.result != plan.result) return "a second run on the result meets another outcome";
    if (apply_patches(after, again.patches) != after) return "a second run on the result would change it";
    return {};
}

std::string rewrite_property_breach(const bytes& before, const bytes& after,
                                    rewrite_result result, int32_t resolution) {
    if (after.size() != before.size()) return "the length changed";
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
        if ((l.big ? get64(after, f) : get32(after, f)) != 2)
            return "ResolutionUnit at " + std::to_string(f) + " is not inch";
    // YResolution is written last, so where the two overlap its bytes win.
    uint8_t expected[8] = {};
    put_le32(expected, uint32_t(resolution));
    put_le32(expected + 4, 1);
    for (uint64_t at : {l.x, l.y}) {
        if (at == 0) continue;
        if (at + 8 > after.size()) return "a rational past the end was accepted";
        if (!l.big && (at < 8 || (at < l.dir_end && at + 8 > l.dir_begin)))
            return "a rational over the header or the first directory was accepted";
        for (uint64_t i = 0; i < 8; ++i) {
            const bool overwritten_by_y = at == l.x && l.y != 0 && within(at + i, l.y, 8);
            if (!overwritten_by_y && after[at + i] != expected[i])
                return "the rational at " + std::to_string(at) + " is not resolution/1";
        }
    }
    return {};
}
