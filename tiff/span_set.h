// span_set.h - a set of byte ranges of the file, kept disjoint: the directories walked, the
// image data, the fields a page set.
#pragma once

#include <cstdint>
#include <map>

struct span_set {
    std::map<uint64_t, uint64_t> spans;  // begin -> end; ranges that touch are one
};

// Adds [begin, end); an empty range adds nothing.
void add_span(span_set& s, uint64_t begin, uint64_t end);

// Whether any byte of [begin, end) is in the set.
bool overlaps(const span_set& s, uint64_t begin, uint64_t end);
