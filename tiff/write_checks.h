// write_checks.h - what must hold of a walk's planned writes, taken together, before any is
// made: none lands where it would change what the walk read, or another copy's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rewrite_plan.h"
#include "span_set.h"

enum class copy_kind {
    tags,       // a page's ResolutionUnit entries and rationals
    photoshop,  // a page's tag 34377
    xmp,        // a page's tag 700
};

// Who planned a write: a page's tags, or one of its embedded values (index counts the
// entries of that tag in the page). Only writes of one part may overwrite each other, as X
// and Y of one page do, the later winning.
struct part {
    uint64_t page;
    copy_kind kind;
    size_t index;
};

bool same_part(const part& a, const part& b);

enum class placement {
    anywhere,              // a unit's field, inside its own directory
    clear_of_directories,  // a rational or a value: not on the header or any directory
};

enum class need {
    write,  // the bytes differ from the file's
    keep,   // the field holds them already: not written, but another part must not change it
};

struct planned_write {
    patch p;
    part owner;
    placement where;
    need what;
};

// A tag's value that a reader decided on: a write of another part inside it would change
// what was decided, and a second run would decide otherwise.
struct decided_value {
    uint64_t begin;
    uint64_t end;
    part owner;
};

// The same bytes at the same place from different parts, as when every page names one shared
// rational, become one write, which keeps the place of the first of them; it is written if
// any of them was.
void merge_equal_writes(std::vector<planned_write>& writes);

// Each check gives the offset of the first write that breaks its rule, or nothing.
std::optional<uint64_t> write_on_header_or_directory(const std::vector<planned_write>& writes,
                                                     uint64_t header_size, const span_set& directories);
std::optional<uint64_t> write_inside_image_data(const std::vector<planned_write>& writes,
                                                const span_set& image_data);
std::optional<uint64_t> write_inside_other_value(const std::vector<planned_write>& writes,
                                                 std::vector<decided_value> decided);
// The first byte that two parts would set to different values.
std::optional<uint64_t> writes_disagree(const std::vector<planned_write>& writes);

// The patches to make, in their order: the writes that are needed.
std::vector<patch> patches_of(std::vector<planned_write>& writes);
