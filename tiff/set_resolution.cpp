// set_resolution.cpp - owns the file: lets the plan read it, then writes the plan.
#include "set_resolution.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

bool read_file_at(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    return read_at(static_cast<FILE*>(context), offset, buf, n, got);
}

rewrite_result rewrite(FILE* f, uint64_t size, const char* file_name, int32_t resolution) {
    const byte_source source{read_file_at, f, size};
    const rewrite_plan plan = decide_rewrite(source, resolution);
    switch (plan.result) {
    case rewrite_result::not_little_endian:
        std::fputs("Unsupported MM format TIFF\n", stderr);
        return plan.result;
    case rewrite_result::damaged:
        return report_damaged(file_name, plan.problem);
    case rewrite_result::io_error:
        return report_io(file_name, "cannot read");
    case rewrite_result::ok:
    case rewrite_result::not_found:
    case rewrite_result::cant_open:
        break;
    }
    for (const patch& p : plan.patches)
        if (!write_at(f, p.offset, p.bytes, p.size)) return report_io(file_name, "cannot write");
    if (plan.result == rewrite_result::not_found) std::fputs("Not found  Resolusion TAG\n", stderr);
    return plan.result;
}

}  // namespace

rewrite_result set_resolution(const char* file_name, int32_t resolution) {
    uint64_t size = 0;
    FILE* f = open_for_update(file_name, size);
    if (f == nullptr) {
        std::fprintf(stderr, "Can't open %s\n", file_name);
        return rewrite_result::cant_open;
    }
    const rewrite_result result = rewrite(f, size, file_name, resolution);
    const bool wrote = result == rewrite_result::ok || result == rewrite_result::not_found;
    // A close that fails can lose what was written, so it only matters after a write.
    if (!close_file(f) && wrote) return report_io(file_name, "cannot write");
    return result;
}
