// write_checks_test.cpp - the rules a walk's writes obey together, each on its own.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tiff/write_checks.h"

namespace {

const part page1{1, copy_kind::tags, 0};
const part page2{2, copy_kind::tags, 0};
const part xmp1{1, copy_kind::xmp, 0};

planned_write at(uint64_t offset, std::vector<uint8_t> bytes, const part& owner,
                 placement where = placement::clear_of_directories, need what = need::write) {
    return {{offset, std::move(bytes)}, owner, where, what};
}

span_set spans(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges) {
    span_set s;
    for (const auto& [begin, end] : ranges) add_span(s, begin, end);
    return s;
}

TEST(write_checks_test, span_set_merges_and_finds) {
    const span_set s = spans({{10, 20}, {20, 30}, {50, 60}, {55, 70}});
    EXPECT_EQ(s.spans.size(), 2u);
    EXPECT_TRUE(overlaps(s, 29, 31));
    EXPECT_FALSE(overlaps(s, 30, 50));
    EXPECT_TRUE(overlaps(s, 0, 11));
    EXPECT_FALSE(overlaps(s, 0, 10));
    EXPECT_FALSE(overlaps(s, 69, 69));
    EXPECT_TRUE(overlaps(s, 69, 70));
}

TEST(write_checks_test, clear_of_header_and_directories) {
    const span_set directories = spans({{100, 150}});
    struct check_case {
        const char* name;
        planned_write w;
        std::optional<uint64_t> found;
    };
    const check_case cases[] = {
        {"apart", at(200, {1, 2}, page1), std::nullopt},
        {"on the header", at(6, {1, 2, 3}, page1), 6},
        {"ending inside a directory", at(96, {1, 2, 3, 4, 5}, page1), 96},
        {"right after a directory", at(150, {1}, page1), std::nullopt},
        {"a unit's field in its own directory", at(110, {2, 0}, page1, placement::anywhere), std::nullopt},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_on_header_or_directory({c.w}, 8, directories), c.found);
    }
}

TEST(write_checks_test, clear_of_image_data) {
    const span_set image = spans({{500, 600}});
    EXPECT_EQ(write_inside_image_data({at(492, {0, 0, 0, 0, 0, 0, 0, 0}, page1)}, image), std::nullopt);
    EXPECT_EQ(write_inside_image_data({at(493, {0, 0, 0, 0, 0, 0, 0, 0}, page1)}, image), 493u);
    // A unit's field counts too: no byte tamrik writes may change a pixel.
    EXPECT_EQ(write_inside_image_data({at(599, {2}, page1, placement::anywhere)}, image), 599u);
}

TEST(write_checks_test, clear_of_another_part_s_value) {
    const std::vector<decided_value> packet = {{700, 800, xmp1}};
    EXPECT_EQ(write_inside_other_value({at(750, {1}, xmp1)}, packet), std::nullopt);
    EXPECT_EQ(write_inside_other_value({at(796, {1, 2, 3, 4, 5, 6, 7, 8}, page2)}, packet), 796u);
    EXPECT_EQ(write_inside_other_value({at(800, {1}, page2)}, packet), std::nullopt);
    // A long value far before does not hide a short one right at the write.
    const std::vector<decided_value> two = {{10, 1000, xmp1}, {900, 910, {2, copy_kind::xmp, 0}}};
    EXPECT_EQ(write_inside_other_value({at(905, {1}, xmp1)}, two), 905u);
}

TEST(write_checks_test, overlapping_parts_must_agree) {
    // One page's X and Y may overlap, the later winning; two pages may only write equal bytes.
    EXPECT_EQ(writes_disagree({at(600, {1, 2, 3, 4}, page1), at(602, {9, 9}, page1)}), std::nullopt);
    EXPECT_EQ(writes_disagree({at(600, {1, 2, 3, 4}, page1), at(602, {3, 4, 5}, page2)}), std::nullopt);
    EXPECT_EQ(writes_disagree({at(600, {1, 2, 3, 4}, page1), at(602, {3, 9}, page2)}), 603u);
}

TEST(write_checks_test, equal_writes_of_two_parts_are_one) {
    std::vector<planned_write> writes = {at(600, {1, 1}, page1, placement::clear_of_directories, need::keep),
                                         at(600, {1, 1}, page2), at(600, {1, 1}, page1), at(608, {1, 1}, page2)};
    merge_equal_writes(writes);
    // page 2's equal write folds into the first, which is then written; page 1's own second
    // write stays, as one part's writes are made as planned.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].what, need::write);
    EXPECT_EQ(writes[1].p.offset, 600u);
    EXPECT_EQ(writes[2].p.offset, 608u);
    EXPECT_EQ(patches_of(writes).size(), 3u);
}

}  // namespace
