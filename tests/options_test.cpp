// options_test.cpp - what the command line makes of an argument list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

struct option_case {
    const char* name;
    std::vector<const char*> args;
    action expected_action;
    int32_t resolution;
    std::string file_name;
    const char* list_name = nullptr;  // the -l value, when one is expected
    bool nul_separated = false;
    bool every_copy = false;
    bool dry_run = false;
    unsigned jobs = 0;
    bool grow = false;
};

const option_case option_cases[] = {
    {"no arguments", {}, action::usage, 300, ""},
    {"file only", {"-f", "a.tif"}, action::rewrite, 300, "a.tif"},
    {"resolution first", {"-d", "72", "-f", "a.tif"}, action::rewrite, 72, "a.tif"},
    {"file first", {"-f", "a.tif", "-d", "72"}, action::rewrite, 72, "a.tif"},
    {"resolution alone", {"-d", "72"}, action::usage, 72, ""},
    {"later file wins", {"-f", "a.tif", "-f", "b.tif"}, action::rewrite, 300, "b.tif"},
    {"later resolution wins", {"-d", "100", "-d", "200", "-f", "a.tif"}, action::rewrite, 200, "a.tif"},
    {"help after file", {"-f", "a.tif", "-h"}, action::help, 300, "a.tif"},
    {"question mark after file", {"-f", "a.tif", "-?"}, action::help, 300, "a.tif"},
    {"unknown after file", {"-f", "a.tif", "-x"}, action::usage, 300, "a.tif"},
    {"only the second byte counts", {"-dpi", "150", "-file", "a.tif"}, action::rewrite, 150, "a.tif"},
    {"help spelled out", {"-help"}, action::help, 300, ""},
    {"upper-case D", {"-D", "150", "-f", "a.tif"}, action::usage, 300, ""},
    {"upper-case F", {"-F", "a.tif"}, action::usage, 300, ""},
    {"lone dash", {"-"}, action::usage, 300, ""},
    {"double dash", {"--"}, action::usage, 300, ""},
    {"no option before the name", {"a.tif"}, action::usage, 300, ""},
    {"options end at a non-option", {"-f", "a.tif", "b.tif", "-d", "50"}, action::rewrite, 300, "a.tif"},
    {"help after the end is ignored", {"-f", "a.tif", "b.tif", "-h"}, action::rewrite, 300, "a.tif"},
    {"-f as the value of -d", {"-d", "-f", "a.tif"}, action::usage, 0, ""},
    {"-d as the file name", {"-f", "-d"}, action::rewrite, 300, "-d"},
    {"empty file name", {"-f", ""}, action::rewrite, 300, ""},
    {"wildcards kept", {"-f", "*.tif?"}, action::rewrite, 300, "*.tif?"},
    {"-f with no value", {"-f"}, action::usage, 300, ""},
    {"-d with no value", {"-f", "a.tif", "-d"}, action::usage, 300, "a.tif"},
    {"empty argument ends the options", {"", "-f", "a.tif"}, action::usage, 300, ""},
    {"list only", {"-l", "names.txt"}, action::rewrite, 300, "", "names.txt"},
    {"list from standard input", {"-d", "72", "-l", "-"}, action::rewrite, 72, "", "-"},
    {"list and file", {"-l", "names.txt", "-f", "a.tif"}, action::rewrite, 300, "a.tif", "names.txt"},
    {"later list wins", {"-l", "a.txt", "-list", "b.txt"}, action::rewrite, 300, "", "b.txt"},
    {"-l with no value", {"-l"}, action::usage, 300, ""},
    {"upper-case L", {"-L", "names.txt"}, action::usage, 300, ""},
    {"-0 takes no value", {"-0", "-l", "-"}, action::rewrite, 300, "", "-", true},
    {"-a takes no value", {"-a", "-f", "a.tif"}, action::rewrite, 300, "a.tif", nullptr, false, true},
    {"-a and -0 anywhere among the options", {"-l", "-", "-all", "-0", "-d", "72"}, action::rewrite, 72, "", "-", true,
     true},
    {"-a alone", {"-a"}, action::usage, 300, "", nullptr, false, true},
    {"upper-case A", {"-A", "-f", "a.tif"}, action::usage, 300, ""},
    {"-n takes no value", {"-n", "-a", "-f", "a.tif"}, action::rewrite, 300, "a.tif", nullptr, false, true, true},
    {"upper-case N", {"-N", "-f", "a.tif"}, action::usage, 300, ""},
    {"-j takes a value", {"-j", "8", "-l", "-"}, action::rewrite, 300, "", "-", false, false, false, 8},
    {"-j at its bounds, the later one winning", {"-jobs", "1", "-l", "-", "-j", "064"}, action::rewrite, 300, "", "-",
     false, false, false, 64},
    {"-j beside a file alone", {"-j", "4", "-f", "a.tif"}, action::rewrite, 300, "a.tif", nullptr, false, false, false,
     4},
    {"-j 0", {"-l", "-", "-j", "0"}, action::usage, 300, "", "-"},
    {"-j 65", {"-l", "-", "-j", "65"}, action::usage, 300, "", "-"},
    {"-j past 32 bits", {"-l", "-", "-j", "4294967304"}, action::usage, 300, "", "-"},
    {"-j x", {"-l", "-", "-j", "x"}, action::usage, 300, "", "-"},
    {"-j 8x", {"-l", "-", "-j", "8x"}, action::usage, 300, "", "-"},
    {"-j with a sign", {"-l", "-", "-j", "+8"}, action::usage, 300, "", "-"},
    {"-j with a space", {"-l", "-", "-j", " 8"}, action::usage, 300, "", "-"},
    {"-j empty", {"-l", "-", "-j", ""}, action::usage, 300, "", "-"},
    {"-j with no value", {"-l", "-", "-j"}, action::usage, 300, "", "-"},
    {"upper-case J", {"-J", "8", "-l", "-"}, action::usage, 300, ""},
    {"-g takes no value", {"-g", "-f", "a.tif"}, action::rewrite, 300, "a.tif", nullptr, false, false, false, 0, true},
    {"-g among -a, -n and -j of a list", {"-a", "-l", "-", "-grow", "-n", "-j", "2"}, action::rewrite, 300, "", "-", false,
     true, true, 2, true},
    {"-g alone", {"-g"}, action::usage, 300, "", nullptr, false, false, false, 0, true},
    {"upper-case G", {"-G", "-f", "a.tif"}, action::usage, 300, ""},
};

TEST(read_options_test, table) {
    for (const option_case& c : option_cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv{"tamrik"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        const command_line cl = read_options(int(argv.size()) - 1, argv.data());
        EXPECT_EQ(cl.action, c.expected_action);
        EXPECT_EQ(cl.resolution, c.resolution);
        EXPECT_EQ(cl.file_name, c.file_name);
        EXPECT_EQ(cl.has_list, c.list_name != nullptr);
        EXPECT_EQ(cl.nul_separated, c.nul_separated);
        EXPECT_EQ(cl.scope == rewrite_scope::every_copy, c.every_copy);
        EXPECT_EQ(cl.pass == rewrite_pass::dry_run, c.dry_run);
        EXPECT_EQ(cl.missing == missing_entries::added, c.grow);
        if (c.expected_action == action::rewrite) {
            EXPECT_EQ(cl.jobs, c.jobs);
        }
        if (c.list_name != nullptr) {
            EXPECT_EQ(cl.list_name, c.list_name);
        }
    }
}

TEST(read_options_test, stops_at_the_null_end_even_when_argc_says_more) {
    const char* argv[] = {"tamrik", "-f", nullptr};
    EXPECT_EQ(read_options(3, argv).action, action::usage);
}

struct conversion_case {
    const char* text;
    int32_t value;
};

const conversion_case conversion_cases[] = {
    {"42", 42},
    {"  \t42", 42},
    {"\n\v\f\r42", 42},
    {"+42", 42},
    {"-42", -42},
    {"42abc", 42},
    {"4 2", 4},
    {"abc", 0},
    {"", 0},
    {"+-5", 0},
    {"--5", 0},
    {"\xA0" "42", 0},
    {"0", 0},
    {"007", 7},
    {"2147483647", 2147483647},
    {"2147483648", -2147483647 - 1},
    {"-2147483648", -2147483647 - 1},
    {"4294967295", -1},
    {"4294967596", 300},
    {"99999999999999999999", 1661992959},
};

TEST(convert_resolution_test, table) {
    for (const conversion_case& c : conversion_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(convert_resolution(c.text), c.value);
    }
}

}  // namespace
