// png_crafted_test.cpp - what -a does with PNGs built to strain its walk and its readers:
// compressed packets that inflate to far more than their chunks hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "png/png_rewrite.h"
#include "png_builder.h"
#include "rewrite_properties.h"

namespace {

constexpr int32_t n = 300;

int read_memory(void* context, uint64_t offset, uint8_t* buf, size_t size, size_t& got) {
    const bytes& file = *static_cast<const bytes*>(context);
    got = offset >= file.size() ? 0 : std::min(size, size_t(file.size() - offset));
    if (got > 0) std::memcpy(buf, file.data() + offset, got);
    return 0;
}

rewrite_plan plan_of(const bytes& file, int32_t resolution = n) {
    return decide_png_rewrite({read_memory, const_cast<bytes*>(&file), file.size()}, resolution);
}

bytes phys(uint32_t x, uint32_t y, uint8_t unit) {
    return png_chunk_of("pHYs", phys_data(x, y, unit));
}

// A compressed XMP packet of no resolution that inflates to size bytes from some 33 KiB.
bytes compressed_packet(size_t size) {
    const std::string head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    return png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", head + std::string(size - head.size(), ' '), true));
}

// What the packets of one file inflate to is bounded in all, not packet by packet: else a
// file of a few megabytes of such chunks, each under the limit, costs gigabytes of inflating,
// and the walk that goes on after a refusal for the report inflates every one of them too.
TEST(png_crafted_test, compressed_packets_inflate_to_the_limit_in_all) {
    const bytes packet = compressed_packet(size_t(33) << 20);
    const bytes one = make_png({phys(2835, 2835, 1), packet});
    const rewrite_plan first = plan_of(one);
    ASSERT_EQ(first.result, rewrite_result::ok) << first.problem;
    EXPECT_EQ(apply_patches(one, first.patches), make_png({phys(11811, 11811, 1), packet}));

    const bytes two = make_png({phys(2835, 2835, 1), packet, packet});
    const rewrite_plan plan = plan_of(two);
    EXPECT_EQ(plan.result, rewrite_result::damaged);
    EXPECT_TRUE(plan.patches.empty());
    const std::string second = "its iTXt chunk at offset " + std::to_string(33 + 21 + packet.size()) + ": ";
    EXPECT_EQ(plan.problem, second + "its compressed XMP packet inflates to more than tamrik reads") << plan.problem;
}

}  // namespace
