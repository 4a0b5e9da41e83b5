// span_set.cpp - merges ranges as they come, so that strips laid end to end cost one entry.
#include "span_set.h"

#include <algorithm>
#include <iterator>

void add_span(span_set& s, uint64_t begin, uint64_t end) {
    if (end <= begin) return;
    // The spans are disjoint, so of those that begin at or before begin only the last can reach
    // it.
    auto it = s.spans.upper_bound(begin);
    if (it != s.spans.begin() && std::prev(it)->second >= begin) {
        --it;
        begin = it->first;
        end = std::max(end, it->second);
        it = s.spans.erase(it);
    }
    // Adding [10, 20) to [0, 10) and [20, 30) takes in both and leaves [0, 30).
    while (it != s.spans.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = s.spans.erase(it);
    }
    s.spans.emplace(begin, end);
}

bool overlaps(const span_set& s, uint64_t begin, uint64_t end) {
    if (end <= begin) return false;
    auto it = s.spans.upper_bound(begin);
    // Strict, as end is exclusive: [0, 10) does not overlap [10, 20).
    if (it != s.spans.begin() && std::prev(it)->second > begin) return true;
    return it != s.spans.end() && it->first < end;
}
