// readme_recipes_test.cpp - the README's command lines for a folder, run by bash exactly as the
// README gives them, on a folder that holds the files real folders hold, so that an edit of the
// README that breaks one of them fails here.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "fixtures.h"
#include "run_program.h"

namespace {

// The first fenced block after the sentence that opens its paragraph; empty when the README no
// longer has that sentence or block, which a test reports as the README having changed.
std::string block_after(const std::string& opening) {
    const std::string readme = slurp(TAMRIK_README);
    const size_t at = readme.find(opening);
    if (at == std::string::npos) return "";
    const size_t begin = readme.find("\n```\n", at);
    if (begin == std::string::npos) return "";
    const size_t end = readme.find("\n```\n", begin + 5);
    if (end == std::string::npos) return "";
    return readme.substr(begin + 5, end - begin - 4);
}

// A big-endian page with a resolution of n per centimetre, or per inch once set.
bytes big_endian_file(int32_t n, uint16_t unit) {
    const tiff_form& f = all_forms[1];
    bytes b = make_pages(f, {{16, {{256, t_short, 1, 16}, {282, t_rational, 1, 200}, {283, t_rational, 1, 208}, {296, t_short, 1, unit}}}},
                         256);
    put_bytes(b, 200, rational_bytes(f, n));
    put_bytes(b, 208, rational_bytes(f, n));
    return b;
}

bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

// Under scans/, by name: what each file holds before a run, and after the README's folder line.
struct tree_file {
    std::string name;
    bytes before;
    bytes after;
    bool refused;  // named in a message and by the recipe for the files not set
};

std::vector<tree_file> scans_tree() {
    const bytes good = good_file();
    const bytes done = patched(good_file(), 300);
    const bytes no_resolution = make_tiff({{256, t_short, 1, 16}, {257, t_short, 1, 16}});
    const bytes not_a_tiff = text("Just a text file that someone named .tif.\n");
    return {
        {"little endian.tif", good, done, false},
        {"fax/big endian.TIFF", big_endian_file(72, 3), big_endian_file(300, 2), false},
        {"already at 300.tif", done, done, false},
        {"no resolution.tif", no_resolution, no_resolution, true},
        {"bad\nname & (copy).tif", not_a_tiff, not_a_tiff, true},
        {"a & b (1).tif", good, done, false},
        {"line\nbreak.tif", good, done, false},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80 \xd1\x81\xd0\xba\xd0\xb0\xd0\xbd/"
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac.tif",
         good, done, false},
        // Not a TIFF name: the folder lines leave it, whatever it holds.
        {"notes.txt", good, good, false},
    };
}

struct recipe_run {
    int status;
    std::string out;
    std::string err;
};

// Builds scans/ in dir, puts a tamrik that runs the program under test first on PATH, and runs
// the recipe with bash from dir, as a reader who pasted it would.
recipe_run run_recipe(const scratch_dir& dir, const std::string& recipe) {
    for (const tree_file& f : scans_tree()) {
        const std::string path = dir.file("scans/" + f.name);
        run_script(dir, "mkdir -p " + shell_quoted(path.substr(0, path.rfind('/'))));
        write_file(path, f.before);
    }
    run_script(dir, "mkdir -p " + shell_quoted(dir.file("bin")));
    write_file(dir.file("bin/tamrik"), text("#!/bin/sh\nexec " + program_under_test() + " \"$@\"\n"));
    write_file(dir.file("recipe.sh"), text(recipe));
    const int status = run_script(dir, "cd " + shell_quoted(dir.path) +
                                           " && chmod +x bin/tamrik && PATH=\"$PWD/bin:$PATH\" bash recipe.sh "
                                           ">recipe.out 2>recipe.err");
    return {status, slurp(dir.file("recipe.out")), slurp(dir.file("recipe.err"))};
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < s.size();) {
        const size_t end = s.find('\n', at);
        lines.push_back(s.substr(at, end - at));
        at = end == std::string::npos ? s.size() : end + 1;
    }
    return lines;
}

std::string last_line(const std::string& s) {
    const std::vector<std::string> lines = lines_of(s);
    return lines.empty() ? "" : lines.back();
}

// A name as messages and the report show it: a newline as \n.
std::string shown(const std::string& name) {
    std::string s;
    for (char c : name) s += c == '\n' ? std::string("\\n") : std::string(1, c);
    return s;
}

std::vector<std::string> failed_names() {
    std::vector<std::string> names;
    for (const tree_file& f : scans_tree())
        if (f.refused) names.push_back(shown("scans/" + f.name));
    std::sort(names.begin(), names.end());
    return names;
}

void expect_tree(const scratch_dir& dir, bool after) {
    for (const tree_file& f : scans_tree()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(read_file(dir.file("scans/" + f.name)), after ? f.after : f.before);
    }
}

TEST(readme_recipes_test, the_folder_line_sets_every_tiff_file_that_can_be_set) {
    const std::string recipe = block_after("**A folder.**");
    ASSERT_NE(recipe.find("tamrik"), std::string::npos) << "the README's folder line was not found";
    const scratch_dir dir;
    const recipe_run r = run_recipe(dir, recipe);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(last_line(r.err), "tamrik: 6 set, 2 not set");
    for (const std::string& name : failed_names())
        EXPECT_NE(r.err.find("tamrik: " + name + ": "), std::string::npos) << name;
    expect_tree(dir, true);
}

TEST(readme_recipes_test, the_failed_files_recipe_names_each_file_not_set_and_only_those) {
    const std::string recipe = block_after("**Which files were not set.**");
    ASSERT_NE(recipe.find("2>why.txt"), std::string::npos) << "the README's recipe for failed files was not found";
    const scratch_dir dir;
    const recipe_run r = run_recipe(dir, recipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> printed = lines_of(r.out);
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, failed_names());
    const std::string why = slurp(dir.file("why.txt"));
    EXPECT_NE(why.find("tamrik: scans/no resolution.tif: Not found  Resolusion TAG\n"), std::string::npos) << why;
    EXPECT_NE(why.find("tamrik: " + shown("scans/bad\nname & (copy).tif") + ": "), std::string::npos) << why;
    EXPECT_EQ(last_line(why), "tamrik: 6 set, 2 not set");
    expect_tree(dir, true);
}

TEST(readme_recipes_test, the_dry_run_prints_only_report_lines_and_changes_nothing) {
    const std::string recipe = block_after("**Look first: `-n`.**");
    ASSERT_NE(recipe.find(" -n "), std::string::npos) << "the README's dry run was not found";
    const scratch_dir dir;
    const recipe_run r = run_recipe(dir, recipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> verdicts;
    for (const std::string& line : lines_of(r.out)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << "not a report line: " << line;
        const size_t next = line.find('\t', tab + 1);
        verdicts[line.substr(0, tab)] = line.substr(tab + 1, next - tab - 1);
    }
    std::map<std::string, std::string> expected;
    for (const tree_file& f : scans_tree())
        if (f.name != "notes.txt" && f.before != f.after) expected[shown("scans/" + f.name)] = "would-set";
    for (const std::string& name : failed_names()) expected[name] = "not-set";
    EXPECT_EQ(verdicts, expected);
    expect_tree(dir, false);
}

// The README's file without resolution, from Pillow, is refused without -g and grows by the
// copy of its directory with it, to the size the README gives, which tiffinfo reads as set.
TEST(readme_recipes_test, the_growth_example_gives_the_results_its_comments_promise) {
#if defined(TAMRIK_PILLOW_PYTHON) && defined(TAMRIK_RECIPE_TIFFINFO)
    const std::string recipe = block_after("**Files without resolution: `-g`.**");
    const size_t grew = recipe.find(" to ", recipe.find("grew from "));
    ASSERT_NE(grew, std::string::npos) << "the README's example of -g was not found";
    const scratch_dir dir;
    run_script(dir, "mkdir -p " + shell_quoted(dir.file("bin")));
    // Debian's python3, which has Pillow, where another python3 comes first on PATH.
    write_file(dir.file("bin/python3"), text("#!/bin/sh\nexec " + shell_quoted(TAMRIK_PILLOW_PYTHON) + " \"$@\"\n"));
    write_file(dir.file("bin/tiffinfo"), text("#!/bin/sh\nexec " + shell_quoted(TAMRIK_RECIPE_TIFFINFO) + " \"$@\"\n"));
    run_script(dir, "chmod +x " + shell_quoted(dir.file("bin/python3")) + " " + shell_quoted(dir.file("bin/tiffinfo")));
    const recipe_run r = run_recipe(dir, recipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Not found  Resolusion TAG\n");
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "1");
    EXPECT_EQ(out[1], "0");
    EXPECT_NE(out[2].find("Resolution: 300, 300 pixels/inch"), std::string::npos) << out[2];
    EXPECT_EQ(read_file(dir.file("nores.tif")).size(), std::stoul(recipe.substr(grew + 4)));
#else
    GTEST_SKIP() << "Pillow or tiffinfo not found (install python3-pil libtiff-tools to run it)";
#endif
}

}  // namespace

#endif
