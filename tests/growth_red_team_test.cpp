// growth_red_team_test.cpp - files built to make -g go wrong: what reached past the end of the
// file before the copies are appended there (next offsets, directories, strips and their
// arrays), pointers to switch inside a strip array, entries that a reader takes though they
// count as absent, the edges of 4 GiB and of the entry count, the cost of SubIFDs arrays that
// many pages name, and lists. Each checked on whole files, in every form it applies to.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "rewrite_properties.h"
#include "run_program.h"
#include "tiff/resolution_walk.h"

namespace {

constexpr uint16_t tag_x = 282;
constexpr uint16_t tag_y = 283;
constexpr uint16_t tag_unit = 296;
constexpr int32_t n = 300;

// A page without resolution entries: a width and one strip of 8 bytes at strip.
std::vector<page_entry> bare_entries(size_t strip = 240) {
    return {{256, t_short, 1, 16}, {273, 4, 1, strip}, {279, 4, 1, 8}};
}

// A page that holds all three, its rationals at x and x + 8 in a classic file.
std::vector<page_entry> complete_entries(const tiff_form& f, size_t x, size_t strip = 240) {
    std::vector<page_entry> e = bare_entries(strip);
    if (f.big_tiff) {
        e.push_back({tag_x, t_rational, 1, 0, rational_bytes(f, n)});
        e.push_back({tag_y, t_rational, 1, 0, rational_bytes(f, n)});
    } else {
        e.push_back({tag_x, t_rational, 1, x});
        e.push_back({tag_y, t_rational, 1, x + 8});
    }
    e.push_back({tag_unit, t_short, 1, 2});
    return e;
}

// The copy -g appends for entries whose resolution entries are already in place and
// canonical in the list, at copy_at of after: count, entries, next offset, then in a classic
// file the rationals of X and Y, which the entries must name.
void put_copy(bytes& after, const tiff_form& f, size_t copy_at, const std::vector<page_entry>& entries,
              uint64_t next) {
    const size_t copy_size = f.big_tiff ? 8 + 20 * entries.size() + 8 : 2 + 12 * entries.size() + 4 + 16;
    bytes copy = make_pages(f, {{copy_at, entries, next}}, copy_at + copy_size);
    if (!f.big_tiff) {
        put_bytes(copy, copy.size() - 16, rational_bytes(f, n));
        put_bytes(copy, copy.size() - 8, rational_bytes(f, n));
    }
    after.resize(copy_at, 0);
    after.insert(after.end(), copy.begin() + long(copy_at), copy.end());
}

// The three entries of a copy, canonical: in a classic file X and Y name the rationals after
// a copy of count entries at copy_at.
page_entry copy_x(const tiff_form& f, size_t copy_at, size_t count) {
    const size_t rationals = copy_at + 2 + 12 * count + 4;
    return f.big_tiff ? page_entry{tag_x, t_rational, 1, 0, rational_bytes(f, n)}
                      : page_entry{tag_x, t_rational, 1, rationals};
}
page_entry copy_y(const tiff_form& f, size_t copy_at, size_t count) {
    const size_t rationals = copy_at + 2 + 12 * count + 4;
    return f.big_tiff ? page_entry{tag_y, t_rational, 1, 0, rational_bytes(f, n)}
                      : page_entry{tag_y, t_rational, 1, rationals + 8};
}
page_entry copy_unit() {
    return {tag_unit, t_short, 1, 2};
}

// The commit: the header's first-directory offset names the copy.
void point_header_at(bytes& after, const tiff_form& f, size_t copy_at) {
    if (f.big_tiff)
        put_n64(after, 8, copy_at, f);
    else
        put_n32(after, 4, uint32_t(copy_at), f);
}

struct red_case {
    const char* name;
    bool every_copy;  // -a -g, else -g
    // Builds the file and, into after, what it must become; an empty after means refused.
    std::function<bytes(const tiff_form&, bytes& after)> build;
    std::string problem;  // a part of the problem text, when refused
};

// The file is 256 bytes: a next offset there or just past it names where the copies go.
constexpr size_t size = 256;

std::vector<red_case> end_of_file_cases() {
    // One page without entries whose next offset is next, of a file of file_size bytes.
    auto bare = [](const tiff_form& f, uint64_t next, size_t file_size = size) {
        return make_pages(f, {{16, bare_entries(), next}}, file_size);
    };
    // What a bare page of 256 bytes becomes: its copy at 256 with next as its next offset.
    auto grown = [](const tiff_form& f, const bytes& b, uint64_t next) {
        bytes after = b;
        std::vector<page_entry> e = bare_entries();
        const size_t count = e.size() + 3;
        e.push_back(copy_x(f, size, count));
        e.push_back(copy_y(f, size, count));
        e.push_back(copy_unit());
        put_copy(after, f, size, e, next);
        point_header_at(after, f, size);
        return after;
    };
    return {
        {"a next offset at the end of the file, where the copy goes, would name the copy itself", false,
         [=](const tiff_form& f, bytes&) { return bare(f, size); }, "points past the end of the file"},
        {"the same under -a", true, [=](const tiff_form& f, bytes&) { return bare(f, size); },
         "points past the end of the file"},
        {"a next offset whose count the end of the file cuts, read from the pad and the copy after", true,
         [=](const tiff_form& f, bytes&) { return bare(f, size, size + 1); }, "points past the end of the file"},
        {"a next offset inside the copy", false, [=](const tiff_form& f, bytes&) { return bare(f, size + 10); },
         "points past the end of the file"},
        {"-a: the last page needs nothing, its next offset at the end of the file", true,
         [](const tiff_form& f, bytes&) {
             return make_pages(f, {{16, bare_entries()}, {100, complete_entries(f, 200), size}}, size);
         },
         "points past the end of the file"},
        {"-a: the last page needs nothing and runs past the end of the file", true,
         [](const tiff_form& f, bytes&) {
             // It declares 16 entries; the file holds its first 7 (BigTIFF) or 12.
             std::vector<page_entry> last = complete_entries(f, 64, 92);
             for (int i = 0; i < 10; ++i) last.push_back({65000, 7, 1, 0});
             return make_pages(f, {{16, bare_entries(92)}, {100, last}}, 250);
         },
         "runs past the end of the file"},
        // Without -a the first page alone grows, but a later page's next offset is read all
        // the same: the chain goes on past the copy.
        {"without -a: the second page's next offset at the end of the file", false,
         [](const tiff_form& f, bytes&) {
             return make_pages(f, {{16, bare_entries()}, {100, complete_entries(f, 200), size}}, size);
         },
         "points past the end of the file"},
        {"without -a: the second page runs past the end of the file", false,
         [](const tiff_form& f, bytes&) {
             std::vector<page_entry> last = complete_entries(f, 64, 92);
             for (int i = 0; i < 10; ++i) last.push_back({65000, 7, 1, 0});
             return make_pages(f, {{16, bare_entries(92)}, {100, last}}, 250);
         },
         "runs past the end of the file"},
        {"without -a: the second page's next offset names the first directory, which would be read "
         "again after the copy as a page of its own",
         false,
         [](const tiff_form& f, bytes&) {
             return make_pages(f, {{16, bare_entries()}, {100, complete_entries(f, 200), 16}}, size);
         },
         "named by the next directory offset of page 2"},
        {"without -a: a chain of three pages that ends in 0 grows its first", false,
         [](const tiff_form& f, bytes& after) {
             const bytes b =
                 make_pages(f, {{16, bare_entries()}, {100, bare_entries()}, {180, {{256, t_short, 1, 16}}}}, size);
             after = b;
             std::vector<page_entry> e = bare_entries();
             const size_t count = e.size() + 3;
             e.push_back(copy_x(f, size, count));
             e.push_back(copy_y(f, size, count));
             e.push_back(copy_unit());
             put_copy(after, f, size, e, 100);
             point_header_at(after, f, size);
             return b;
         },
         ""},
        {"a next offset of 0 stays 0", false,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = bare(f, 0);
             after = grown(f, b, 0);
             return b;
         },
         ""},
        {"a next offset past the copy stays where it was, naming nothing as before", true,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = bare(f, 100000);
             after = grown(f, b, 100000);
             return b;
         },
         ""},
    };
}

// Readers differ in which of two entries of one tag they take (libtiff was seen to take the
// first, and reads the header's bytes as the rational of one at offset 0): under -a one that
// counts as absent is lacking too.
std::vector<red_case> absent_entry_cases() {
    // Two X, the one at offset 0 (which counts as absent) first or last, the other at 200; Y at
    // 208 and a unit.
    auto file = [](const tiff_form& f, bool absent_first) {
        std::vector<page_entry> e = bare_entries();
        const page_entry absent{tag_x, t_rational, 1, 0};
        const page_entry present{tag_x, t_rational, 1, 200};
        e.push_back(absent_first ? absent : present);
        e.push_back(absent_first ? present : absent);
        e.push_back({tag_y, t_rational, 1, 208});
        e.push_back({tag_unit, t_short, 1, 3});
        return make_pages(f, {{16, e}}, size);
    };
    // Every resolution entry of the page canonical in its copy at 256.
    auto grown = [](const tiff_form& f, const bytes& b) {
        bytes after = b;
        std::vector<page_entry> e = bare_entries();
        const size_t count = e.size() + 4;
        e.push_back(copy_x(f, size, count));
        e.push_back(copy_x(f, size, count));
        e.push_back(copy_y(f, size, count));
        e.push_back(copy_unit());
        put_copy(after, f, size, e, 0);
        point_header_at(after, f, size);
        return after;
    };
    // Set in place as without -g: the X that counts is the last, then Y and the unit.
    auto in_place = [](const tiff_form& f, const bytes& b) {
        bytes after = b;
        put_bytes(after, 200, rational_bytes(f, n));
        put_bytes(after, 208, rational_bytes(f, n));
        put_bytes(after, field_at(f, 16, 6), inch_field_bytes(f, t_short));
        return after;
    };
    return {
        {"-a: the first X counts as absent: the page grows, both X canonical", true,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = file(f, true);
             after = grown(f, b);
             return b;
         },
         ""},
        {"-a: the last X counts as absent", true,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = file(f, false);
             after = grown(f, b);
             return b;
         },
         ""},
        {"without -a the last X is the one taken: present, the page is set in place", false,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = file(f, true);
             after = in_place(f, b);
             return b;
         },
         ""},
        {"without -a the last X counts as absent: the page grows", false,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = file(f, false);
             after = grown(f, b);
             return b;
         },
         ""},
    };
}

// Under -a the walk knows where every page's strips lie: -g must not append its copies where
// a strip or a strip array ran past the old end (a file cut short), nor switch a pointer that
// a strip array holds.
std::vector<red_case> image_data_cases() {
    // A bare page of 256 bytes and what it becomes: its copy at 256.
    auto grown = [](const tiff_form& f, const bytes& b, const std::vector<page_entry>& old) {
        bytes after = b;
        std::vector<page_entry> e = old;
        const size_t count = e.size() + 3;
        e.push_back(copy_x(f, size, count));
        e.push_back(copy_y(f, size, count));
        e.push_back(copy_unit());
        put_copy(after, f, size, e, 0);
        point_header_at(after, f, size);
        return after;
    };
    // The next offset's field of a directory of count entries at dir.
    auto next_field = [](const tiff_form& f, size_t dir, size_t count) {
        return f.big_tiff ? dir + 8 + 20 * count : dir + 2 + 12 * count;
    };
    return {
        {"a strip that runs past the end of the file", true,
         [](const tiff_form& f, bytes&) {
             return make_pages(f, {{16, {{256, t_short, 1, 16}, {273, 4, 1, 240}, {279, 4, 1, 1000}}}}, size);
         },
         "image data"},
        {"a strip that begins at the end of the file", true,
         [](const tiff_form& f, bytes&) { return make_pages(f, {{16, bare_entries(size)}}, size); }, "image data"},
        {"a strip well past where the copy ends is left as it was", true,
         [=](const tiff_form& f, bytes& after) {
             const bytes b = make_pages(f, {{16, bare_entries(100000)}}, size);
             after = grown(f, b, bare_entries(100000));
             return b;
         },
         ""},
        {"a strip array that runs past the end of the file", true,
         [](const tiff_form& f, bytes&) {
             return make_pages(f, {{16, {{256, t_short, 1, 16}, {273, 4, 1, 200}, {279, 4, 4, size - 8}}}}, size);
         },
         "image data"},
        {"a strip array that begins at the end of the file", true,
         [](const tiff_form& f, bytes&) {
             return make_pages(f, {{16, {{256, t_short, 1, 16}, {273, 4, 1, 200}, {279, 4, 4, size}}}}, size);
         },
         "image data"},
        {"a strip array well past where the copy ends is left as it was", true,
         [=](const tiff_form& f, bytes& after) {
             const std::vector<page_entry> old = {{256, t_short, 1, 16}, {273, 4, 1, 200}, {279, 4, 4, 100000}};
             const bytes b = make_pages(f, {{16, old}}, size);
             after = grown(f, b, old);
             return b;
         },
         ""},
        {"the header's first offset lies inside a strip array", true,
         [](const tiff_form& f, bytes&) {
             // Byte counts where the header's offset lies, too many for their field: switching
             // the offset changes a count.
             const size_t pointer = f.big_tiff ? 8 : 4;
             const uint64_t strips = f.big_tiff ? 3 : 2;
             return make_pages(f, {{16, {{256, t_short, 1, 16}, {273, 4, strips, 200}, {279, 4, strips, pointer}}}},
                               size);
         },
         "inside the image data"},
        {"the first page's next offset lies inside a strip array, and the second page grows", true,
         [=](const tiff_form& f, bytes&) {
             // The strip lies far past the end; its byte count is the next offset.
             std::vector<page_entry> first = complete_entries(f, 100);
             first[1] = {273, 4, 1, 100000};
             first[2] = {279, 4, f.big_tiff ? 3u : 2u, next_field(f, 16, first.size())};
             return make_pages(f, {{16, first}, {170, bare_entries(100000)}}, size);
         },
         "inside the image data"},
    };
}

// Without -a only little-endian files are set; a BigTIFF entry is never absent.
bool applies(const red_case& c, const tiff_form& f) {
    return c.every_copy || !f.big_endian;
}

void expect_cases(const std::vector<red_case>& cases, bool classic_only) {
    for (const red_case& c : cases) {
        for (const tiff_form& f : all_forms) {
            if (!applies(c, f) || (classic_only && f.big_tiff)) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            bytes after;
            const bytes before = c.build(f, after);
            const rewrite_plan plan = plan_grown_in_memory(before, n, c.every_copy);
            if (after.empty()) {
                EXPECT_EQ(plan.result, rewrite_result::damaged);
                EXPECT_NE(plan.problem.find(c.problem), std::string::npos) << plan.problem;
                EXPECT_TRUE(plan.patches.empty());
                EXPECT_TRUE(plan.grown.bytes.empty());
                EXPECT_TRUE(plan.grown.commits.empty());
                continue;
            }
            EXPECT_EQ(plan.result, rewrite_result::ok) << plan.problem;
            EXPECT_EQ(apply_plan(before, plan), after);
            EXPECT_EQ(growth_breach(before, plan, n, c.every_copy), "");
        }
    }
}

TEST(growth_red_team_test, nothing_past_the_end_of_the_file_comes_to_name_the_copies) {
    expect_cases(end_of_file_cases(), false);
}

TEST(growth_red_team_test, an_entry_that_a_reader_may_take_as_absent_makes_the_page_grow) {
    expect_cases(absent_entry_cases(), true);
}

TEST(growth_red_team_test, the_copies_and_their_pointers_stay_clear_of_the_image_data) {
    expect_cases(image_data_cases(), false);
}

// A file of size bytes held as its first bytes, the rest read as zeros: a classic file at the
// edge of 4 GiB without 4 GiB of memory.
struct sparse_file {
    bytes head;
    uint64_t size;
};

int read_sparse(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const sparse_file& f = *static_cast<const sparse_file*>(context);
    got = offset >= f.size ? 0 : size_t(std::min<uint64_t>(n, f.size - offset));
    for (size_t i = 0; i < got; ++i) buf[i] = offset + i < f.head.size() ? f.head[size_t(offset + i)] : 0;
    return 0;
}

// The copy of a bare page is 2 + 6 * 12 + 4 bytes and two rationals: 94 bytes, which must end
// at 2^32 at the most, the first offset a classic file cannot name. BigTIFF has no such edge.
TEST(growth_red_team_test, a_classic_file_grows_to_4_gib_and_not_a_byte_past) {
    struct edge_case {
        const char* name;
        bool big;
        uint64_t size;
        bool grows;
    };
    const uint64_t limit = uint64_t{1} << 32;
    const edge_case cases[] = {
        {"the copy ends at 4 GiB", false, limit - 94, true},
        {"an odd size: the byte that makes the copy's offset even takes it 1 past", false, limit - 93, false},
        {"the copy would end 2 bytes past", false, limit - 92, false},
        {"a classic file past 4 GiB already", false, limit + 100, false},
        {"BigTIFF past 4 GiB", true, limit + 100, true},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        const tiff_form& f = all_forms[c.big ? 2 : 0];
        sparse_file file{make_pages(f, {{16, bare_entries()}}, 256), c.size};
        const byte_source source{read_sparse, &file, file.size};
        walk_scope scope = every_copy_scope;
        scope.grow = true;
        const rewrite_plan plan = decide_rewrite(source, scope, per_inch(n));
        if (!c.grows) {
            EXPECT_EQ(plan.result, rewrite_result::damaged);
            EXPECT_NE(plan.problem.find("4 GiB"), std::string::npos) << plan.problem;
            EXPECT_TRUE(plan.grown.bytes.empty());
            continue;
        }
        ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
        EXPECT_EQ(plan.grown.at, c.size);
        EXPECT_EQ(plan.grown.bytes.size(), c.big ? 8 + 6 * 20 + 8 : 94);
        ASSERT_EQ(plan.grown.commits.size(), 1u);
        // The header names the copy, at the old end.
        EXPECT_EQ(plan.grown.commits[0].offset, c.big ? 8u : 4u);
        bytes pointer;
        if (c.big)
            put_n64(pointer, 0, c.size, f);
        else
            put_n32(pointer, 0, uint32_t(c.size), f);
        EXPECT_EQ(plan.grown.commits[0].bytes, pointer);
    }
}

// A classic directory holds at most 65,535 entries; the walk takes a BigTIFF one of at most
// 65,536. A copy that would hold more is refused; one that holds the most is set for good.
TEST(growth_red_team_test, the_entries_added_fit_the_count_to_the_last_entry) {
    struct count_case {
        bool big;
        size_t entries;  // besides the width, none of the three
        bool grows;
    };
    const count_case cases[] = {
        {false, 65531, true}, {false, 65532, false}, {true, 65532, true}, {true, 65533, false},
    };
    for (const count_case& c : cases) {
        const tiff_form& f = all_forms[c.big ? 2 : 0];
        SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(c.entries + 1) + " entries");
        std::vector<page_entry> entries = {{256, t_short, 1, 16}};
        entries.insert(entries.end(), c.entries, page_entry{65000, 7, 1, 0});
        const size_t dir_size = c.big ? 8 + 20 * entries.size() + 8 : 2 + 12 * entries.size() + 4;
        const bytes before = make_pages(f, {{16, entries}}, 16 + dir_size + 8);
        const rewrite_plan plan = plan_grown_in_memory(before, n, true);
        if (!c.grows) {
            EXPECT_EQ(plan.result, rewrite_result::damaged);
            EXPECT_NE(plan.problem.find("missing resolution entries it would pass"), std::string::npos) << plan.problem;
            continue;
        }
        EXPECT_EQ(plan.result, rewrite_result::ok) << plan.problem;
        EXPECT_EQ(growth_breach(before, plan, n, true), "");
    }
}

// A file held in memory that counts the bytes read from it.
struct counted_file {
    const bytes& content;
    uint64_t read = 0;
};

int read_counted(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    counted_file& f = *static_cast<counted_file*>(context);
    got = offset >= f.content.size() ? 0 : size_t(std::min<uint64_t>(n, f.content.size() - offset));
    std::copy(f.content.begin() + long(offset), f.content.begin() + long(offset + got), buf);
    f.read += got;
    return 0;
}

// pages pages without resolution entries, after an array of values LONGs at 8 that the
// SubIFDs entry of each page names from offset 8 + step * page: every page the same array
// with a step of 0, else each one LONG on from the last.
bytes pages_naming_one_array(size_t pages, size_t values, size_t step) {
    const tiff_form& f = all_forms[0];
    const size_t first = 8 + 4 * values + 4 * pages;
    std::vector<page_spec> specs;
    for (size_t p = 0; p < pages; ++p)
        specs.push_back({first + 30 * p, {{256, t_short, 1, 16}, {330, 4, values, 8 + step * 4 * p}}});
    bytes b = make_pages(f, specs, first + 30 * pages);
    for (size_t i = 0; i < values + pages; ++i) put_n32(b, 8 + 4 * i, 1, f);
    return b;
}

// The SubIFDs arrays that -a -g reads, to see whether they name a page that grows, cost no
// more than the file: one that many pages share is read once, and arrays that overlap, each
// a value on from the last, are refused as adding up to more than the file holds, as the
// strip arrays and the embedded values of the pages are.
TEST(growth_red_team_test, the_sub_directory_arrays_of_many_pages_cost_no_more_than_the_file) {
    const bytes shared = pages_naming_one_array(300, 20000, 0);
    counted_file counted{shared};
    walk_scope scope = every_copy_scope;
    scope.grow = true;
    const rewrite_plan plan = decide_rewrite({read_counted, &counted, shared.size()}, scope, per_inch(n));
    EXPECT_EQ(plan.result, rewrite_result::ok) << plan.problem;
    EXPECT_EQ(growth_breach(shared, plan, n, true), "");
    EXPECT_LT(counted.read, 2 * shared.size());

    const bytes overlapping = pages_naming_one_array(300, 20000, 1);
    const rewrite_plan refused = plan_grown_in_memory(overlapping, n, true);
    EXPECT_EQ(refused.result, rewrite_result::damaged);
    EXPECT_NE(refused.problem.find("add up to more than the file holds"), std::string::npos) << refused.problem;
}

// Through the program: the refusal is told, the status 1, and the file keeps every byte and
// its length.
TEST(growth_red_team_test, the_program_refuses_a_next_offset_at_the_end_untouched) {
    const scratch_dir dir;
    const std::string path = dir.file("next_at_end.tif");
    const bytes before = make_pages(all_forms[0], {{16, bare_entries(), size}}, size);
    write_file(path, before);
    const run_result r = run_tamrik({"-g", "-f", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("points past the end of the file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("file left unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(path), before);
}

// A list under -g, one file at a time and on threads: each file as its plan says, the
// refusal told, the summary counting it.
TEST(growth_red_team_test, a_list_grows_each_file_as_its_plan_says) {
    const tiff_form& f = all_forms[0];
    const std::vector<std::pair<std::string, bytes>> files = {
        {"bare.tif", make_pages(f, {{16, bare_entries()}}, size)},
        {"next_at_end.tif", make_pages(f, {{16, bare_entries(), size}}, size)},
        {"complete.tif", make_pages(f, {{16, complete_entries(f, 200)}}, size)},
        {"lacks_y.tif", make_pages(f, {{16, {{256, t_short, 1, 16}, {tag_x, t_rational, 1, 200}}}}, size + 1)},
    };
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, std::vector<std::string>{"-j", "3"}}) {
        SCOPED_TRACE(jobs.empty() ? "one at a time" : "-j 3");
        const scratch_dir dir;
        std::string list;
        for (const auto& [name, content] : files) {
            write_file(dir.file(name), content);
            list += dir.file(name) + "\n";
        }
        write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
        std::vector<std::string> args = {"-g", "-l", dir.file("list.txt")};
        args.insert(args.begin(), jobs.begin(), jobs.end());
        const run_result r = run_tamrik(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("next_at_end.tif: the next directory offset 256 of the first directory points past"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("tamrik: 3 set, 1 not set"), std::string::npos) << r.err;
        for (const auto& [name, content] : files)
            EXPECT_EQ(read_file(dir.file(name)), apply_plan(content, plan_grown_in_memory(content, n, false))) << name;
        EXPECT_GT(read_file(dir.file("bare.tif")).size(), size);
        EXPECT_GT(read_file(dir.file("lacks_y.tif")).size(), size + 1);
    }
}

}  // namespace
