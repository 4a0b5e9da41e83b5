// write_patches.cpp - re-checks the file, reserves the room for the writes, then makes them.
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

}  // namespace

write_result write_patches(const open_file& f, const std::vector<patch>& patches) {
    if (patches.empty()) return {write_outcome::written, 0};
    // The decision was made on what was read; if the file was truncated or rewritten since,
    // the writes would land in other content, or grow the file.
    const uint64_t end = end_of_patches(patches);
    switch (recheck(f, end)) {
    case recheck_outcome::unchanged:
        break;
    case recheck_outcome::changed:
        return {write_outcome::changed, 0};
    case recheck_outcome::failed:
        return {write_outcome::cannot_read, errno};
    }
    // A write that fails part-way would tear a field; failing here leaves every byte.
    const write_result foreseen = foresee_writes(patches);
    if (foreseen.outcome != write_outcome::written) return foreseen;
    if (!reserve_patches(f, patches)) return {write_outcome::cannot_write, errno};
    for (const patch& p : joined_writes(patches))
        if (!write_at(f, p.offset, p.bytes.data(), p.bytes.size())) return {write_outcome::cannot_write, errno};
    return {write_outcome::written, 0};
}

write_result foresee_writes(const std::vector<patch>& patches) {
    if (!patches.empty() && !within_file_size_limit(end_of_patches(patches)))
        return {write_outcome::cannot_write, errno};
    return {write_outcome::written, 0};
}
