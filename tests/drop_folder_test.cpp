// drop_folder_test.cpp - a folder dropped on the drop target: every image file in it and
// below it set, in path order, and nothing else touched.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

void make_folder(const std::string& path) {
    fs::create_directories(fs::u8path(path));
}

// Explorer quotes a dropped name only when it holds a space.
std::string as_explorer_drops(const std::vector<std::string>& names) {
    std::string command = quote_argument(drop_program());
    for (const std::string& n : names)
        command += " " + (n.find(' ') == std::string::npos ? n : "\"" + n + "\"");
    return command;
}

struct tree_file {
    const char* name;   // below the dropped folder, UTF-8, / between folders
    const char* shown;  // as the line names it after the folder, in code page 1252; nullptr
                        // for a file that is left alone
};

// In the order the lines name them: by code point, ASCII letters without case, a folder's
// files before a sibling whose name goes on past the folder's. The content is a TIFF's
// whatever the name says: the name alone decides what is taken, and -a reads the content.
const tree_file tree[] = {
    {"-d.tif", "-d.tif"},
    {"100% (1).TIF", "100% (1).TIF"},
    {"a&b.tif", "a&b.tif"},
    {"B^c.TIFF", "B^c.TIFF"},
    {"name with spaces.jpg", "name with spaces.jpg"},
    {"noext", nullptr},
    {"notes.txt", nullptr},
    {"page.tif.bak", nullptr},
    {"photo.JPEG", "photo.JPEG"},
    {"sub/z.tif", "sub\\z.tif"},  // the separator before the space
    {"sub 2/deep/d.png", "sub 2\\deep\\d.png"},
    {"x.tif/inner", nullptr},  // a folder named like an image is entered, not set
    {"x.tif/inner.tif", "x.tif\\inner.tif"},
    {"\xc3\x89t\xc3\xa9.tif", "\xc9t\xe9.tif"},
    {"\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd.tif", "????.tif"},  // outside the ANSI code page
};

TEST(drop_folder_test, a_dropped_tree_has_each_image_set_in_path_order) {
    const scratch_dir dir;
    // The dropped folder's own name is hostile too, and holds a space, so Explorer quotes it.
    const std::string root = dir.file("100% a&b ^(scans)");
    std::string expected;
    unsigned set = 0;
    for (const tree_file& f : tree) {
        const std::string path = root + "/" + f.name;
        make_folder(fs::u8path(path).parent_path().u8string());
        write_file(path, good_file());
        if (f.shown == nullptr) continue;
        expected += "tamrik: " + windows_path(root) + "\\" + f.shown + ": set to 300 dpi\n";
        ++set;
    }
    expected += "tamrik: " + std::to_string(set) + " set, 0 not set\n";

    const run_result r = run_command_line(as_explorer_drops({windows_path(root)}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, as_stderr_text(expected));
    for (const tree_file& f : tree) {
        SCOPED_TRACE(f.name);
        const bytes now = read_file(root + "/" + f.name);
        EXPECT_EQ(now, f.shown == nullptr ? good_file() : patched(good_file(), 300));
    }
}

// A folder without an image says so and counts as one not set; the files dropped with it
// are set all the same, a file named without an extension too, since the user chose it.
TEST(drop_folder_test, a_folder_without_an_image_is_named_and_not_set) {
    const scratch_dir dir;
    const std::string none = dir.file("no images");
    make_folder(none + "/empty.tif");
    write_file(none + "/notes.txt", good_file());
    write_file(none + "/scan", good_file());
    const std::string empty = dir.file("empty");
    make_folder(empty);
    write_file(dir.file("scan"), good_file());

    const std::vector<std::string> dropped = {windows_path(none), windows_path(dir.file("scan")),
                                              windows_path(empty)};
    const run_result r = run_command_line(as_explorer_drops(dropped));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text("tamrik: " + dropped[0] + ": no TIFF, JPEG or PNG file in this folder\n" +
                                    "tamrik: " + dropped[1] + ": set to 300 dpi\n" + "tamrik: " + dropped[2] +
                                    ": no TIFF, JPEG or PNG file in this folder\n" +
                                    "tamrik: 1 set, 2 not set\n"));
    EXPECT_EQ(read_file(none + "/notes.txt"), good_file());
    EXPECT_EQ(read_file(none + "/scan"), good_file());
    EXPECT_EQ(read_file(dir.file("scan")), patched(good_file(), 300));
}

// Among a folder's files, one that is not set stops none of the others, and the summary and
// the status count it as a dropped file's would be.
TEST(drop_folder_test, a_file_in_a_folder_that_is_not_set_is_counted) {
    const scratch_dir dir;
    const std::string root = dir.file("scans");
    make_folder(root);
    write_file(root + "/a.tif", good_file());
    write_file(root + "/b.tif", make_tiff({{256, t_short, 1, 16}}));
    write_file(root + "/c.tif", good_file());

    const std::string shown = windows_path(root);
    const run_result r = run_command_line(as_explorer_drops({shown}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text("tamrik: " + shown + "\\a.tif: set to 300 dpi\n" + "tamrik: " + shown +
                                    "\\b.tif: Not found  Resolusion TAG\n" + "tamrik: " + shown +
                                    "\\c.tif: set to 300 dpi\n" + "tamrik: 2 set, 1 not set\n"));
    EXPECT_EQ(read_file(root + "/a.tif"), patched(good_file(), 300));
    EXPECT_EQ(read_file(root + "/b.tif"), make_tiff({{256, t_short, 1, 16}}));
    EXPECT_EQ(read_file(root + "/c.tif"), patched(good_file(), 300));
}

// A tree whose paths pass MAX_PATH is listed and set all the same: its folders are listed
// through the \\?\ form, a pattern included, which Windows before 10's opt-in needs (Wine
// does not enforce the limit, so only the form is tried here), and its lines name each file
// as the dropped name leads to it.
TEST(drop_folder_test, a_tree_past_max_path_is_set) {
    const scratch_dir dir;
    const std::string level(120, 'd');
    const std::string root = dir.file("deep");
    const std::string below = level + "/" + level + "/" + level;
    make_folder(root + "/" + below);
    write_file(root + "/" + below + "/page.tif", good_file());
    const std::string shown = windows_path(root);
    const std::string file = shown + "\\" + level + "\\" + level + "\\" + level + "\\page.tif";
    ASSERT_GT(file.size(), 360u);

    const run_result r = run_command_line(as_explorer_drops({shown}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, as_stderr_text("tamrik: " + file + ": set to 300 dpi\n" + "tamrik: 1 set, 0 not set\n"));
    EXPECT_EQ(read_file(root + "/" + below + "/page.tif"), patched(good_file(), 300));
}

// A folder that links back up to the one dropped, or to one beside it, is not entered: the
// first would never end, the second would set the same files twice. The links are made on
// the Unix side of Wine (see CMakeLists.txt), where Wine shows them as reparse points.
TEST(drop_folder_test, a_link_to_a_folder_is_not_entered) {
    const char* tree = std::getenv("TAMRIK_LINKED_TREE");
    if (tree == nullptr) GTEST_SKIP() << "no tree with links to folders was made for this run";
    const std::string root = windows_path(tree);
    ASSERT_TRUE(fs::exists(fs::u8path(root + "\\sub\\up")));
    write_file(root + "\\a.tif", good_file());
    write_file(root + "\\sub\\b.tif", good_file());

    const run_result r = run_command_line(as_explorer_drops({root}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, as_stderr_text("tamrik: " + root + "\\a.tif: set to 300 dpi\n" + "tamrik: " + root +
                                    "\\sub\\b.tif: set to 300 dpi\n" + "tamrik: 2 set, 0 not set\n"));
    EXPECT_EQ(read_file(root + "\\a.tif"), patched(good_file(), 300));
    EXPECT_EQ(read_file(root + "\\sub\\b.tif"), patched(good_file(), 300));
}

}  // namespace

#endif
