// large_directory_test.cpp - directories larger than one read of them: every entry is taken
// once and in its order, wherever a read of the directory ends, and the next offset is read
// after the last entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rewrite_properties.h"
#include "tiff_builder.h"

namespace {

// A directory of count entries: XResolution, YResolution, then ResolutionUnit (centimetre)
// in every entry but the last, which is XResolution again. Every entry between the first and
// the last is one the rewrite writes, and the last XResolution decides without -a, so that
// an entry lost, doubled or out of order where a read ends shows in the bytes written.
// With a second page, the first directory's next offset names it, and it holds its own
// XResolution and YResolution.
struct large_case {
    const char* name;
    bool big;
    size_t count;
    bool every_copy;
    bool second_page;
    size_t cut_at_entry;  // the file ends inside this entry; 0 for a whole directory
};

const bytes r72 = {72, 0, 0, 0, 1, 0, 0, 0};
const bytes r300 = {0x2C, 0x01, 0, 0, 1, 0, 0, 0};

struct built {
    bytes before;
    bytes after;  // as the rewrite must leave it
};

// Classic: the rationals right after the header (the first X, Y, the last X, then the
// second page's X and Y), the second page's directory, then the large one, so that the file
// can end inside it.
built classic_file(const large_case& c) {
    const uint32_t x1 = 8, y = 16, x2 = 24, x_page2 = 32, y_page2 = 40, page2 = 48;
    const uint32_t dir = page2 + 2 + 2 * 12 + 4;
    std::vector<entry_spec> entries = {{282, t_rational, 1, x1}, {283, t_rational, 1, y}};
    while (entries.size() < c.count - 1) entries.push_back({296, t_short, 1, 3});
    entries.push_back({282, t_rational, 1, x2});
    bytes b = {'I', 'I'};
    put16(b, 2, 42);
    put32(b, 4, dir);
    for (uint32_t at : {x1, y, x2, x_page2, y_page2}) put_bytes(b, at, r72);
    put_directory(b, page2, {{282, t_rational, 1, x_page2}, {283, t_rational, 1, y_page2}});
    put_directory(b, dir, entries, c.second_page ? page2 : 0);
    bytes after = b;
    const size_t whole = c.cut_at_entry != 0 ? c.cut_at_entry : c.count;
    for (size_t i = 2; i < std::min(whole, c.count - 1); ++i) put32(after, value_field_at(dir, i), 2);
    put_bytes(after, y, r300);
    // Without -a the last XResolution decides; a directory cut short has only the first.
    const bool last_x = whole == c.count;
    if (c.every_copy || !last_x) put_bytes(after, x1, r300);
    if (last_x) put_bytes(after, x2, r300);
    if (c.every_copy && c.second_page && last_x) {
        put_bytes(after, x_page2, r300);
        put_bytes(after, y_page2, r300);
    }
    if (c.cut_at_entry != 0) {
        const size_t end = dir + 2 + 12 * c.cut_at_entry + 5;
        b.resize(end);
        after.resize(end);
    }
    return {b, after};
}

// BigTIFF: the rationals in the entries' own fields; the second page first, the large
// directory after it.
built big_file(const large_case& c) {
    const uint64_t page2 = 16;
    const uint64_t dir = page2 + 8 + 2 * 20 + 8;
    const uint64_t r = inline_rational(72, 1);
    std::vector<big_entry_spec> entries = {{282, t_rational, 1, r}, {283, t_rational, 1, r}};
    while (entries.size() < c.count - 1) entries.push_back({296, t_short, 1, 3});
    entries.push_back({282, t_rational, 1, r});
    bytes b = {'I', 'I'};
    put16(b, 2, 43);
    put16(b, 4, 8);
    put16(b, 6, 0);
    put64(b, 8, dir);
    put_big_directory(b, page2, {{282, t_rational, 1, r}, {283, t_rational, 1, r}});
    put_big_directory(b, dir, entries, c.second_page ? page2 : 0);
    bytes after = b;
    const size_t whole = c.cut_at_entry != 0 ? c.cut_at_entry : c.count;
    for (size_t i = 2; i < std::min(whole, c.count - 1); ++i) put64(after, big_value_field_at(dir, i), 2);
    put_bytes(after, big_value_field_at(dir, 1), r300);
    const bool last_x = whole == c.count;
    if (c.every_copy || !last_x) put_bytes(after, big_value_field_at(dir, 0), r300);
    if (last_x) put_bytes(after, big_value_field_at(dir, c.count - 1), r300);
    if (c.every_copy && c.second_page && last_x) {
        put_bytes(after, big_value_field_at(page2, 0), r300);
        put_bytes(after, big_value_field_at(page2, 1), r300);
    }
    if (c.cut_at_entry != 0) {
        const size_t end = size_t(dir + 8 + 20 * c.cut_at_entry + 7);
        b.resize(end);
        after.resize(end);
    }
    return {b, after};
}

std::vector<large_case> large_cases() {
    std::vector<large_case> cases;
    // Around where the reads of a directory end today: after 64 entries in the first read,
    // then every 5,460 classic or 3,276 BigTIFF entries; and the largest of each layout.
    const size_t classic_counts[] = {3, 63, 64, 65, 66, 5523, 5524, 5525, 5526, 10984, 10985, 65535};
    const size_t big_counts[] = {3, 63, 64, 65, 66, 3339, 3340, 3341, 3342, 6616, 6617, 65536};
    for (const bool every_copy : {false, true}) {
        for (const size_t n : classic_counts) cases.push_back({"classic", false, n, every_copy, every_copy, 0});
        for (const size_t n : big_counts) cases.push_back({"BigTIFF", true, n, every_copy, every_copy, 0});
        // The file ends inside an entry far into the directory: the entries before it are set.
        cases.push_back({"classic, cut short", false, 65535, every_copy, every_copy, 20000});
        cases.push_back({"classic, cut short in the first read", false, 65535, every_copy, false, 40});
        cases.push_back({"BigTIFF, cut short", true, 65536, every_copy, every_copy, 20000});
    }
    return cases;
}

TEST(large_directory_test, every_entry_once_and_the_next_offset_after_the_last) {
    for (const large_case& c : large_cases()) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.count << " entries" << (c.every_copy ? ", -a" : "")
                                        << ", cut at entry " << c.cut_at_entry);
        const built f = c.big ? big_file(c) : classic_file(c);
        const rewrite_plan plan = c.every_copy ? plan_every_copy_in_memory(f.before, 300) : plan_in_memory(f.before, 300);
        ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
        EXPECT_TRUE(apply_patches(f.before, plan.patches) == f.after);
    }
}

}  // namespace
