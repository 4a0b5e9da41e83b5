// growth_run_test.cpp - -g as a script meets it: a file that has every entry is set exactly
// as without it, a grown file is not written again, -n foresees the growth and writes
// nothing, and a list grows each file as a run on that file alone does.
#include <gtest/gtest.h>

#ifndef _WIN32
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chain_builder.h"
#include "fixtures.h"
#include "jpeg_builder.h"
#include "png_builder.h"
#include "run_program.h"
#include "scratch_tmpfs.h"

namespace {

constexpr uint16_t t_long = 4;

struct named_file {
    std::string name;
    bytes content;  // empty: no such file
};

void lay_out(const scratch_dir& dir, const std::vector<named_file>& files) {
    for (const named_file& f : files)
        if (!f.content.empty()) write_file(dir.file(f.name), f.content);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Pages whose three entries are all there, in a big-endian BigTIFF file; the second page is
// a reduced-resolution one that holds none, which -a leaves and -g does not grow.
bytes whole_chain() {
    const tiff_form& f = all_forms[3];
    const std::vector<page_spec> pages = {
        {16, {{256, t_short, 1, 8}, {282, t_rational, 1, 0, rational_bytes(f, 72)}, {283, t_rational, 1, 0, rational_bytes(f, 96)}, {296, t_short, 1, 3}}},
        {200, {{254, t_long, 1, 1}, {256, t_short, 1, 4}}},
        {400, {{282, t_rational, 1, 0, rational_bytes(f, 150)}, {283, t_rational, 1, 0, rational_bytes(f, 150)}, {296, t_long, 1, 2}}},
    };
    return make_pages(f, pages, 700);
}

// A page whose three entries are there, in a file that ends right after them: no next
// offset to copy, and none needed.
bytes whole_but_cut_short() {
    bytes b = good_file();
    put32(b, 100, 72);
    put32(b, 104, 1);
    put32(b, value_field_at(8, 0), 100);
    put32(b, value_field_at(8, 1), 100);
    b.resize(8 + 2 + 3 * 12);
    return b;
}

std::vector<named_file> files_that_need_no_growth() {
    const tiff_form& mm = all_forms[1];
    bytes mm_page = make_pages(mm, {{16, {{282, t_rational, 1, 600}, {283, t_rational, 1, 608}, {296, t_short, 1, 1}}}});
    put_bytes(mm_page, 600, rational_bytes(mm, 72));
    put_bytes(mm_page, 608, rational_bytes(mm, 72));
    const bytes exif_without_resolution = make_tiff({{256, t_short, 1, 16}, {257, t_short, 1, 16}}, 64);
    const std::string text = "not a TIFF file, nor a JPEG or PNG one\n";
    return {
        {"good.tif", good_file()},
        {"set.tif", patched(good_file(), 300)},
        {"big.tif",
         make_big_tiff({{282, t_rational, 1, inline_rational(72, 1)}, {283, t_rational, 1, inline_rational(72, 1)}, {296, t_short, 1, 3}})},
        {"mm.tif", mm_page},
        {"chain.tif", whole_chain()},
        {"cut short.tif", whole_but_cut_short()},
        // A JPEG's EXIF is never grown: JFIF is set, EXIF's directory left as it is.
        {"jfif and exif.jpg", make_jpeg({jpeg_segment_of(app0, jfif_data(1, 72, 72)), jpeg_segment_of(app1, exif_data(exif_without_resolution))})},
        {"no copy.jpg", make_jpeg({jpeg_segment_of(app1, exif_data(exif_without_resolution))})},
        {"no phys.png", make_png({})},
        {"phys.png", make_png({png_chunk_of("pHYs", phys_data(2835, 2835, 1))})},
        {"text.txt", bytes(text.begin(), text.end())},
        {"missing.tif", {}},
    };
}

// The options beside -g, each a test of its own, so that a slow run (under Wine) shares its
// time out.
struct options_case {
    const char* name;
    std::vector<std::string> options;
};

const options_case options_cases[] = {
    {"alone", {}},
    {"a", {"-a"}},
    {"n", {"-n"}},
    {"a_n", {"-a", "-n"}},
    {"d_72", {"-d", "72"}},
};

struct growth_beside_test : ::testing::TestWithParam<options_case> {};

// A file that needs no entry added is set, refused or left by -g exactly as without it: the
// same status, messages, report and bytes.
TEST_P(growth_beside_test, a_file_that_needs_no_entry_is_set_as_without_g) {
    const std::vector<std::string>& given = GetParam().options;
    for (const named_file& f : files_that_need_no_growth()) {
        SCOPED_TRACE(f.name);
        const scratch_dir plain, grown;
        lay_out(plain, {f});
        lay_out(grown, {f});
        std::vector<std::string> plain_args = given, grown_args = given;
        grown_args.push_back("-g");
        plain_args.insert(plain_args.end(), {"-f", plain.file(f.name)});
        grown_args.insert(grown_args.end(), {"-f", grown.file(f.name)});
        const run_result p = run_tamrik(plain_args);
        const run_result g = run_tamrik(grown_args);
        EXPECT_EQ(g.status, p.status);
        EXPECT_EQ(g.out, replaced(p.out, plain.path, grown.path));
        EXPECT_EQ(g.err, replaced(p.err, plain.path, grown.path));
        if (!f.content.empty()) {
            EXPECT_EQ(read_file(grown.file(f.name)), read_file(plain.file(f.name)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(options, growth_beside_test, ::testing::ValuesIn(options_cases),
                         [](const ::testing::TestParamInfo<options_case>& info) { return std::string(info.param.name); });

// A page with no resolution at all, two pages of which the second lacks every entry.
bytes without_resolution() {
    return make_tiff({{256, t_short, 1, 16}, {257, t_short, 1, 16}}, 255);
}

bytes second_page_without_resolution() {
    const tiff_form& f = all_forms[1];
    bytes b = make_pages(f, {{16, {{282, t_rational, 1, 600}, {283, t_rational, 1, 608}, {296, t_short, 1, 3}}}, {200, {{256, t_short, 1, 4}}}});
    put_bytes(b, 600, rational_bytes(f, 72));
    put_bytes(b, 608, rational_bytes(f, 72));
    return b;
}

std::filesystem::file_time_type modified(const std::string& path) {
    return std::filesystem::last_write_time(std::filesystem::u8path(path));
}

// Once grown, a file holds what -g adds: a second run finds nothing to write, keeps its
// bytes and its time, and -n says so.
TEST(growth_run_test, a_grown_file_is_not_written_again) {
    const struct {
        const char* name;
        bytes content;
        std::vector<std::string> options;
        std::string report;  // of -n after the first run, after the name
    } cases[] = {
        {"no resolution", without_resolution(), {"-g"}, "already-set\t300/1\t300/1\t2\tdpi=300"},
        {"page 2 without resolution, -a", second_page_without_resolution(), {"-a", "-g"}, "already-set\t300/1\t300/1\t2\tdpi=300\tpage=2:300/1:300/1:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, c.content);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", path});
        const run_result first = run_tamrik(args);
        ASSERT_EQ(first.status, 0) << first.err;
        const bytes grown = read_file(path);
        ASSERT_GT(grown.size(), c.content.size());
        const auto time = modified(path);
        // Past the file system's clock tick, so that a write would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const run_result again = run_tamrik(args);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(read_file(path), grown);
        EXPECT_TRUE(modified(path) == time) << "the file was written again";
        args.insert(args.begin(), "-n");
        const run_result look = run_tamrik(args);
        EXPECT_EQ(look.status, 0);
        EXPECT_EQ(look.out, as_stderr_text(path + "\t" + c.report + "\n"));
    }
}

// A page named by its own EXIF entry, which -g refuses.
bytes named_by_its_exif_entry() {
    return make_tiff({{256, t_short, 1, 16}, {34665, t_long, 1, 8}});
}

// -n -g says would-set of a file that would grow, with what its pages hold now ("-" for an
// entry missing), says and does what the real run says and does, and writes nothing.
TEST(growth_run_test, dry_run_foresees_the_growth_and_writes_nothing) {
    bytes y_missing = make_tiff({{282, t_rational, 1, 200}, {296, t_short, 1, 3}});
    put32(y_missing, 200, 72);
    put32(y_missing, 204, 1);
    const struct {
        named_file file;
        std::string report;  // after the name
        bool grows;          // in the real run
    } cases[] = {
        {{"no resolution.tif", without_resolution()}, "would-set\t-\t-\t-\tdpi=-", true},
        {{"unit only.tif", make_tiff({{256, t_short, 1, 16}, {296, t_short, 1, 3}})}, "would-set\t-\t-\t3\tdpi=-", true},
        {{"y missing.tif", y_missing}, "would-set\t72/1\t-\t3\tdpi=-", true},
        {{"x and y at 0.tif", make_tiff({{282, t_rational, 1, 0}, {283, t_rational, 1, 0}, {296, t_short, 1, 3}})},
         "would-set\t-\t-\t3\tdpi=-",
         true},
        {{"page 2.tif", second_page_without_resolution()}, "would-set\t72/1\t72/1\t3\tdpi=182.88\tpage=2:-:-:-", true},
        {{"good.tif", good_file()}, "would-set\t72/1\t72/1\t3\tdpi=182.88", false},
        {{"named by its exif entry.tif", named_by_its_exif_entry()}, "not-set\t-\t-\t-\tdpi=-", false},
    };
    for (const auto& c : cases) {
        const named_file& f = c.file;
        SCOPED_TRACE(f.name);
        const scratch_dir dry, real;
        lay_out(dry, {f});
        lay_out(real, {f});
        const run_result d = run_tamrik({"-n", "-a", "-g", "-f", dry.file(f.name)});
        const run_result r = run_tamrik({"-a", "-g", "-f", real.file(f.name)});
        EXPECT_EQ(d.out, as_stderr_text(dry.file(f.name) + "\t" + c.report + "\n"));
        EXPECT_EQ(d.status, r.status);
        EXPECT_EQ(d.err, replaced(r.err, real.path, dry.path));
        EXPECT_EQ(read_file(dry.file(f.name)), f.content);
        EXPECT_EQ(read_file(real.file(f.name)).size() > f.content.size(), c.grows);
    }
}

// Over a list, each file is grown, set or refused as a run on it alone leaves it, with the
// list's messages and summary, one file at a time or several.
TEST(growth_run_test, a_list_grows_each_file_as_a_run_on_it_alone) {
    bytes mm = without_resolution();
    mm[0] = mm[1] = 'M';
    const std::vector<named_file> files = {
        {"no resolution.tif", without_resolution()},
        {"good.tif", good_file()},
        {"page 2.tif", second_page_without_resolution()},
        {"mm.tif", mm},
        {"named by its exif entry.tif", named_by_its_exif_entry()},
        {"missing.tif", {}},
    };
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-g"}, {"-g", "-j", "3"}, {"-a", "-g"}, {"-a", "-g", "-j", "3"}}) {
        std::string shown;
        for (const std::string& o : options) shown += o + " ";
        SCOPED_TRACE(shown);
        const scratch_dir listed, alone;
        lay_out(listed, files);
        lay_out(alone, files);
        std::string list, expected_err;
        int set = 0;
        for (const named_file& f : files) {
            list += listed.file(f.name) + "\n";
            std::vector<std::string> args = options;
            args.erase(std::remove(args.begin(), args.end(), "-j"), args.end());
            args.erase(std::remove(args.begin(), args.end(), "3"), args.end());
            args.insert(args.end(), {"-f", alone.file(f.name)});
            const run_result r = run_tamrik(args);
            set += r.status == 0;
            // A run on one file says "NAME: " only in tamrik's own messages; a list says it
            // in every one.
            std::string said = replaced(replaced(r.err, "\r\n", "\n"), alone.path, listed.path);
            const std::string name = listed.file(f.name);
            if (!said.empty() && said.rfind("tamrik: ", 0) != 0) {
                said = said == "Can't open " + name + "\n" ? "Can't open\n" : said;
                said = "tamrik: " + name + ": " + said;
            }
            expected_err += said;
        }
        write_file(listed.file("list.txt"), bytes(list.begin(), list.end()));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-l", listed.file("list.txt")});
        const run_result r = run_tamrik(args);
        const int not_set = int(files.size()) - set;
        EXPECT_EQ(r.status, not_set > 0 ? 1 : 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, as_stderr_text(expected_err + "tamrik: " + std::to_string(set) + " set, " +
                                        std::to_string(not_set) + " not set\n"));
        for (const named_file& f : files)
            if (!f.content.empty()) {
                EXPECT_EQ(read_file(listed.file(f.name)), read_file(alone.file(f.name))) << f.name;
            }
        EXPECT_GT(read_file(listed.file("no resolution.tif")).size(), without_resolution().size());
    }
}

#ifndef _WIN32

// The room for the copy is checked before the first write: under a file-size limit below the
// grown end nothing is written, not even the copy; at that end the file grows.
TEST(growth_run_test, a_file_size_limit_below_the_grown_end_leaves_the_file) {
    const bytes before = without_resolution();
    const scratch_dir dir;
    const std::string path = dir.file("scan.tif");
    write_file(path, before);
    ASSERT_EQ(run_tamrik({"-g", "-f", path}).status, 0);
    const size_t grown_end = read_file(path).size();
    ASSERT_GT(grown_end, before.size());
    const struct {
        size_t limit;
        bool grows;
    } cases[] = {{before.size(), false}, {grown_end - 1, false}, {grown_end, true}};
    for (const auto& c : cases)
        for (const char* pass : {"-n", "-g"}) {
            SCOPED_TRACE(std::to_string(c.limit) + " " + pass);
            write_file(path, before);
            std::vector<std::string> args = {"-g", "-f", path};
            if (std::string(pass) == "-n") args.insert(args.begin(), "-n");
            const run_result r = run_tamrik(args, "prlimit --fsize=" + std::to_string(c.limit) + " --");
            EXPECT_EQ(r.status, c.grows ? 0 : 1);
            EXPECT_EQ(r.err, c.grows ? "" : "tamrik: " + path + ": cannot write: File too large\n");
            EXPECT_EQ(read_file(path).size(), c.grows && std::string(pass) != "-n" ? grown_end : before.size());
            if (!c.grows) {
                EXPECT_EQ(read_file(path), before);
            }
        }
}

// The room for the copy is set aside before the first write: on a full disk, a file that
// ends at a page's end needs a new page for it and is left as it was, while one whose last
// page has room for it grows. Mounting the small tmpfs needs root, as CI is.
TEST(growth_run_test, a_full_disk_leaves_a_file_that_needs_a_new_page) {
    const struct {
        const char* name;
        size_t size;
        bool grows;
    } cases[] = {{"a file that ends at a page's end", 8192, false}, {"room left in the last page", 8000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const scratch_tmpfs tmpfs(dir.path);
        ASSERT_TRUE(tmpfs.mounted) << "cannot mount a tmpfs on " << dir.path << ": " << std::strerror(errno)
                                   << " (this test needs root)";
        const std::string path = dir.file("scan.tif");
        const bytes before = make_tiff({{256, t_short, 1, 16}, {257, t_short, 1, 16}}, c.size);
        write_file(path, before);
        ASSERT_TRUE(tmpfs.fill());
        const run_result r = run_tamrik({"-g", "-f", path});
        const bytes after = read_file(path);
        EXPECT_EQ(r.status, c.grows ? 0 : 1);
        EXPECT_EQ(r.err, c.grows ? "" : "tamrik: " + path + ": cannot write: No space left on device\n");
        if (c.grows) {
            EXPECT_EQ(after.size(), before.size() + 2 + 5 * 12 + 4 + 16);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

#endif

}  // namespace
