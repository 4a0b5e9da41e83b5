// rewrite_file.cpp - owns the file: opens it, lets the decision read it, has the decided
// writes made, closes it, and says how it went.
#include "rewrite_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "messages.h"
#include "write_patches.h"
#include "platform/file_access.h"
#include "jpeg/jpeg_rewrite.h"
#include "png/png_rewrite.h"
#include "tiff/file_head.h"
#include "tiff/resolution_walk.h"

namespace {

int read_file_at(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    return read_at(*static_cast<const open_file*>(context), offset, buf, n, got) ? 0 : errno;
}

// A dry run is told what can be known before a write (the file-size limit); a full disk, or
// a file changed meanwhile, shows only in the writes themselves.
rewrite_result write_plan(const open_file& f, const rewrite_request& r, const rewrite_plan& plan) {
    const write_result written =
        r.pass == rewrite_pass::real ? write_patches(f, plan.patches, plan.grown) : foresee_writes(plan.patches, plan.grown);
    switch (written.outcome) {
    case write_outcome::written:
        return rewrite_result::ok;
    case write_outcome::changed:
        say_changed(r.file_name);
        return rewrite_result::changed;
    case write_outcome::cannot_read:
        say_cannot_read(r.file_name, written.error);
        return rewrite_result::io_error;
    case write_outcome::cannot_write:
        say_cannot_write(r.file_name, written.error);
        return rewrite_result::io_error;
    }
    return rewrite_result::io_error;
}

rewrite_result apply_plan(const open_file& f, const rewrite_request& r, const rewrite_plan& plan) {
    switch (plan.result) {
    case rewrite_result::not_little_endian:
        say_not_little_endian(r.file_name, r.form);
        return plan.result;
    case rewrite_result::damaged:
        say_left_unchanged(r.file_name, plan.problem.c_str());
        return plan.result;
    case rewrite_result::io_error:
        say_cannot_read(r.file_name, plan.read_error);
        return plan.result;
    case rewrite_result::ok:
    case rewrite_result::not_found:
    case rewrite_result::cant_open:
    case rewrite_result::locked:
    case rewrite_result::leased:
    case rewrite_result::changed:
        break;
    }
    const rewrite_result written = write_plan(f, r, plan);
    if (written != rewrite_result::ok) return written;
    if (plan.result == rewrite_result::not_found) say_not_found(r.file_name, r.form);
    return plan.result;
}

// -a takes JPEG and PNG files too; without it they are files that do not begin "II", as they
// always were.
rewrite_plan decide(const byte_source& file, const rewrite_request& r) {
    walk_scope scope = r.scope == rewrite_scope::first_directory ? first_directory_scope : every_copy_scope;
    scope.grow = r.missing == missing_entries::added;
    if (r.scope == rewrite_scope::first_directory) return decide_rewrite(file, scope, r.resolution);
    file_head head;
    const int error = read_file_head(file, head);
    if (error != 0) return read_failed_plan(error);
    if (is_jpeg(head.bytes, head.size)) return decide_jpeg_rewrite(through_head(head), r.resolution);
    if (is_png(head.bytes, head.size)) return decide_png_rewrite(through_head_alone(head), r.resolution);
    return decide_rewrite_from_head(head, scope, r.resolution);
}

rewrite_result rewrite(const open_file& f, const rewrite_request& r) {
    const byte_source source{read_file_at, const_cast<open_file*>(&f), f.stamp.size};
    const rewrite_plan plan = decide(source, r);
    const rewrite_result result = apply_plan(f, r, plan);
    if (r.pass == rewrite_pass::dry_run) report_read(r.file_name, result, plan, r.scope);
    return result;
}

rewrite_result refuse_open(const rewrite_request& r, open_outcome outcome) {
    switch (outcome) {
    case open_outcome::opened:
        break;
    case open_outcome::cant_open:
        say_cant_open(r.file_name, r.form);
        return rewrite_result::cant_open;
    case open_outcome::locked:
        say_still_locked(r.file_name, lock_wait_seconds);
        return rewrite_result::locked;
    case open_outcome::leased:
        say_still_leased(r.file_name, lock_wait_seconds);
        return rewrite_result::leased;
    case open_outcome::changed:
        say_changed(r.file_name);
        return rewrite_result::changed;
    }
    return rewrite_result::ok;
}

}  // namespace

rewrite_result set_resolution(const rewrite_request& r) {
    open_file f{};
    const open_outcome opened =
        r.pass == rewrite_pass::dry_run ? open_for_reading(r.file_name, r.sharing, f)
                                        : open_for_update(r.file_name, r.sharing, f);
    if (opened != open_outcome::opened) {
        const rewrite_result refused = refuse_open(r, opened);
        if (r.pass == rewrite_pass::dry_run) report_unread(r.file_name);
        return refused;
    }
    rewrite_result result = rewrite_result::ok;
    // Memory that runs out while the file is held must not keep it open and locked: a run
    // with -j goes on, and does the file again.
    try {
        result = rewrite(f, r);
    } catch (...) {
        close_file(f);
        throw;
    }
    const bool wrote =
        r.pass == rewrite_pass::real && (result == rewrite_result::ok || result == rewrite_result::not_found);
    // A close that fails can lose what was written, so it only matters after a write.
    if (!close_file(f) && wrote) {
        say_cannot_write(r.file_name, errno);
        return rewrite_result::io_error;
    }
    return result;
}
