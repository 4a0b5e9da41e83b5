// set_resolution.cpp - owns the file: reads what the plan needs, then writes the plan.
#include "set_resolution.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_access.h"
#include "rewrite_plan.h"

namespace {

rewrite_result report_damaged(const char* file_name, const std::string& problem) {
    std::fprintf(stderr, "tamrik: %s: %s; file left unchanged\n", file_name, problem.c_str());
    return rewrite_result::damaged;
}

rewrite_result report_io(const char* file_name, const char* what) {
    std::fprintf(stderr, "tamrik: %s: %s: %s\n", file_name, what, std::strerror(errno));
    return rewrite_result::io_error;
}

rewrite_result rewrite(FILE* f, const char* file_name, int32_t resolution) {
    uint64_t size = 0;
    if (!file_size(f, size)) return report_io(file_name, "cannot read");

    uint8_t head[tiff_header_size];
    size_t got = 0;
    if (!read_at(f, 0, head, sizeof head, got)) return report_io(file_name, "cannot read");
    const header_verdict verdict = judge_header(head, got, size);
    if (verdict.result == rewrite_result::not_little_endian) {
        std::fputs("Unsupported MM format TIFF\n", stderr);
        return verdict.result;
    }
    if (verdict.result != rewrite_result::ok) return report_damaged(file_name, verdict.problem);

    // The count first, then only as many entries as it declares: the read never grows
    // with the file.
    std::vector<uint8_t> dir(entry_count_size);
    if (!read_at(f, verdict.ifd_offset, dir.data(), dir.size(), got))
        return report_io(file_name, "cannot read");
    if (got == entry_count_size) {
        dir.resize(entry_count_size + ifd_entry_size * load_u16_le(dir.data()));
        if (!read_at(f, uint64_t{verdict.ifd_offset} + entry_count_size,
                     dir.data() + entry_count_size, dir.size() - entry_count_size, got))
            return report_io(file_name, "cannot read");
        dir.resize(entry_count_size + got);
    } else {
        dir.resize(got);
    }

    const rewrite_plan plan = plan_rewrite(verdict.ifd_offset, dir.data(), dir.size(), size,
                                           resolution);
    if (plan.result == rewrite_result::damaged) return report_damaged(file_name, plan.problem);
    for (const patch& p : plan.patches)
        if (!write_at(f, p.offset, p.bytes, p.size)) return report_io(file_name, "cannot write");
    if (plan.result == rewrite_result::not_found) std::fputs("Not found  Resolusion TAG\n", stderr);
    return plan.result;
}

}  // namespace

rewrite_result set_resolution(const char* file_name, int32_t resolution) {
    FILE* f = open_for_update(file_name);
    if (f == nullptr) {
        std::fprintf(stderr, "Can't open %s\n", file_name);
        return rewrite_result::cant_open;
    }
    const rewrite_result result = rewrite(f, file_name, resolution);
    const bool wrote = result == rewrite_result::ok || result == rewrite_result::not_found;
    // A close that fails can lose what was written, so it only matters after a write.
    if (!close_file(f) && wrote) return report_io(file_name, "cannot write");
    return result;
}
