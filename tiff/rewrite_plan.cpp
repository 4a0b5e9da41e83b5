// rewrite_plan.cpp - the rational n/1 and when it must be written.
#include "rewrite_plan.h"

bool rational_present(const directory_layout& layout, const walked_entry& e) {
    return layout.big || e.value != 0;
}

uint64_t rational_offset(const directory_layout& layout, const walked_entry& e) {
    // A classic entry's value field has 4 bytes, too few for a rational, so it holds an offset;
    // BigTIFF's 8-byte field holds the rational itself.
    return layout.big ? e.value_at : e.value;
}

patch rational_patch(uint64_t at, int32_t resolution, byte_order order) {
    patch p{at, std::vector<uint8_t>(rational_size)};
    // 300 in little-endian order gives 2C 01 00 00 01 00 00 00.
    store_u32(p.bytes.data(), uint32_t(resolution), order);
    store_u32(p.bytes.data() + 4, 1, order);
    return p;
}

rewrite_plan read_failed_plan(int error) {
    rewrite_plan plan{rewrite_result::io_error, {}, {}, {}};
    plan.read_error = error;
    return plan;
}
