// write_checks.cpp - the rules that a walk's writes obey together.
#include "write_checks.h"

#include <algorithm>
#include <map>
#include <utility>

bool same_part(const part& a, const part& b) {
    return a.page == b.page && a.kind == b.kind && a.index == b.index;
}

namespace {

// One part's writes stay as the part planned them: only writes of two parts are merged or
// compared.
bool one_part(const std::vector<planned_write>& writes) {
    // An empty list counts as one part: all_of returns true without calling the lambda, so front()
    // is not reached.
    return std::all_of(writes.begin(), writes.end(),
                       [&](const planned_write& w) { return same_part(w.owner, writes.front().owner); });
}

}  // namespace

void merge_equal_writes(std::vector<planned_write>& writes) {
    if (one_part(writes)) return;
    // Maps offset and bytes to the index in distinct where they first went. The key holds its own
    // copy of the bytes, so moving w afterwards leaves it whole.
    std::map<std::pair<uint64_t, std::vector<uint8_t>>, size_t> seen;
    std::vector<planned_write> distinct;
    // Where another part plans the same bytes at the same place, the duplicate is dropped but its
    // need is carried over to the one kept; otherwise bytes that only the duplicate asked to write
    // would be lost.
    for (planned_write& w : writes) {
        const auto [at, fresh] = seen.emplace(std::make_pair(w.p.offset, w.p.bytes), distinct.size());
        // One part's writes stay as the part planned them: X and Y on one rational are
        // written one after the other, as they always were.
        if (fresh || same_part(distinct[at->second].owner, w.owner))
            distinct.push_back(std::move(w));
        else if (w.what == need::write)
            distinct[at->second].what = need::write;
    }
    writes = std::move(distinct);
}

std::optional<uint64_t> write_on_header_or_directory(const std::vector<planned_write>& writes,
                                                     uint64_t header_size, const span_set& directories) {
    for (const planned_write& w : writes) {
        const uint64_t end = w.p.offset + w.p.bytes.size();
        // Comparing the start is enough for the header: a write that begins at or past header_size
        // cannot reach back into it.
        if (w.where == placement::clear_of_directories &&
            (w.p.offset < header_size || overlaps(directories, w.p.offset, end)))
            return w.p.offset;
    }
    return std::nullopt;
}

std::optional<uint64_t> write_inside_image_data(const std::vector<planned_write>& writes,
                                                const span_set& image_data) {
    for (const planned_write& w : writes)
        if (overlaps(image_data, w.p.offset, w.p.offset + w.p.bytes.size())) return w.p.offset;
    return std::nullopt;
}

std::optional<uint64_t> write_inside_other_value(const std::vector<planned_write>& writes,
                                                 std::vector<decided_value> decided) {
    // The values by where they begin, with the furthest end so far, so that each write looks
    // back only as far as a value can reach it.
    std::sort(decided.begin(), decided.end(),
              [](const decided_value& a, const decided_value& b) { return a.begin < b.begin; });
    // reach[i] is the furthest end among values 0 to i. It never falls, so the look back may stop
    // at the first one that does not pass the write's start. With [0, 100), [10, 20) and [30, 40)
    // it is 100 throughout, so a write at 50 passes over the two short values and still finds the
    // long one.
    std::vector<uint64_t> reach(decided.size());
    for (size_t i = 0; i < decided.size(); ++i) reach[i] = std::max(decided[i].end, i > 0 ? reach[i - 1] : 0);
    for (const planned_write& w : writes) {
        const uint64_t end = w.p.offset + w.p.bytes.size();
        size_t i = size_t(std::partition_point(decided.begin(), decided.end(),
                                               [&](const decided_value& d) { return d.begin < end; }) -
                          decided.begin());
        for (; i > 0 && reach[i - 1] > w.p.offset; --i) {
            const decided_value& d = decided[i - 1];
            // A part may write inside its own value.
            if (same_part(d.owner, w.owner) || d.end <= w.p.offset) continue;
            return w.p.offset;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> writes_disagree(const std::vector<planned_write>& writes) {
    if (one_part(writes)) return std::nullopt;
    // Sorts indexes, as the list is const and its order is the order of writing.
    std::vector<size_t> order(writes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return writes[a].p.offset < writes[b].p.offset; });
    for (size_t i = 0; i < order.size(); ++i) {
        const planned_write& a = writes[order[i]];
        const uint64_t a_end = a.p.offset + a.p.bytes.size();
        // Sorted by offset, so the first write that begins at or past a_end ends the search for a.
        for (size_t j = i + 1; j < order.size() && writes[order[j]].p.offset < a_end; ++j) {
            const planned_write& b = writes[order[j]];
            if (same_part(a.owner, b.owner)) continue;
            const uint64_t to = std::min(a_end, b.p.offset + b.p.bytes.size());
            // Parts may overlap as long as the shared bytes agree: 8 bytes at 100 and 8 at 104 are
            // compared from 104 to 107. The result is the first differing byte, not the start of a
            // write.
            for (uint64_t k = b.p.offset; k < to; ++k)
                if (a.p.bytes[size_t(k - a.p.offset)] != b.p.bytes[size_t(k - b.p.offset)]) return k;
        }
    }
    return std::nullopt;
}

// Moves the bytes out of writes, so any check on them must come before this. The order is kept,
// which decides what remains where one part's writes overlap.
std::vector<patch> patches_of(std::vector<planned_write>& writes) {
    std::vector<patch> patches;
    patches.reserve(writes.size());
    for (planned_write& w : writes)
        if (w.what == need::write) patches.push_back(std::move(w.p));
    return patches;
}
