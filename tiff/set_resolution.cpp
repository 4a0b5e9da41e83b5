// set_resolution.cpp - owns the file: lets the plan read it, checks that the writes can be
// made to the file that was read, then writes the plan.
#include "set_resolution.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_access.h"
#include "platform/message.h"
#include "platform/printable_name.h"
#include "every_copy_plan.h"
#include "rewrite_plan.h"

namespace {

rewrite_result report_unchanged(const char* file_name, const char* problem, rewrite_result result) {
    print_message("tamrik: %s: %s; file left unchanged\n", printable_name(file_name).c_str(), problem);
    return result;
}

rewrite_result report_io(const char* file_name, const char* what, int error) {
    print_message("tamrik: %s: %s: %s\n", printable_name(file_name).c_str(), what,
                  std::strerror(error));
    return rewrite_result::io_error;
}

// The three messages whose text scripts match on: fixed in a one-file run, after the name in
// a run over a list.
void report_fixed(const char* file_name, const char* text, message_form form) {
    if (form == message_form::named)
        print_message("tamrik: %s: %s\n", printable_name(file_name).c_str(), text);
    else
        print_message("%s\n", text);
}

void report_cant_open(const char* file_name, message_form form) {
    if (form == message_form::named)
        print_message("tamrik: %s: Can't open\n", printable_name(file_name).c_str());
    else
        print_message("Can't open %s\n", printable_name(file_name).c_str());
}

bool read_file_at(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    return read_at(*static_cast<const open_file*>(context), offset, buf, n, got);
}

uint64_t end_of_patches(const std::vector<patch>& patches) {
    uint64_t end = 0;
    for (const patch& p : patches) end = std::max(end, p.offset + p.bytes.size());
    return end;
}

// One reservation for fields that touch or overlap, as X and Y often do; fields apart are
// reserved apart, so that no hole between them is filled.
bool reserve_patches(const open_file& f, const std::vector<patch>& patches) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const patch& p : patches) ranges.emplace_back(p.offset, p.offset + p.bytes.size());
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 0; i < ranges.size();) {
        const uint64_t begin = ranges[i].first;
        uint64_t end = ranges[i].second;
        for (++i; i < ranges.size() && ranges[i].first <= end; ++i)
            end = std::max(end, ranges[i].second);
        if (!reserve_range(f, begin, end - begin)) return false;
    }
    return true;
}

rewrite_result rewrite(const open_file& f, const char* file_name, int32_t resolution,
                       message_form form, rewrite_scope scope) {
    const byte_source source{read_file_at, const_cast<open_file*>(&f), f.stamp.size};
    const rewrite_plan plan = scope == rewrite_scope::every_copy ? decide_every_copy(source, resolution)
                                                                 : decide_rewrite(source, resolution);
    switch (plan.result) {
    case rewrite_result::not_little_endian:
        report_fixed(file_name, "Unsupported MM format TIFF", form);
        return plan.result;
    case rewrite_result::damaged:
        return report_unchanged(file_name, plan.problem.c_str(), plan.result);
    case rewrite_result::io_error:
        return report_io(file_name, "cannot read", errno);
    case rewrite_result::ok:
    case rewrite_result::not_found:
    case rewrite_result::cant_open:
    case rewrite_result::locked:
    case rewrite_result::changed:
        break;
    }
    if (!plan.patches.empty()) {
        // The decision was made on what was read; if the file was truncated or rewritten
        // since, the writes would land in other content, or grow the file.
        const uint64_t end = end_of_patches(plan.patches);
        switch (recheck(f, end)) {
        case recheck_outcome::unchanged:
            break;
        case recheck_outcome::changed:
            return report_unchanged(file_name, "changed while being read", rewrite_result::changed);
        case recheck_outcome::failed:
            return report_io(file_name, "cannot read", errno);
        }
        // A write that fails part-way would tear a field; failing here leaves every byte.
        if (!within_file_size_limit(end) || !reserve_patches(f, plan.patches))
            return report_io(file_name, "cannot write", errno);
    }
    for (const patch& p : plan.patches)
        if (!write_at(f, p.offset, p.bytes.data(), p.bytes.size())) return report_io(file_name, "cannot write", errno);
    if (plan.result == rewrite_result::not_found)
        report_fixed(file_name, "Not found  Resolusion TAG", form);
    return plan.result;
}

}  // namespace

rewrite_result set_resolution(const char* file_name, int32_t resolution, message_form form,
                              rewrite_scope scope) {
    open_file f{};
    switch (open_for_update(file_name, f)) {
    case open_outcome::opened:
        break;
    case open_outcome::cant_open:
        report_cant_open(file_name, form);
        return rewrite_result::cant_open;
    case open_outcome::locked: {
        char problem[64];
        std::snprintf(problem, sizeof problem, "still locked by another program after %d seconds",
                      lock_wait_seconds);
        return report_unchanged(file_name, problem, rewrite_result::locked);
    }
    case open_outcome::changed:
        return report_unchanged(file_name, "changed while being read", rewrite_result::changed);
    }
    const rewrite_result result = rewrite(f, file_name, resolution, form, scope);
    const bool wrote = result == rewrite_result::ok || result == rewrite_result::not_found;
    // A close that fails can lose what was written, so it only matters after a write.
    if (!close_file(f) && wrote) return report_io(file_name, "cannot write", errno);
    return result;
}
