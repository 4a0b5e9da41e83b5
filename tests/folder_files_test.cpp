// folder_files_test.cpp - which names in a dropped folder are set, and in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_files.h"

namespace {

struct name_case {
    const char* name;
    bool image;
};

const name_case name_cases[] = {
    {"C:\\Scans\\page.tif", true},
    {"C:\\Scans\\page.tiff", true},
    {"C:\\Scans\\PAGE.TIF", true},
    {"C:\\Scans\\page.TiFf", true},
    {"C:\\Scans\\photo.jpg", true},
    {"C:\\Scans\\photo.JPEG", true},
    {"C:\\Scans\\photo.Png", true},
    {".tif", true},                        // a name that is all extension
    {"C:\\Scans\\page", false},            // no extension at all
    {"C:\\Scans\\page.tif.bak", false},    // a backup of one
    {"C:\\Scans\\page.tiff~", false},
    {"C:\\Scans\\page.tif ", false},       // the space is part of the name
    {"C:\\Scans\\pagetif", false},         // no dot
    {"C:\\Scans\\page.ti", false},
    {"C:\\Scans\\page.jp", false},
    {"C:\\Scans\\page.jfif", false},
    {"C:\\Scans\\page.gif", false},
    {"C:\\Scans\\notes.txt", false},
    {"C:\\Scans\\page.t\xc4\xb1" "f", false},  // a dotless i is no I, folded or not
    {"", false},
};

TEST(folder_files_test, images_are_told_by_the_end_of_their_names) {
    for (const name_case& c : name_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_image_name(c.name), c.image);
    }
}

// The order the drop target sets a tree's files in, first to last.
const std::vector<std::string> in_order = {
    "D:\\Scans\\1.tif",
    "D:\\Scans\\10.tif",
    "D:\\Scans\\2.tif",
    "D:\\Scans\\a\\z.tif",      // a folder's files before a sibling whose name extends it
    "D:\\Scans\\a\\zz\\y.tif",  // and its subfolders' files right after them
    "D:\\Scans\\a b\\a.tif",
    "D:\\Scans\\a&b.tif",
    "D:\\Scans\\a.tif",
    "D:\\Scans\\B.tif",          // case does not count
    "D:\\Scans\\b.tif",          // until nothing else tells two names apart
    "D:\\Scans\\c.tif",
    "D:\\Scans\\x.tif\\inner.tif",
    "D:\\Scans\\\xc3\x89t\xc3\xa9.tif",      // beyond ASCII, by code point
    "D:\\Scans\\\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd.tif",
    "D:\\Scans\\\xed\xa0\x80.tif",           // an unpaired surrogate, as WTF-8 holds it
    "D:\\Scans\\\xef\xbd\x81.tif",           // a full-width letter, after the surrogate
    "D:\\Scans\\\xf0\x9f\x93\xb7.tif",       // past the Basic Multilingual Plane
};

TEST(folder_files_test, paths_sort_by_folder_then_name_without_case) {
    for (size_t i = 0; i < in_order.size(); ++i) {
        SCOPED_TRACE(in_order[i]);
        EXPECT_FALSE(path_comes_before(in_order[i], in_order[i]));
        for (size_t j = i + 1; j < in_order.size(); ++j) {
            SCOPED_TRACE(in_order[j]);
            EXPECT_TRUE(path_comes_before(in_order[i], in_order[j]));
            EXPECT_FALSE(path_comes_before(in_order[j], in_order[i]));
        }
    }
    std::vector<std::string> shuffled(in_order.rbegin(), in_order.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 5, shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return path_comes_before(a, b); });
    EXPECT_EQ(shuffled, in_order);
}

// Both separators are one: a name given with / lists its files with \ after it.
TEST(folder_files_test, either_separator_sorts_first) {
    EXPECT_TRUE(path_comes_before("D:/Scans/a/z.tif", "D:/Scans/a b.tif"));
    EXPECT_TRUE(path_comes_before("D:/Scans\\a\\z.tif", "D:/Scans/a b.tif"));
    EXPECT_FALSE(path_comes_before("D:\\Scans\\a.tif", "D:/Scans/a.tif"));
    EXPECT_FALSE(path_comes_before("D:/Scans/a.tif", "D:\\Scans\\a.tif"));
}

// The names found in a dropped folder start with its name and one separator. A bare drive
// ("D:") names that drive's current folder: a \ after it would name its root, and the walk
// would set every image of the drive.
TEST(folder_files_test, names_in_a_folder_start_with_its_name_and_one_separator) {
    const struct {
        const char* folder;
        const char* prefix;
    } cases[] = {
        {"D:\\Scans", "D:\\Scans\\"},
        {"D:\\Scans\\", "D:\\Scans\\"},
        {"D:\\Scans/", "D:\\Scans/"},
        {"D:\\", "D:\\"},
        {"D:", "D:"},
        {"d:", "d:"},
        {"D:Scans", "D:Scans\\"},
        {".", ".\\"},
        {"..", "..\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\?\\D:\\Scans", "\\\\?\\D:\\Scans\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(names_in_folder_start(c.folder), c.prefix);
    }
}

}  // namespace
