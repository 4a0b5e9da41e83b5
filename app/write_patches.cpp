// write_patches.cpp - re-checks the file, reserves the room for the writes, then makes them;
// with -g's copies, appends them and has them on the disk before any pointer names them.
#include "write_patches.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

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

write_result failed_write() {
    return {write_outcome::cannot_write, errno};
}

// Before a pointer names the appended bytes, nothing reads them: a failure cuts them off
// again, so that the file keeps its length as well as its content. The first failure is the
// one told.
write_result cut_off_growth(const open_file& f, const growth& grown) {
    const write_result failed = failed_write();
    cut_back(f, grown.at);
    return failed;
}

// The copies on the disk, then the pointers, then the writes in place, then all of it on the
// disk too: a crash at any point leaves each page as it was or as it is set, never a pointer
// to bytes that are not there. Until the first pointer not a byte of the old file has
// changed, so a failure there leaves the file as it was; the writes in place come after the
// pointers, since a page set in place may share a rational with a page that grows, whose old
// directory must read as it did until its pointer is switched.
write_result write_growing(const open_file& f, const std::vector<patch>& patches, const growth& grown) {
    if (!write_at(f, grown.at, grown.bytes.data(), grown.bytes.size()) || !flush_to_disk(f))
        return cut_off_growth(f, grown);
    for (const patch& p : grown.commits)
        if (!write_at(f, p.offset, p.bytes.data(), p.bytes.size())) return failed_write();
    for (const patch& p : joined_writes(patches))
        if (!write_at(f, p.offset, p.bytes.data(), p.bytes.size())) return failed_write();
    if (!flush_to_disk(f)) return failed_write();
    return {write_outcome::written, 0};
}

}  // namespace

write_result write_patches(const open_file& f, const std::vector<patch>& patches, const growth& grown) {
    if (patches.empty() && grown.bytes.empty()) return {write_outcome::written, 0};
    // The decision was made on what was read; if the file was truncated or rewritten since,
    // the writes would land in other content, or grow the file. The copies go where the file
    // ended when it was read, and their pointers lie inside it.
    const uint64_t end = std::max(end_of_patches(patches), end_of_patches(grown.commits));
    switch (recheck(f, end)) {
    case recheck_outcome::unchanged:
        break;
    case recheck_outcome::changed:
        return {write_outcome::changed, 0};
    case recheck_outcome::failed:
        return {write_outcome::cannot_read, errno};
    }
    // A write that fails part-way would tear a field; failing here leaves every byte.
    const write_result foreseen = foresee_writes(patches, grown);
    if (foreseen.outcome != write_outcome::written) return foreseen;
    if (!reserve_patches(f, patches)) return failed_write();
    if (!grown.bytes.empty()) {
        // A pointer in a hole of a sparse file would fail part-way on a full disk, after
        // the pointers before it were switched.
        if (!reserve_patches(f, grown.commits)) return failed_write();
        if (!reserve_after_end(f, grown.at, grown.bytes.size())) return failed_write();
        return write_growing(f, patches, grown);
    }
    for (const patch& p : joined_writes(patches))
        if (!write_at(f, p.offset, p.bytes.data(), p.bytes.size())) return failed_write();
    return {write_outcome::written, 0};
}

write_result foresee_writes(const std::vector<patch>& patches, const growth& grown) {
    if (!patches.empty() && !within_file_size_limit(end_of_patches(patches))) return failed_write();
    if (!grown.bytes.empty() && !within_file_size_limit(grown.at + grown.bytes.size())) return failed_write();
    return {write_outcome::written, 0};
}
