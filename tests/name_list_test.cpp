// name_list_test.cpp - what the list reader makes of the bytes of a list file.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "app/name_list.h"
#include "test_files.h"

namespace {

struct list_case {
    const char* name;
    std::string content;
    std::vector<std::string> names;
};

#ifdef _WIN32
std::string utf16le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}
#endif

std::vector<list_case> list_cases() {
    const std::string long_name(70000, 'n');  // longer than one chunk of the reader
    std::vector<list_case> cases = {
        {"LF", "a.tif\nb.tif\n", {"a.tif", "b.tif"}},
        {"CRLF", "a.tif\r\nb.tif\r\n", {"a.tif", "b.tif"}},
        {"empty lines skipped", "\n\na.tif\n\r\n\nb.tif\n\n", {"a.tif", "b.tif"}},
        {"last line without a line end", "a.tif\nb.tif", {"a.tif", "b.tif"}},
        {"spaces kept", "  a.tif \n\tb c.tif\n", {"  a.tif ", "\tb c.tif"}},
        {"a carriage return inside a name kept", "a\rb.tif\n", {"a\rb.tif"}},
        {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBF" "a.tif\nb.tif\n", {"a.tif", "b.tif"}},
        {"names that begin with -", "-f\n-d 72\n-\n", {"-f", "-d 72", "-"}},
        {"wildcards kept", "*.tif\nb?.tif\n", {"*.tif", "b?.tif"}},
        {"UTF-8 names", "caf\xC3\xA9.tif\n\xE7\x94\xBB.tif\n", {"caf\xC3\xA9.tif", "\xE7\x94\xBB.tif"}},
        {"a name longer than a chunk", "a.tif\n" + long_name + "\nb.tif\n",
         {"a.tif", long_name, "b.tif"}},
        {"empty list", "", {}},
        {"only empty lines", "\n\r\n\n", {}},
    };
#ifdef _WIN32
    // PowerShell's Out-File and > write UTF-16LE with its mark.
    cases.push_back({"UTF-16LE", utf16le(u"a.tif\r\ncaf\u00e9.tif\r\n\r\n\u0441\u043a.tif"),
                     {"a.tif", "caf\xC3\xA9.tif", "\xD1\x81\xD0\xBA.tif"}});
    // dir /b > list.txt writes the console's code page; with no console, the OEM one. In 437
    // and 850, 0x82 is e with an acute accent; in 866 it is the Cyrillic capital VE.
    const UINT cp = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP();
    cases.push_back({"console code page", "caf\x82.tif\n",
                     {cp == 866 ? "caf\xD0\x92.tif" : "caf\xC3\xA9.tif"}});
#else
    cases.push_back({"bytes that are not UTF-8 kept", "caf\xE9.tif\n", {"caf\xE9.tif"}});
#endif
    return cases;
}

TEST(name_list_test, table) {
    const scratch_dir dir;
    const std::string path = dir.file("list.txt");
    for (const list_case& c : list_cases()) {
        SCOPED_TRACE(c.name);
        write_file(path, bytes(c.content.begin(), c.content.end()));
        name_list list{};
        ASSERT_TRUE(open_name_list(path.c_str(), list));
        std::vector<std::string> names;
        std::string name;
        next_name_outcome next;
        while ((next = next_name(list, name)) == next_name_outcome::name) names.push_back(name);
        close_name_list(list);
        EXPECT_EQ(next, next_name_outcome::end);
        EXPECT_EQ(names, c.names);
    }
}

TEST(name_list_test, a_list_that_cannot_be_read) {
    const scratch_dir dir;
    name_list list{};
    EXPECT_FALSE(open_name_list(dir.file("missing.txt").c_str(), list));
#ifndef _WIN32
    // A folder opens, and its first read fails.
    ASSERT_TRUE(open_name_list(dir.path.c_str(), list));
    std::string name;
    EXPECT_EQ(next_name(list, name), next_name_outcome::failed);
    close_name_list(list);
#endif
}

}  // namespace
