// png_crafted_test.cpp - what -a does with PNGs built to strain its walk and its readers:
// chunks of the largest length PNG allows, compressed packets that inflate to far more than
// their chunks hold.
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
    return decide_png_rewrite({read_memory, const_cast<bytes*>(&file), file.size()}, per_inch(resolution));
}

// A file of size bytes that holds head at its start and tail at its end, zeros between, and
// counts the bytes read from it.
struct sparse_file {
    bytes head;
    bytes tail;
    uint64_t size;
    uint64_t bytes_read;
};

int read_sparse(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    sparse_file& f = *static_cast<sparse_file*>(context);
    got = offset >= f.size ? 0 : size_t(std::min<uint64_t>(n, f.size - offset));
    const uint64_t tail_at = f.size - f.tail.size();
    for (size_t i = 0; i < got; ++i) {
        const uint64_t at = offset + i;
        buf[i] = at < f.head.size() ? f.head[at] : at >= tail_at ? f.tail[size_t(at - tail_at)] : 0;
    }
    f.bytes_read += got;
    return 0;
}

bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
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

// A chunk of 2^31 - 1 bytes, the most PNG allows, is passed over unread between the pHYs
// before it and the image data after it, and what follows IEND is left, a pHYs among it.
TEST(png_crafted_test, a_chunk_of_the_largest_length_is_passed_over_unread) {
    const bytes after_iend = phys(1, 2, 0);
    const bytes whole = make_png({phys(2835, 2835, 1)});
    const size_t phys_end = 33 + 21;
    sparse_file f;
    f.head = bytes(whole.begin(), whole.begin() + phys_end);
    for (const bytes& b : {be32(0x7FFFFFFF), bytes{'p', 'r', 'V', 't'}}) f.head.insert(f.head.end(), b.begin(), b.end());
    f.tail = be32(0);  // the big chunk's CRC, wrong and never read
    f.tail.insert(f.tail.end(), whole.begin() + phys_end, whole.end());
    f.tail.insert(f.tail.end(), after_iend.begin(), after_iend.end());
    f.size = f.head.size() + 0x7FFFFFFFu + f.tail.size();
    f.bytes_read = 0;
    const rewrite_plan plan = decide_png_rewrite({read_sparse, &f, f.size}, per_inch(n));
    ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
    ASSERT_EQ(plan.patches.size(), 1u);
    EXPECT_EQ(plan.patches[0].offset, 33u + 8);
    const bytes set = phys(11811, 11811, 1);
    EXPECT_EQ(plan.patches[0].bytes, bytes(set.begin() + 8, set.end()));
    EXPECT_LT(f.bytes_read, 4096u);

    // One byte less in the file, and the chunk runs past its end.
    f.size -= f.tail.size();
    f.tail.clear();
    f.size += 3;
    f.tail = {0, 0, 0};
    const rewrite_plan cut = decide_png_rewrite({read_sparse, &f, f.size}, per_inch(n));
    EXPECT_EQ(cut.result, rewrite_result::damaged);
    EXPECT_EQ(cut.problem, "its prVt chunk at offset 54 runs past the end of the file");
}

}  // namespace
