// drop_run_test.cpp - the drop target as Explorer starts it: every name it is handed is a
// file, set as tamrik -a sets it, at the resolution its own name ends with.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <vector>

#include "chain_builder.h"
#include "fixtures.h"
#include "run_program.h"
#include "platform/windows_names.h"

namespace {

const std::string press_any_key = "Press any key to close this window.";

// Explorer quotes a dropped file's name only when it holds a space; every other character
// reaches the program as it is, which a .cmd in its place would read as cmd's syntax.
std::string as_explorer_drops(const std::string& program, const std::vector<std::string>& names) {
    std::string command = quote_argument(program);
    for (const std::string& n : names)
        command += " " + (n.find(' ') == std::string::npos ? n : "\"" + n + "\"");
    return command;
}

std::string set_line(const std::string& name, int dpi) {
    return "tamrik: " + name + ": set to " + std::to_string(dpi) + " dpi\n";
}

struct hostile_case {
    const char* name;        // UTF-8
    const char* shown;       // as a message in a log shows it, in code page 1252
    const char* look_alike;  // what cmd would have made of it, or nullptr
};

const hostile_case hostile_cases[] = {
    {"x^y.tif", "x^y.tif", "xy.tif"},                    // ^ escapes the next character
    {"100% (1).tif", "100% (1).tif", "100 (1).tif"},     // % starts a variable
    {"a&b.tif", "a&b.tif", "a"},                         // & ends the command
    {"name with spaces.tif", "name with spaces.tif", "name"},
    {"(1).tif", "(1).tif", "1.tif"},                     // parentheses open and close blocks
    {"\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd.tif", "????.tif", nullptr},  // outside the ANSI code page
    {"-d.tif", "-d.tif", "d.tif"},                       // an option to tamrik, a name here
};

TEST(drop_run_test, hostile_names_are_set_and_their_look_alikes_untouched) {
    const scratch_dir dir;
    std::vector<std::string> names;
    std::string expected;
    for (const hostile_case& c : hostile_cases) {
        write_file(dir.file(c.name), good_file());
        if (c.look_alike != nullptr) write_file(dir.file(c.look_alike), good_file());
        names.push_back(windows_path(dir.file(c.name)));
        expected += set_line(windows_path(dir.file(c.shown)), 300);
        // A file that is not there, among the others, stops none of them.
        if (names.size() == 3) {
            names.push_back(windows_path(dir.file("missing.tif")));
            expected += "tamrik: " + names.back() + ": Can't open\n";
        }
    }
    expected += "tamrik: 7 set, 1 not set\n";

    const run_result r = run_command_line(as_explorer_drops(drop_program(), names));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, as_stderr_text(expected));
    for (const hostile_case& c : hostile_cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(read_file(dir.file(c.name)), patched(good_file(), 300));
        if (c.look_alike != nullptr) {
            EXPECT_EQ(read_file(dir.file(c.look_alike)), good_file());
        }
    }
    EXPECT_FALSE(file_exists(dir.file("missing.tif")));
}

// No argument is an option: a file that Explorer hands over may be named "-d", and one
// named "72" after it is another file, not a resolution.
TEST(drop_run_test, every_argument_is_a_file_name) {
    const scratch_dir dir;
    for (const char* name : {"-d", "72", "scan.tif"}) write_file(dir.file(name), good_file());

    const std::string command = quote_argument(drop_program()) + " -d 72 -f scan.tif -h";
    const run_result r = run_command_line(command, 0, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text(set_line("-d", 300) + set_line("72", 300) +
                                    "tamrik: -f: Can't open\n" + set_line("scan.tif", 300) +
                                    "tamrik: -h: Can't open\n" + "tamrik: 3 set, 2 not set\n"));
    for (const char* name : {"-d", "72", "scan.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(dir.file(name)), patched(good_file(), 300));
    }
}

// Two pages whose resolution tamrik without -a would set in the first only, or not at all in
// a big-endian file.
std::vector<page_entry> page_entries(const tiff_form& f, size_t at) {
    std::vector<page_entry> entries = {{256, t_short, 1, 16}};
    if (f.big_tiff) {
        entries.push_back({282, t_rational, 1, 0, rational_bytes(f, 72)});
        entries.push_back({283, t_rational, 1, 0, rational_bytes(f, 72)});
    } else {
        entries.push_back({282, t_rational, 1, at + 400});
        entries.push_back({283, t_rational, 1, at + 408});
    }
    entries.push_back({296, t_short, 1, 3});
    return entries;
}

bytes two_pages(const tiff_form& f) {
    return make_pages(f, {{16, page_entries(f, 16)}, {200, page_entries(f, 200)}});
}

struct every_copy_case {
    std::string name;
    bytes content;
    const char* problem;  // the rewrite's message after the name, or nullptr when it is set
};

std::vector<every_copy_case> every_copy_cases() {
    std::vector<every_copy_case> cases;
    for (const tiff_form& f : all_forms)
        cases.push_back({std::string(f.name) + ".tif", two_pages(f), nullptr});
    bytes bad = good_file();
    bad[2] = 41;
    cases.push_back({"no resolution.tif", make_tiff({{256, t_short, 1, 16}}),
                     "Not found  Resolusion TAG"});
    cases.push_back({"damaged.tif", bad, "unknown TIFF version 41; file left unchanged"});
    return cases;
}

// Each file ends as tamrik -a -d 300 -f leaves a copy of it, and is counted as set exactly
// when that run's status says so.
TEST(drop_run_test, each_file_is_set_as_tamrik_a_sets_it) {
    const scratch_dir dropped;
    const scratch_dir by_tamrik;
    std::vector<std::string> names;
    std::string expected;
    unsigned set = 0;
    for (const every_copy_case& c : every_copy_cases()) {
        write_file(dropped.file(c.name), c.content);
        write_file(by_tamrik.file(c.name), c.content);
        names.push_back(windows_path(dropped.file(c.name)));
        if (c.problem == nullptr) {
            expected += set_line(names.back(), 300);
            ++set;
        } else {
            expected += "tamrik: " + names.back() + ": " + c.problem + "\n";
        }
    }
    expected += "tamrik: " + std::to_string(set) + " set, " + std::to_string(names.size() - set) +
                " not set\n";

    const run_result r = run_command_line(as_explorer_drops(drop_program(), names));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text(expected));
    for (const every_copy_case& c : every_copy_cases()) {
        SCOPED_TRACE(c.name);
        const run_result t = run_tamrik({"-a", "-d", "300", "-f", by_tamrik.file(c.name)});
        EXPECT_EQ(t.status, c.problem == nullptr ? 0 : 1);
        EXPECT_EQ(read_file(dropped.file(c.name)), read_file(by_tamrik.file(c.name)));
        if (c.problem == nullptr) {
            EXPECT_NE(read_file(dropped.file(c.name)), c.content);
        }
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

struct copy_case {
    const char* exe;  // a renamed copy of the drop target
    uint32_t x, y;
    uint32_t unit;      // ResolutionUnit: 2 inch, 3 centimetre
    const char* shown;  // what its lines say it sets
};

const copy_case copy_cases[] = {
    {"tamrik-drop-300.exe", 300, 300, 2, "300 dpi"},
    {"tamrik-drop-600.exe", 600, 600, 2, "600 dpi"},
    {"TAMRIK-DROP-72.EXE", 72, 72, 2, "72 dpi"},
    {"tamrik-drop.exe", 300, 300, 2, "300 dpi"},
    {"tamrik-drop-300 - Copy.exe", 300, 300, 2, "300 dpi"},
    {"tamrik-drop-204x196.exe", 204, 196, 2, "204 x 196 dpi"},
    {"tamrik-drop-118cm.exe", 118, 118, 3, "118 dots per centimetre"},
    {"TAMRIK-DROP-80X40CM.EXE", 80, 40, 3, "80 x 40 dots per centimetre"},
};

// good_file as the copy sets it: X, Y and the unit.
bytes set_by(const copy_case& c) {
    bytes b = good_file();
    put32(b, value_field_at(8, 2), c.unit);
    put32(b, 200, c.x);
    put32(b, 208, c.y);
    return b;
}

// The name is read when the program runs, not when it was built: a renamed copy is a drop
// target for another resolution, NxM across and down, and per centimetre with cm.
// Double-clicked, each one says what it sets.
TEST(drop_run_test, a_renamed_copy_sets_the_number_its_name_ends_with) {
    for (const copy_case& c : copy_cases) {
        SCOPED_TRACE(c.exe);
        const scratch_dir dir;
        const std::string exe = windows_path(dir.file(c.exe));
        ASSERT_TRUE(
            CopyFileW(wide_from_utf8(drop_program()).c_str(), wide_from_utf8(exe).c_str(), TRUE));
        write_file(dir.file("scan.tif"), good_file());
        const std::string scan = windows_path(dir.file("scan.tif"));

        const run_result r = run_command_line(as_explorer_drops(exe, {scan}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, as_stderr_text("tamrik: " + scan + ": set to " + c.shown + "\n" + "tamrik: 1 set, 0 not set\n"));
        EXPECT_EQ(read_file(dir.file("scan.tif")), set_by(c));

        const run_result clicked = run_command_line(quote_argument(exe));
        EXPECT_EQ(clicked.status, 2);
        EXPECT_EQ(clicked.out, "");
        const std::vector<std::string> lines = lines_of(clicked.err);
        ASSERT_EQ(lines.size(), 3u) << clicked.err;
        EXPECT_EQ(lines[0], std::string(c.exe) + " sets the resolution recorded in TIFF, JPEG and PNG files to " +
                                c.shown + ", in place.");
        EXPECT_NE(lines[1].find("shell:sendto"), std::string::npos) << lines[1];
    }
}

struct script_case {
    const char* name;
    bool exists;
    int status;
};

const script_case script_cases[] = {
    {"a file that is set", true, 0},
    {"a file that is missing", false, 1},
};

// A console that a script shares stays open when the program ends, so the program must not
// wait there for a key that nobody will press: the script would hang. The script's console
// is one of its own, as a double-clicked .cmd has, which the program shares.
TEST(drop_run_test, a_run_from_a_script_ends_without_waiting) {
    for (const script_case& c : script_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string scan = windows_path(dir.file("scan.tif"));
        if (c.exists) write_file(dir.file("scan.tif"), good_file());
        const std::string script = windows_path(dir.file("set.cmd"));
        const std::string text = "@echo off\r\n" + quote_argument(drop_program()) + " " +
                                 quote_argument(scan) + "\r\nexit /b %ERRORLEVEL%\r\n";
        write_file(dir.file("set.cmd"), bytes(text.begin(), text.end()));

        const run_result r = run_command_line("cmd /c " + script, CREATE_NEW_CONSOLE);
        EXPECT_EQ(r.status, c.status);
        const std::string line =
            c.exists ? set_line(scan, 300) : "tamrik: " + scan + ": Can't open\n";
        const std::string count =
            c.exists ? "tamrik: 1 set, 0 not set\n" : "tamrik: 0 set, 1 not set\n";
        EXPECT_EQ(r.err, as_stderr_text(line + count));
        EXPECT_EQ(r.err.find(press_any_key), std::string::npos);
        if (c.exists) {
            EXPECT_EQ(read_file(dir.file("scan.tif")), patched(good_file(), 300));
        }
    }
}

}  // namespace

#endif
