// rewrite_plan.cpp - the decision half of the rewrite: pure, so a refused file is never half-patched.
#include "rewrite_plan.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// Where the parts of a directory lie: classic TIFF and BigTIFF differ only in sizes and
// in where a rational lives.
struct directory_layout {
    size_t header_size;
    size_t count_size;
    size_t entry_size;
    size_t value_offset;  // of the value field inside an entry
    size_t value_size;
    size_t next_offset_size;
    bool big;  // a single RATIONAL sits in its entry's value field
};

constexpr directory_layout classic_layout{tiff_header_size, entry_count_size, ifd_entry_size, 8, 4,
                                          next_ifd_offset_size, false};
constexpr directory_layout big_layout{big_tiff_header_size, big_entry_count_size,
                                      big_ifd_entry_size, 12, 8, big_next_ifd_offset_size, true};

struct header_verdict {
    rewrite_result result;  // ok when the first directory may be read
    std::string problem;    // set when damaged
    directory_layout layout;
    uint64_t ifd_offset;
};

std::string format_problem(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

header_verdict refuse_header(std::string problem) {
    return {rewrite_result::damaged, std::move(problem), classic_layout, 0};
}

rewrite_plan refuse(std::string problem) {
    return rewrite_plan{rewrite_result::damaged, std::move(problem), {}};
}

// One directory entry of either layout, with where its value field lies in the file.
struct walked_entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;
    uint64_t value_at;
};

walked_entry load_entry(const directory_layout& layout, const uint8_t* p, uint64_t at) {
    if (layout.big) {
        const big_ifd_entry e = load_big_ifd_entry(p);
        return {e.tag, e.type, e.count, e.value, at + layout.value_offset};
    }
    const ifd_entry e = load_ifd_entry(p);
    return {e.tag, e.type, e.count, e.value, at + layout.value_offset};
}

uint64_t load_count(const directory_layout& layout, const uint8_t* p) {
    return layout.big ? load_u64_le(p) : load_u16_le(p);
}

patch rational_patch(uint64_t offset, int32_t resolution) {
    patch p{offset, {}, uint8_t(rational_size)};
    store_rational(p.bytes, resolution_rational(resolution));
    return p;
}

// The whole value field becomes 2: 02 00 00 00, or 02 00 00 00 00 00 00 00 in BigTIFF.
patch unit_patch(const directory_layout& layout, uint64_t value_at) {
    patch p{value_at, {}, uint8_t(layout.value_size)};
    store_u32_le(p.bytes, resolution_unit_inch);
    return p;
}

// A classic entry's value is 0 when absent. A BigTIFF entry holds its rational itself, so it
// is present whenever it exists.
bool present(const directory_layout& layout, const std::optional<walked_entry>& e) {
    return e && (layout.big || e->value != 0);
}

uint64_t rational_at(const directory_layout& layout, const walked_entry& e) {
    return layout.big ? e.value_at : e.value;
}

// The rational an XResolution or YResolution entry names is written only when it is one
// RATIONAL. In a classic file it must also lie wholly inside the file and clear of the
// header and of the directory, whose entries the same run may be rewriting; in BigTIFF it
// is the entry's own value field.
std::string rational_problem(const char* name, const directory_layout& layout,
                             const walked_entry& e, uint64_t file_size, uint64_t dir_begin,
                             uint64_t dir_end) {
    if (e.type != type_rational || e.count != 1)
        return format_problem("%s is not one RATIONAL (type %u, count %" PRIu64 ")", name,
                              unsigned{e.type}, e.count);
    if (layout.big) return {};
    const uint64_t begin = e.value;
    const uint64_t end = begin + rational_size;
    if (end > file_size)
        return format_problem("%s value at offset %" PRIu64 " runs past the end of the file",
                              name, e.value);
    if (begin < layout.header_size || (begin < dir_end && end > dir_begin))
        return format_problem(
            "%s value at offset %" PRIu64 " overlaps the header or the first directory", name,
            e.value);
    return {};
}

header_verdict judge_big_header(const uint8_t* head, size_t head_len) {
    if (head_len < big_tiff_header_size) return refuse_header("file too short for a BigTIFF header");
    const big_tiff_header h = load_big_tiff_header(head);
    if (h.offset_size != big_tiff_offset_size)
        return refuse_header(format_problem("BigTIFF offset size %u is not 8", unsigned{h.offset_size}));
    if (h.reserved != 0)
        return refuse_header(
            format_problem("BigTIFF header holds %u after the offset size, not 0", unsigned{h.reserved}));
    return {rewrite_result::ok, {}, big_layout, h.ifd_offset};
}

// head holds the head_len bytes that the file has at offset 0, at most big_tiff_header_size.
header_verdict judge_header(const uint8_t* head, size_t head_len, uint64_t file_size) {
    if (head_len < 2) return refuse_header("file too short for a TIFF header");
    if (head[0] != 'I' || head[1] != 'I')
        return {rewrite_result::not_little_endian, {}, classic_layout, 0};
    if (head_len < 4) return refuse_header("file too short for a TIFF header");

    header_verdict v{rewrite_result::ok, {}, classic_layout, 0};
    const uint16_t version = load_u16_le(head + 2);
    if (version == big_tiff_version) {
        v = judge_big_header(head, head_len);
        if (v.result != rewrite_result::ok) return v;
    } else if (version != classic_tiff_version) {
        return refuse_header(format_problem("unknown TIFF version %u", unsigned{version}));
    } else if (head_len < tiff_header_size) {
        return refuse_header("file too short for a TIFF header");
    } else {
        v.ifd_offset = load_tiff_header(head).ifd_offset;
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

// dir holds what the file has at ifd_offset: the entry count and then as many of the
// entries as the file holds, at most the count.
rewrite_plan plan_rewrite(const directory_layout& layout, uint64_t ifd_offset, const uint8_t* dir,
                          size_t dir_len, uint64_t file_size, int32_t resolution) {
    if (dir_len < layout.count_size)
        return refuse("first directory lies past the end of the file");
    const uint64_t declared = load_count(layout, dir);
    if (layout.big && declared > big_tiff_max_entries)
        return refuse(format_problem("first directory declares %" PRIu64
                                     " entries, more than there are tags",
                                     declared));

    // A directory cut short by the end of the file is walked as far as whole entries go.
    const uint64_t whole = (dir_len - layout.count_size) / layout.entry_size;
    const size_t walked = size_t(declared < whole ? declared : whole);

    rewrite_plan plan{rewrite_result::ok, {}, {}};
    std::optional<walked_entry> x;
    std::optional<walked_entry> y;
    for (size_t i = 0; i < walked; ++i) {
        const size_t at = layout.count_size + layout.entry_size * i;
        const walked_entry e = load_entry(layout, dir + at, ifd_offset + at);
        // Of several entries with one tag, the last decides.
        if (e.tag == tag_x_resolution) x = e;
        if (e.tag == tag_y_resolution) y = e;
        // The whole value field counts: 02 00 FF FF is not inch and is rewritten.
        if (e.tag == tag_resolution_unit && e.value != resolution_unit_inch)
            plan.patches.push_back(unit_patch(layout, e.value_at));
    }

    const uint64_t dir_begin = ifd_offset;
    const uint64_t dir_end =
        dir_begin + layout.count_size + layout.entry_size * walked + layout.next_offset_size;
    const std::pair<const char*, const std::optional<walked_entry>&> resolutions[] = {
        {"XResolution", x}, {"YResolution", y}};
    for (const auto& [name, e] : resolutions) {
        if (!present(layout, e)) continue;
        std::string problem = rational_problem(name, layout, *e, file_size, dir_begin, dir_end);
        if (!problem.empty()) return refuse(std::move(problem));
        plan.patches.push_back(rational_patch(rational_at(layout, *e), resolution));
    }
    if (!present(layout, x) && !present(layout, y)) plan.result = rewrite_result::not_found;
    return plan;
}

// Enough for the directories that writers commonly make, a few dozen entries.
constexpr uint64_t entries_read_at_once = 64;

}  // namespace

rewrite_plan decide_rewrite(const byte_source& source, int32_t resolution) {
    const rewrite_plan read_failed{rewrite_result::io_error, {}, {}};
    // Each buffer is cut to what the file held, so that no byte past its end is ever used.
    std::vector<uint8_t> head(big_tiff_header_size);
    size_t got = 0;
    if (!source.read(source.context, 0, head.data(), head.size(), got)) return read_failed;
    head.resize(got);
    header_verdict verdict = judge_header(head.data(), head.size(), source.size);
    if (verdict.result != rewrite_result::ok)
        return rewrite_plan{verdict.result, std::move(verdict.problem), {}};
    const directory_layout& layout = verdict.layout;

    // The count and, in the same read, as many entries as a directory commonly holds, as far
    // as the file goes; the rest only when the count declares more and the file holds them. A
    // run over a list saves a read per file, and the reads never grow with the file. Only the
    // entries the count declares are kept.
    const uint64_t room = (source.size - verdict.ifd_offset - layout.count_size) / layout.entry_size;
    const uint64_t first = room < entries_read_at_once ? room : entries_read_at_once;
    std::vector<uint8_t> dir(layout.count_size + layout.entry_size * size_t(first));
    if (!source.read(source.context, verdict.ifd_offset, dir.data(), dir.size(), got))
        return read_failed;
    if (got >= layout.count_size) {
        const uint64_t count = load_count(layout, dir.data());
        const uint64_t fits = count < room ? count : room;
        // A count that no directory can hold is refused without reading more entries.
        const uint64_t wanted = layout.big && count > big_tiff_max_entries ? 0 : fits;
        const size_t wanted_size = layout.count_size + layout.entry_size * size_t(wanted);
        if (wanted_size > got && got == dir.size()) {
            dir.resize(wanted_size);
            size_t more = 0;
            if (!source.read(source.context, verdict.ifd_offset + got, dir.data() + got,
                             dir.size() - got, more))
                return read_failed;
            got += more;
        }
        if (got > wanted_size) got = wanted_size;
    }
    dir.resize(got);
    return plan_rewrite(layout, verdict.ifd_offset, dir.data(), dir.size(), source.size, resolution);
}
