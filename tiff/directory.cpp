// directory.cpp - judges the header and reads directory entries in the file's own order.
#include "directory.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>

#include "tiff_type.h"

std::string format_problem(const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string directory_name(uint64_t page) {
    return page == 1 ? std::string("the first directory") : format_problem("page %" PRIu64 "'s directory", page);
}

int read_whole(const byte_source& source, uint64_t offset, size_t n, std::vector<uint8_t>& out) {
    out.resize(n);
    size_t got = 0;
    const int error = source.read(source.context, offset, out.data(), n, got);
    return error != 0 ? error : got != n ? short_read
                                         : 0;
}

namespace {

header_verdict refuse_header(std::string problem) {
    return {rewrite_result::damaged, std::move(problem), classic_layout, byte_order::little, 0};
}

header_verdict judge_big_header(const uint8_t* head, size_t head_len, byte_order order) {
    if (head_len < big_tiff_header_size) return refuse_header("file too short for a BigTIFF header");
    const big_tiff_header h = load_big_tiff_header(head, order);
    if (h.offset_size != big_tiff_offset_size)
        return refuse_header(format_problem("BigTIFF offset size %u is not 8", unsigned{h.offset_size}));
    if (h.reserved != 0)
        return refuse_header(
            format_problem("BigTIFF header holds %u after the offset size, not 0", unsigned{h.reserved}));
    return {rewrite_result::ok, {}, big_layout, order, h.ifd_offset};
}

// head holds the head_len bytes that the file has at offset 0, at most big_tiff_header_size.
header_verdict judge_header(const uint8_t* head, size_t head_len, uint64_t file_size,
                            accepted_orders orders) {
    const bool ii = head_len >= 2 && head[0] == 'I' && head[1] == 'I';
    const bool mm = head_len >= 2 && head[0] == 'M' && head[1] == 'M';
    if (orders == accepted_orders::both && !ii && !mm) return refuse_header("not a TIFF file");
    if (head_len < 2) return refuse_header("file too short for a TIFF header");
    if (orders == accepted_orders::little_only && !ii)
        return {rewrite_result::not_little_endian, {}, classic_layout, byte_order::little, 0};
    if (head_len < 4) return refuse_header("file too short for a TIFF header");

    const byte_order order = ii ? byte_order::little : byte_order::big;
    header_verdict v{rewrite_result::ok, {}, classic_layout, order, 0};
    const uint16_t version = load_u16(head + 2, order);
    if (version == big_tiff_version) {
        v = judge_big_header(head, head_len, order);
        if (v.result != rewrite_result::ok) return v;
    } else if (version != classic_tiff_version) {
        return refuse_header(format_problem("unknown TIFF version %u", unsigned{version}));
    } else if (head_len < tiff_header_size) {
        return refuse_header("file too short for a TIFF header");
    } else {
        v.ifd_offset = load_tiff_header(head, order).ifd_offset;
    }
    if (v.ifd_offset < v.layout.header_size)
        return refuse_header(format_problem("first directory offset %" PRIu64 " overlaps the header",
                                            v.ifd_offset));
    // The header fits, so the file holds at least count_size bytes and this cannot wrap.
    if (v.ifd_offset > file_size - v.layout.count_size)
        return refuse_header(format_problem(
            "first directory offset %" PRIu64 " lies past the end of the file", v.ifd_offset));
    return v;
}

}  // namespace

header_verdict read_header(const byte_source& source, accepted_orders orders, int& read_error) {
    // The buffer is cut to what the file held, so that no byte past its end is ever used.
    uint8_t head[big_tiff_header_size];
    size_t got = 0;
    read_error = source.read(source.context, 0, head, sizeof head, got);
    if (read_error != 0) return {rewrite_result::io_error, {}, classic_layout, byte_order::little, 0};
    return judge_header(head, got, source.size, orders);
}

walked_entry load_entry(const directory_layout& layout, byte_order order, const uint8_t* p,
                        uint64_t at) {
    walked_entry e{};
    if (layout.big) {
        const big_ifd_entry b = load_big_ifd_entry(p, order);
        e = {b.tag, b.type, b.count, b.value, at + layout.value_offset, {}};
    } else {
        const ifd_entry c = load_ifd_entry(p, order);
        e = {c.tag, c.type, c.count, c.value, at + layout.value_offset, {}};
    }
    std::memcpy(e.field, p + layout.value_offset, layout.value_size);
    return e;
}

uint64_t load_count(const directory_layout& layout, byte_order order, const uint8_t* p) {
    return layout.big ? load_u64(p, order) : load_u16(p, order);
}

int read_rationals(const byte_source& source, const directory_layout& layout, const walked_entry* x,
                   const walked_entry* y, std::vector<uint8_t>& x_bytes, std::vector<uint8_t>& y_bytes) {
    x_bytes.clear();
    y_bytes.clear();
    auto readable = [&](const walked_entry* e) {
        return e != nullptr && e->type == uint16_t(tiff_type::rational) && e->count == 1 &&
               (layout.big || (e->value <= source.size && source.size - e->value >= rational_size));
    };
    const bool has_x = readable(x);
    const bool has_y = readable(y);
    if (layout.big) {
        if (has_x) x_bytes.assign(x->field, x->field + rational_size);
        if (has_y) y_bytes.assign(y->field, y->field + rational_size);
        return 0;
    }
    if (!has_x && !has_y) return 0;
    // X and Y mostly lie side by side: one read for both.
    const uint64_t begin = std::min(has_x ? x->value : y->value, has_y ? y->value : x->value);
    const uint64_t end = std::max(has_x ? x->value : y->value, has_y ? y->value : x->value) + rational_size;
    const bool together = end - begin <= 64;
    // The size was known at the open: fewer bytes now means another program cut the file.
    if (together) {
        std::vector<uint8_t> both;
        const int error = read_whole(source, begin, size_t(end - begin), both);
        if (error != 0) return error;
        if (has_x) x_bytes.assign(both.begin() + long(x->value - begin), both.begin() + long(x->value - begin + rational_size));
        if (has_y) y_bytes.assign(both.begin() + long(y->value - begin), both.begin() + long(y->value - begin + rational_size));
        return 0;
    }
    const int x_error = has_x ? read_whole(source, x->value, rational_size, x_bytes) : 0;
    if (x_error != 0) return x_error;
    return has_y ? read_whole(source, y->value, rational_size, y_bytes) : 0;
}

// Enough for the directories that writers commonly make, a few dozen entries.
constexpr uint64_t entries_read_at_once = 64;
constexpr size_t first_read_size = big_entry_count_size + big_ifd_entry_size * entries_read_at_once + big_next_ifd_offset_size;

// A larger directory is read past its first read a piece at a time, into one buffer that
// each read reuses. A 65,535-entry directory is 786 KiB: in a buffer of its size, fresh
// memory for a run of one file, it cost more than the reads. A list of such files took
// 0.97 to 0.99 times the batch floor's time in pieces of 16 KiB, 0.89 to 0.93 in pieces of
// 64 KiB, 0.87 to 0.93 in pieces of 256 KiB, which a run of one file pays for in fresh stack
// (0.79 times the floor, against 0.71).
constexpr size_t piece_size = 65536;

namespace {

// What lies after the last whole entry read: the next offset, when there are enough bytes.
void take_next(const directory_layout& layout, byte_order order, const uint8_t* p, size_t n, directory& d) {
    d.has_next = n >= layout.next_offset_size;
    if (d.has_next) d.next = layout.big ? load_u64(p, order) : load_u32(p, order);
}

// Entries d.walked to fits, and tail bytes after them; a read that comes back short ends the
// directory there. Apart from read_directory, so that a directory of the common size never
// touches the piece's stack.
int read_pieces(const byte_source& source, const directory_layout& layout, byte_order order, uint64_t fits,
                size_t tail, const entry_filter& keep, directory& d) {
    uint8_t piece[piece_size];
    const size_t per_piece = (piece_size - layout.next_offset_size) / layout.entry_size;
    for (;;) {
        const size_t n = size_t(std::min<uint64_t>(fits - d.walked, per_piece));
        const bool last = d.walked + n == fits;
        const size_t wanted = layout.entry_size * n + (last ? tail : 0);
        size_t got = 0;
        const int error =
            source.read(source.context, d.offset + layout.count_size + layout.entry_size * d.walked, piece, wanted, got);
        if (error != 0) return error;
        const size_t whole = std::min(n, got / layout.entry_size);
        keep.keep(keep.context, piece, whole, d.walked, d);
        d.walked += whole;
        if (last && tail > 0 && d.walked == d.declared)
            take_next(layout, order, piece + layout.entry_size * whole, got - layout.entry_size * whole, d);
        if (last || got != wanted) return 0;
    }
}

}  // namespace

void keep_entry(const directory_layout& layout, byte_order order, const uint8_t* p, uint64_t index, directory& d) {
    d.kept.push_back(load_entry(layout, order, p, d.offset + layout.count_size + layout.entry_size * index));
}

int read_directory(const byte_source& source, const directory_layout& layout, byte_order order,
                   uint64_t offset, next_offset next, const entry_filter& keep, directory& d) {
    d.offset = offset;
    d.walked = 0;
    d.has_next = false;
    d.next = 0;
    d.kept.clear();
    // A page mostly holds each tag read once: one allocation serves.
    d.kept.reserve(8);
    const uint64_t room = (source.size - offset - layout.count_size) / layout.entry_size;
    const uint64_t first = std::min(room, entries_read_at_once);
    const size_t next_size = next == next_offset::read ? layout.next_offset_size : 0;
    // Set by the read before it is used: what the read did not fill is never looked at.
    uint8_t opening[first_read_size];
    const size_t asked = layout.count_size + layout.entry_size * size_t(first) + next_size;
    size_t got = 0;
    const int error = source.read(source.context, offset, opening, asked, got);
    if (error != 0) return error;
    d.declared = got >= layout.count_size ? load_count(layout, order, opening) : 0;
    // A count that no directory can hold is refused without reading more entries.
    const bool impossible = layout.big && d.declared > big_tiff_max_entries;
    const uint64_t fits = impossible ? 0 : std::min(d.declared, room);
    // The next offset follows the entries, and only a directory the file holds whole has one.
    const size_t tail = fits == d.declared ? next_size : 0;
    const size_t whole = got >= layout.count_size ? (got - layout.count_size) / layout.entry_size : 0;
    d.walked = size_t(std::min<uint64_t>(fits, whole));
    keep.keep(keep.context, opening + layout.count_size, d.walked, 0, d);
    // The rest of a larger directory, when the first read found all it asked for.
    if (d.walked < fits) return got == asked ? read_pieces(source, layout, order, fits, tail, keep, d) : 0;
    const size_t entries_end = layout.count_size + layout.entry_size * d.walked;
    if (tail > 0 && d.walked == d.declared) take_next(layout, order, opening + entries_end, got - std::min(got, entries_end), d);
    return 0;
}

uint64_t directory_end(const directory& d, const directory_layout& layout) {
    return d.offset + layout.count_size + layout.entry_size * d.walked + layout.next_offset_size;
}

uint64_t field_number(const walked_entry& e, const directory_layout& layout, byte_order order) {
    const size_t size = type_size(e.type);
    if (!is_integer_type(e.type) || size > layout.value_size) return 0;
    switch (size) {
    case 1:
        return e.field[0];
    case 2:
        return load_u16(e.field, order);
    case 4:
        return load_u32(e.field, order);
    default:
        return load_u64(e.field, order);
    }
}

std::string rational_text(const std::vector<uint8_t>& bytes, byte_order order) {
    if (bytes.size() < rational_size) return "-";
    return std::to_string(load_u32(bytes.data(), order)) + "/" + std::to_string(load_u32(bytes.data() + 4, order));
}

std::string unit_text(const walked_entry& e, const directory_layout& layout, byte_order order) {
    switch (tiff_type(e.type)) {
    case tiff_type::byte:
    case tiff_type::undefined:
        return std::to_string(e.field[0]);
    case tiff_type::short_:
        return std::to_string(load_u16(e.field, order));
    case tiff_type::long_:
        return std::to_string(load_u32(e.field, order));
    default:
        return std::to_string(layout.big ? load_u64(e.field, order) : load_u32(e.field, order));
    }
}

std::string rational_problem(const char* name, const directory_layout& layout,
                             const walked_entry& e, uint64_t file_size, uint64_t dir_begin,
                             uint64_t dir_end, const char* dir_name) {
    if (e.type != uint16_t(tiff_type::rational) || e.count != 1)
        return format_problem("%s is not one RATIONAL (type %u, count %" PRIu64 ")", name,
                              unsigned{e.type}, e.count);
    if (layout.big) return {};
    const uint64_t begin = e.value;
    const uint64_t end = begin + rational_size;
    if (end > file_size)
        return format_problem("%s value at offset %" PRIu64 " runs past the end of the file",
                              name, e.value);
    if (begin < layout.header_size || (begin < dir_end && end > dir_begin))
        return format_problem("%s value at offset %" PRIu64 " overlaps the header or %s", name,
                              e.value, dir_name);
    return {};
}
