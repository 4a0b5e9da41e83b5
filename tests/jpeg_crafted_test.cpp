// jpeg_crafted_test.cpp - what -a does with JPEGs built to strain its walk and its readers:
// a block of many pieces, segments at the edges of the file, many tiny segments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/jpeg_rewrite.h"
#include "jpeg_builder.h"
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
    return decide_jpeg_rewrite({read_memory, const_cast<bytes*>(&file), file.size()}, resolution);
}

// Photoshop's block as consecutive APP13 segments of piece bytes each.
std::vector<bytes> pieces_of(const bytes& block, size_t piece) {
    std::vector<bytes> segments;
    for (size_t at = 0; at < block.size(); at += piece)
        segments.push_back(jpeg_segment_of(
            app13, photoshop_data(bytes(block.begin() + long(at), block.begin() + long(std::min(at + piece, block.size()))))));
    return segments;
}

bytes repeated(const bytes& one, size_t times) {
    bytes all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Every ResolutionInfo of a block is set, each in every piece it lies over, however the
// pieces cut it: a byte apiece, or a length that cuts each record at another place.
TEST(jpeg_crafted_test, a_block_of_many_records_over_many_pieces) {
    for (size_t piece : {1, 5, 27}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        const bytes before = make_jpeg(pieces_of(repeated(resolution_info(72, 72), 40), piece));
        const bytes after = make_jpeg(pieces_of(repeated(resolution_info(n, n), 40), piece));
        const rewrite_plan plan = plan_of(before);
        ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
        EXPECT_EQ(apply_patches(before, plan.patches), after);
        EXPECT_EQ(every_copy_breach(before, plan, n), "");
    }
}

}  // namespace
