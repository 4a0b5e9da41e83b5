// embedded_plan.h - what a reader of a format held inside a TIFF tag's value decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "held_values.h"

// Bytes to put at an offset counted from the start of the tag's value.
struct span_patch {
    size_t offset;
    std::vector<uint8_t> bytes;
};

struct embedded_plan {
    std::string problem;              // set when the part cannot be set exactly; then no patch
    std::vector<span_patch> patches;  // only bytes that change; none when nothing does
    bool holds_resolution;            // a resolution was found there (and is set by the patches)
    held_values current;              // what the copy holds now, for a report
};

// A part that cannot be set exactly: nothing to patch and nothing found, so that it is set
// whole or not at all; what it was read to hold is kept, for a report.
inline embedded_plan refused_part(std::string problem, held_values current) {
    return embedded_plan{std::move(problem), {}, false, std::move(current)};
}
