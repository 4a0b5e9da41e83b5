// options_test.cpp - what the command line makes of an argument list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Runs read_options over tables of argument lists and compares the command_line it returns, field
// by field, with what each row expects. One table covers the action and the plain options, and a
// second passes the result on to target_of to see what -d, -y and -c make together. A third calls
// convert_resolution directly, without a command line around it. The rows share no state: each
// builds its own argv, so they can be added or reordered freely.
struct option_case {
    const char* name;
    std::vector<const char*> args;
    action expected_action;
    // Compared on usage and help rows too, so it is the value reached when reading stopped: 72 for
    // -d 72 without a file, and 0 for -d -f a.tif, where -f is converted as the number and a.tif
    // then ends the options.
    int32_t resolution;
    std::string file_name;
    const char* list_name = nullptr;  // the -l value, when one is expected
    // The rows are filled by position, so one that sets a late member must spell out those before
    // it: the -g row writes nullptr, false, false, false, 0 to reach grow.
    bool nul_separated = false;
    bool every_copy = false;
    bool dry_run = false;
    // 0 means that no -j was given. It cannot be mistaken for a value, because -j 0 is refused.
    unsigned jobs = 0;
    bool grow = false;
};

// Options read before the stop keep their effect: -f a.tif -x is usage but still has a.tif, while
// -D 150 -f a.tif stops at once and has no file name. An argument that is no option ends the
// reading without being an error in itself, so -d 50 after b.tif leaves 300. For -j, 4294967304 is
// 2^32 + 8 and would pass as 8 if it were cut to 32 bits, and 064 must give 64, not the 52 of an
// octal reading.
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

// The expectations do not stop the loop, so one run reports every row that differs; the trace
// tells which row it was.
TEST(read_options_test, table) {
    for (const option_case& c : option_cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv{"tamrik"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // argv ends in a null pointer, as main receives it, and argc leaves that one out: -f a.tif
        // makes a vector of four and an argc of 3.
        argv.push_back(nullptr);
        const command_line cl = read_options(int(argv.size()) - 1, argv.data());
        EXPECT_EQ(cl.action, c.expected_action);
        EXPECT_EQ(cl.resolution, c.resolution);
        EXPECT_EQ(cl.file_name, c.file_name);
        EXPECT_EQ(cl.has_list, c.list_name != nullptr);
        EXPECT_EQ(cl.nul_separated, c.nul_separated);
        // The enumerations are reduced to yes or no, so a row that says nothing expects the scope,
        // the pass and the treatment of missing entries to be other than the ones named here.
        EXPECT_EQ(cl.scope == rewrite_scope::every_copy, c.every_copy);
        EXPECT_EQ(cl.pass == rewrite_pass::dry_run, c.dry_run);
        EXPECT_EQ(cl.missing == missing_entries::added, c.grow);
        // A refused -j ends in usage, and what it leaves in jobs is not laid down.
        if (c.expected_action == action::rewrite) {
            EXPECT_EQ(cl.jobs, c.jobs);
        }
        // Without an expected name there is no text to compare with; the has_list check above
        // covers those rows.
        if (c.list_name != nullptr) {
            EXPECT_EQ(cl.list_name, c.list_name);
        }
    }
}

// Here argc counts the null itself, so -f seems to have a value at index 2. It must count as -f
// with no value, and the null must not be taken for a file name.
TEST(read_options_test, stops_at_the_null_end_even_when_argc_says_more) {
    const char* argv[] = {"tamrik", "-f", nullptr};
    EXPECT_EQ(read_options(3, argv).action, action::usage);
}

// -y and -c: what the run sets, across, down and per which unit. -y reads plain digits and
// refuses anything else, where -d keeps its forgiving reading.
struct target_case {
    const char* name;
    std::vector<const char*> args;
    action expected_action;
    // Across, down, unit. Rows with another action leave it empty, and it is not looked at.
    target_resolution target;  // when the action is rewrite
};

constexpr density_unit inch = density_unit::inch;
constexpr density_unit cm = density_unit::centimetre;

// Without -y the down value follows -d, and without -d the across value is 300. The default does
// not serve -c, which needs a -d of its own, though -h still wins over that. A wrong -y is refused
// even after a right one. The values past 32 bits catch a reader that wraps: 4294967297 would turn
// into 1 and 4294967300 into 4, both of which would otherwise be accepted.
const target_case target_cases[] = {
    {"-d alone sets both ways", {"-d", "204", "-f", "a.tif"}, action::rewrite, {204, 204, inch}},
    {"-y down, -d across", {"-d", "204", "-y", "196", "-f", "a.tif"}, action::rewrite, {204, 196, inch}},
    {"-y before -d", {"-y", "196", "-f", "a.tif", "-d", "204"}, action::rewrite, {204, 196, inch}},
    {"-y across the default", {"-y", "98", "-f", "a.tif"}, action::rewrite, {300, 98, inch}},
    {"-y 1", {"-y", "1", "-f", "a.tif"}, action::rewrite, {300, 1, inch}},
    {"-y at its top", {"-y", "2147483647", "-f", "a.tif"}, action::rewrite, {300, 2147483647, inch}},
    {"-y with leading zeros", {"-y", "007", "-f", "a.tif"}, action::rewrite, {300, 7, inch}},
    {"a later -y replaces an earlier one", {"-y", "100", "-y", "200", "-f", "a.tif"}, action::rewrite, {300, 200, inch}},
    {"-y equal to -d", {"-d", "300", "-y", "300", "-f", "a.tif"}, action::rewrite, {300, 300, inch}},
    {"-y spelled out", {"-yres", "50", "-f", "a.tif"}, action::rewrite, {300, 50, inch}},
    {"-y beside a list", {"-l", "-", "-y", "50"}, action::rewrite, {300, 50, inch}},
    {"-y 0", {"-y", "0", "-f", "a.tif"}, action::usage, {}},
    {"-y 000", {"-y", "000", "-f", "a.tif"}, action::usage, {}},
    {"-y one past the top", {"-y", "2147483648", "-f", "a.tif"}, action::usage, {}},
    {"-y past 32 bits", {"-y", "4294967300", "-f", "a.tif"}, action::usage, {}},
    {"-y one past 32 bits", {"-y", "4294967297", "-f", "a.tif"}, action::usage, {}},
    {"-y far past 32 bits", {"-y", "99999999999999999999", "-f", "a.tif"}, action::usage, {}},
    {"-y with a plus sign", {"-y", "+5", "-f", "a.tif"}, action::usage, {}},
    {"-y negative", {"-y", "-5", "-f", "a.tif"}, action::usage, {}},
    {"-y 12a", {"-y", "12a", "-f", "a.tif"}, action::usage, {}},
    {"-y with a space", {"-y", " 12", "-f", "a.tif"}, action::usage, {}},
    {"-y empty", {"-y", "", "-f", "a.tif"}, action::usage, {}},
    {"-y with no value", {"-f", "a.tif", "-y"}, action::usage, {}},
    {"-f as the value of -y", {"-y", "-f", "a.tif"}, action::usage, {}},
    {"a wrong -y after a right one", {"-y", "100", "-y", "x", "-f", "a.tif"}, action::usage, {}},
    {"-y without a file", {"-y", "100"}, action::usage, {}},
    {"upper-case Y", {"-Y", "100", "-f", "a.tif"}, action::usage, {}},
    {"-c with -d", {"-c", "-d", "118", "-f", "a.tif"}, action::rewrite, {118, 118, cm}},
    {"-c after -d and -y", {"-d", "80", "-y", "40", "-f", "a.tif", "-c"}, action::rewrite, {80, 40, cm}},
    {"-c spelled out", {"-cm", "-d", "118", "-l", "-"}, action::rewrite, {118, 118, cm}},
    {"-c takes -d as it reads it", {"-c", "-d", " +72abc", "-f", "a.tif"}, action::rewrite, {72, 72, cm}},
    {"-c without -d", {"-c", "-f", "a.tif"}, action::usage, {}},
    {"-c with -y but no -d", {"-c", "-y", "40", "-f", "a.tif"}, action::usage, {}},
    {"-c without -d, on a list", {"-a", "-c", "-l", "-"}, action::usage, {}},
    {"help with -c alone", {"-c", "-h"}, action::help, {}},
    {"upper-case C", {"-C", "-d", "118", "-f", "a.tif"}, action::usage, {}},
};

TEST(read_options_test, resolution_table) {
    for (const target_case& c : target_cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv{"tamrik"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        const command_line cl = read_options(int(argv.size()) - 1, argv.data());
        EXPECT_EQ(cl.action, c.expected_action);
        // target_of is asked only about a command line that leads to a rewrite; for the others the
        // action is the whole result.
        if (c.expected_action != action::rewrite) continue;
        const target_resolution t = target_of(cl);
        EXPECT_EQ(t.x, c.target.x);
        EXPECT_EQ(t.y, c.target.y);
        EXPECT_EQ(t.unit, c.target.unit);
    }
}

struct conversion_case {
    const char* text;
    int32_t value;
};

// White space may come first, then one sign, then digits up to the first other character; with no
// digits there the result is 0, as for +-5. The byte A0 is not white space, and its literal is
// split so that the escape does not take in the 42. Too large a number keeps its low 32 bits, read
// as signed: 4294967596 - 4294967296 = 300, and 4294967295 becomes -1. The lowest value is written
// as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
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

// These are the readings -d relies on; the row with " +72abc" in the target table checks one of
// them through read_options.
TEST(convert_resolution_test, table) {
    for (const conversion_case& c : conversion_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(convert_resolution(c.text), c.value);
    }
}

}  // namespace
