// rewrite_plan.cpp - the decision half of the rewrite: pure, so a refused file is never half-patched.
#include "rewrite_plan.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

std::string format_problem(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

rewrite_plan refuse(std::string problem) {
    return rewrite_plan{rewrite_result::damaged, std::move(problem), {}};
}

patch rational_patch(uint32_t offset, int32_t resolution) {
    patch p{offset, {}, uint8_t(rational_size)};
    store_rational(p.bytes, resolution_rational(resolution));
    return p;
}

patch unit_patch(uint64_t entry_offset) {
    patch p{entry_offset + entry_value_offset, {}, 4};
    store_u32_le(p.bytes, resolution_unit_inch);
    return p;
}

// The rational an XResolution or YResolution entry points at is written only when it is
// one RATIONAL lying wholly inside the file and clear of the header and of the directory,
// whose entries the same run may be rewriting.
std::string rational_problem(const char* name, const ifd_entry& e, uint64_t file_size,
                             uint64_t dir_begin, uint64_t dir_end) {
    if (e.type != type_rational || e.count != 1)
        return format_problem("%s is not one RATIONAL (type %u, count %" PRIu32 ")", name,
                              unsigned{e.type}, e.count);
    const uint64_t begin = e.value;
    const uint64_t end = begin + rational_size;
    if (end > file_size)
        return format_problem("%s value at offset %" PRIu32 " runs past the end of the file",
                              name, e.value);
    if (begin < tiff_header_size || (begin < dir_end && end > dir_begin))
        return format_problem(
            "%s value at offset %" PRIu32 " overlaps the header or the first directory", name,
            e.value);
    return {};
}

}  // namespace

header_verdict judge_header(const uint8_t* head, size_t head_len, uint64_t file_size) {
    if (head_len < 2)
        return {rewrite_result::damaged, "file too short for a TIFF header", 0};
    if (head[0] != 'I' || head[1] != 'I')
        return {rewrite_result::not_little_endian, {}, 0};
    if (head_len < tiff_header_size)
        return {rewrite_result::damaged, "file too short for a TIFF header", 0};

    const tiff_header h = load_tiff_header(head);
    if (h.version == big_tiff_version)
        return {rewrite_result::damaged, "BigTIFF (version 43) is not supported", 0};
    if (h.version != classic_tiff_version)
        return {rewrite_result::damaged,
                format_problem("unknown TIFF version %u", unsigned{h.version}), 0};
    if (h.ifd_offset < tiff_header_size)
        return {rewrite_result::damaged,
                format_problem("first directory offset %" PRIu32 " overlaps the header",
                               h.ifd_offset),
                0};
    if (uint64_t{h.ifd_offset} + entry_count_size > file_size)
        return {rewrite_result::damaged,
                format_problem("first directory offset %" PRIu32 " lies past the end of the file",
                               h.ifd_offset),
                0};
    return {rewrite_result::ok, {}, h.ifd_offset};
}

rewrite_plan plan_rewrite(uint32_t ifd_offset, const uint8_t* dir, size_t dir_len,
                          uint64_t file_size, int32_t resolution) {
    if (dir_len < entry_count_size)
        return refuse("first directory lies past the end of the file");

    // A directory cut short by the end of the file is walked as far as whole entries go.
    const size_t declared = load_u16_le(dir);
    const size_t whole = (dir_len - entry_count_size) / ifd_entry_size;
    const size_t walked = declared < whole ? declared : whole;

    rewrite_plan plan{rewrite_result::ok, {}, {}};
    ifd_entry x{0, 0, 0, 0};
    ifd_entry y{0, 0, 0, 0};
    for (size_t i = 0; i < walked; ++i) {
        const size_t at = entry_count_size + ifd_entry_size * i;
        const ifd_entry e = load_ifd_entry(dir + at);
        // Of several entries with one tag, the last decides.
        if (e.tag == tag_x_resolution) x = e;
        if (e.tag == tag_y_resolution) y = e;
        // All four value bytes count: 02 00 FF FF is not inch and is rewritten.
        if (e.tag == tag_resolution_unit && e.value != resolution_unit_inch)
            plan.patches.push_back(unit_patch(uint64_t{ifd_offset} + at));
    }

    const uint64_t dir_begin = ifd_offset;
    const uint64_t dir_end =
        dir_begin + entry_count_size + ifd_entry_size * walked + next_ifd_offset_size;
    // A value of 0 means the entry is absent, whatever its type.
    if (x.value != 0) {
        std::string problem = rational_problem("XResolution", x, file_size, dir_begin, dir_end);
        if (!problem.empty()) return refuse(std::move(problem));
        plan.patches.push_back(rational_patch(x.value, resolution));
    }
    if (y.value != 0) {
        std::string problem = rational_problem("YResolution", y, file_size, dir_begin, dir_end);
        if (!problem.empty()) return refuse(std::move(problem));
        plan.patches.push_back(rational_patch(y.value, resolution));
    }
    if (x.value == 0 && y.value == 0) plan.result = rewrite_result::not_found;
    return plan;
}

rewrite_plan decide_rewrite(const byte_source& source, int32_t resolution) {
    const rewrite_plan read_failed{rewrite_result::io_error, {}, {}};
    // Each buffer is cut to what the file held, so that no byte past its end is ever used.
    std::vector<uint8_t> head(tiff_header_size);
    size_t got = 0;
    if (!source.read(source.context, 0, head.data(), head.size(), got)) return read_failed;
    head.resize(got);
    header_verdict verdict = judge_header(head.data(), head.size(), source.size);
    if (verdict.result != rewrite_result::ok)
        return rewrite_plan{verdict.result, std::move(verdict.problem), {}};

    // The count first, then only as many entries as it declares: the read never grows with
    // the file.
    std::vector<uint8_t> dir(entry_count_size);
    if (!source.read(source.context, verdict.ifd_offset, dir.data(), dir.size(), got))
        return read_failed;
    if (got == entry_count_size) {
        dir.resize(entry_count_size + ifd_entry_size * load_u16_le(dir.data()));
        if (!source.read(source.context, uint64_t{verdict.ifd_offset} + entry_count_size,
                         dir.data() + entry_count_size, dir.size() - entry_count_size, got))
            return read_failed;
        got += entry_count_size;
    }
    dir.resize(got);
    return plan_rewrite(verdict.ifd_offset, dir.data(), dir.size(), source.size, resolution);
}
