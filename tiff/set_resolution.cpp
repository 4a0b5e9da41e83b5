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
#include "resolution_walk.h"

namespace {

rewrite_result report_unchanged(const char* file_name, const char* problem, rewrite_result result) {
    print_message("tamrik: %s: %s; file left unchanged\n", printable_name(file_name).c_str(), problem);
    return result;
}

rewrite_result report_io(const char* file_name, const char* what, int error) {
    print_message("tamrik: %s: %s: %s\n", printable_name(file_name).c_str(), what,
                  error_text(error).c_str());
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

int read_file_at(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    return read_at(*static_cast<const open_file*>(context), offset, buf, n, got) ? 0 : errno;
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

// Fields that touch go out in one write, as X and Y mostly do; they share no byte, so the
// order between them does not count. Fields that overlap stay apart, in their order.
std::vector<patch> joined_writes(const std::vector<patch>& patches) {
    std::vector<patch> writes;
    for (const patch& p : patches) {
        patch* last = writes.empty() ? nullptr : &writes.back();
        if (last != nullptr && p.offset == last->offset + last->bytes.size()) {
            last->bytes.insert(last->bytes.end(), p.bytes.begin(), p.bytes.end());
        } else if (last != nullptr && p.offset + p.bytes.size() == last->offset) {
            last->bytes.insert(last->bytes.begin(), p.bytes.begin(), p.bytes.end());
            last->offset = p.offset;
        } else {
            writes.push_back(p);
        }
    }
    return writes;
}

// What a dry run shows of a file it read: its name, the verdict, what the first directory
// holds and, with -a, every other place and its value.
void report_line(const char* file_name, rewrite_result result, const rewrite_plan& plan,
                 rewrite_scope scope) {
    const char* verdict = result != rewrite_result::ok ? "not-set"
                          : plan.patches.empty()       ? "already-set"
                                                       : "would-set";
    std::string line = printable_name(file_name) + "\t" + verdict;
    const page_report none = report_of_page(1);
    const page_report& first = plan.pages.empty() ? none : plan.pages[0];
    for (const std::string* v : {&first.x, &first.y, &first.unit}) line += "\t" + printable_name(*v);
    if (scope == rewrite_scope::every_copy) {
        for (const page_report& p : plan.pages) {
            if (p.page > 1)
                line += "\tpage=" + std::to_string(p.page) + ":" + printable_name(p.x) + ":" +
                        printable_name(p.y) + ":" + printable_name(p.unit);
            if (!p.photoshop.empty()) line += "\tphotoshop=" + printable_name(p.photoshop);
            if (!p.xmp.empty()) line += "\txmp=" + printable_name(p.xmp);
        }
    }
    print_report_line(line);
}

// Checks that the writes can be made to the file that was read, then makes them.
rewrite_result write_plan(const open_file& f, const char* file_name, const std::vector<patch>& patches) {
    if (!patches.empty()) {
        // The decision was made on what was read; if the file was truncated or rewritten
        // since, the writes would land in other content, or grow the file.
        const uint64_t end = end_of_patches(patches);
        switch (recheck(f, end)) {
        case recheck_outcome::unchanged:
            break;
        case recheck_outcome::changed:
            return report_unchanged(file_name, "changed while being read", rewrite_result::changed);
        case recheck_outcome::failed:
            return report_io(file_name, "cannot read", errno);
        }
        // A write that fails part-way would tear a field; failing here leaves every byte.
        if (!within_file_size_limit(end) || !reserve_patches(f, patches))
            return report_io(file_name, "cannot write", errno);
    }
    for (const patch& p : joined_writes(patches))
        if (!write_at(f, p.offset, p.bytes.data(), p.bytes.size())) return report_io(file_name, "cannot write", errno);
    return rewrite_result::ok;
}

rewrite_result apply_plan(const open_file& f, const char* file_name, const rewrite_plan& plan,
                          message_form form, rewrite_pass pass) {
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
    // A dry run writes nothing: what it leaves out could only fail where the disk is full or
    // the file changes meanwhile, which no look ahead can tell.
    if (pass == rewrite_pass::real) {
        const rewrite_result written = write_plan(f, file_name, plan.patches);
        if (written != rewrite_result::ok) return written;
    }
    if (plan.result == rewrite_result::not_found)
        report_fixed(file_name, "Not found  Resolusion TAG", form);
    return plan.result;
}

rewrite_result rewrite(const open_file& f, const char* file_name, int32_t resolution,
                       message_form form, rewrite_scope scope, rewrite_pass pass) {
    const byte_source source{read_file_at, const_cast<open_file*>(&f), f.stamp.size};
    const rewrite_plan plan =
        decide_rewrite(source, scope == rewrite_scope::every_copy ? every_copy_scope : first_directory_scope, resolution);
    const rewrite_result result = apply_plan(f, file_name, plan, form, pass);
    if (pass == rewrite_pass::dry_run) report_line(file_name, result, plan, scope);
    return result;
}

rewrite_result refuse_open(const char* file_name, open_outcome outcome, message_form form) {
    switch (outcome) {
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
    return rewrite_result::ok;
}

}  // namespace

void report_unread(const std::string& shown_name) {
    print_report_line(shown_name + "\tnot-set\t-\t-\t-");
}

rewrite_result set_resolution(const char* file_name, int32_t resolution, message_form form,
                              rewrite_scope scope, rewrite_pass pass) {
    open_file f{};
    const open_outcome opened =
        pass == rewrite_pass::dry_run ? open_for_reading(file_name, f) : open_for_update(file_name, f);
    if (opened != open_outcome::opened) {
        const rewrite_result refused = refuse_open(file_name, opened, form);
        if (pass == rewrite_pass::dry_run) report_unread(printable_name(file_name));
        return refused;
    }
    const rewrite_result result = rewrite(f, file_name, resolution, form, scope, pass);
    const bool wrote = pass == rewrite_pass::real && (result == rewrite_result::ok || result == rewrite_result::not_found);
    // A close that fails can lose what was written, so it only matters after a write.
    if (!close_file(f) && wrote) return report_io(file_name, "cannot write", errno);
    return result;
}
