// end_to_end_test.cpp - the built program as a script sees it: status, standard error, the file.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_program.h"

namespace {

const std::string usage =
    "tamrik Version 0.00 for Win32 Copyright (C) 2026 The tamrik developers\n"
    "usage : tamrik -d n -f filename\n"
    "   -d : n dpi(default 300)\n"
    "   -f : filename\n";

struct run_case {
    const char* name;
    std::vector<std::string> args;  // "@name" stands for the file of that name in the scratch dir
    int status;
    std::string err;                // "@name" likewise
    std::optional<int32_t> good_gets;  // the resolution good.tif must end with, or unchanged
};

const std::string not_found = "Not found  Resolusion TAG\n";

const run_case run_cases[] = {
    {"no arguments", {}, 2, usage, {}},
    {"-h", {"-h"}, 0, usage, {}},
    {"-?", {"-?"}, 0, usage, {}},
    {"unknown option", {"-x"}, 2, usage, {}},
    {"lone dash", {"-"}, 2, usage, {}},
    {"double dash", {"--"}, 2, usage, {}},
    {"upper-case D", {"-D", "150", "-f", "@good.tif"}, 2, usage, {}},
    {"upper-case F", {"-F", "@good.tif"}, 2, usage, {}},
    {"no -f", {"-d", "72"}, 2, usage, {}},
    {"name without -f", {"@good.tif"}, 2, usage, {}},
    {"-f with no value", {"-f"}, 2, usage, {}},
    {"-d with no value", {"-f", "@good.tif", "-d"}, 2, usage, {}},
    {"help after -f", {"-f", "@good.tif", "-h"}, 0, usage, {}},
    {"-j 0", {"-j", "0", "-f", "@good.tif"}, 2, usage, {}},
    {"-j 65", {"-f", "@good.tif", "-j", "65"}, 2, usage, {}},
    {"-j x", {"-j", "x", "-f", "@good.tif"}, 2, usage, {}},
    {"-j beside a file alone", {"-j", "8", "-f", "@good.tif"}, 0, "", 300},
    {"rewrite with 72", {"-d", "72", "-f", "@good.tif"}, 0, "", 72},
    {"rewrite with the default", {"-f", "@good.tif"}, 0, "", 300},
    {"later options ignored", {"-f", "@good.tif", "stop", "-d", "50"}, 0, "", 300},
    {"missing file", {"-f", "@missing.tif"}, 1, "Can't open @missing.tif\n", {}},
    {"name read as data", {"-f", "@100%s%n.tif"}, 1, "Can't open @100%s%n.tif\n", {}},
    {"wildcards not expanded", {"-f", "@*.tif"}, 1, "Can't open @*.tif\n", {}},
    {"big-endian", {"-f", "@mm.tif"}, 1, "Unsupported MM format TIFF\n", {}},
    {"no resolution entries", {"-f", "@nores.tif"}, 1, not_found, {}},
    {"damaged", {"-f", "@bad.tif"}, 1,
     "tamrik: @bad.tif: unknown TIFF version 41; file left unchanged\n", {}},
};

std::string expand(const std::string& s, const scratch_dir& dir) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '@') {
            out += s[i];
            continue;
        }
        // A name runs to the end or to the newline of a message.
        const size_t end = s.find('\n', i);
        const std::string name = s.substr(i + 1, end == std::string::npos ? end : end - i - 1);
        out += dir.file(name);
        i += name.size();
    }
    return out;
}

TEST(end_to_end_test, table) {
    for (const run_case& c : run_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const bytes good = good_file();
        bytes mm = good;
        mm[0] = mm[1] = 'M';
        bytes bad = good;
        bad[2] = 41;
        write_file(dir.file("good.tif"), good);
        write_file(dir.file("mm.tif"), mm);
        write_file(dir.file("bad.tif"), bad);
        write_file(dir.file("nores.tif"), make_tiff({{256, t_short, 1, 16}}));

        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a, dir));
        const run_result r = run_tamrik(args);

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, as_stderr_text(expand(c.err, dir)));
        EXPECT_EQ(read_file(dir.file("good.tif")), c.good_gets ? patched(good, *c.good_gets) : good);
        EXPECT_EQ(read_file(dir.file("mm.tif")), mm);
        EXPECT_EQ(read_file(dir.file("bad.tif")), bad);
        EXPECT_FALSE(file_exists(dir.file("missing.tif")));
        EXPECT_FALSE(file_exists(dir.file("100%s%n.tif")));
    }
}

struct name_case {
    const char* name;
    std::string file;   // in the scratch dir, never created
    std::string shown;  // as the message shows it
};

// Control bytes in a name must not start a line of their own in a log or reach a terminal;
// every other byte is shown as given, so that a message can be matched on.
const name_case name_cases[] = {
    {"newline", "a\nCan't open b.tif", "a\\nCan't open b.tif"},
    {"carriage return", "a\rb.tif", "a\\rb.tif"},
    {"tab", "a\tb.tif", "a\\tb.tif"},
    {"ESC", "\x1b[2J\x1b[Hb.tif", "\\x1b[2J\\x1b[Hb.tif"},
    {"DEL and 0x01", "a\x7f\x01.tif", "a\\x7f\\x01.tif"},
    // NEL and CSI, which a terminal that reads UTF-8 takes as controls.
    {"UTF-8 C1 controls", "a\xc2\x85" "b\xc2\x9b" "2J\xc2\x80\xc2\x9f.tif", "a\\u0085b\\u009B2J\\u0080\\u009F.tif"},
    {"printf directives", "100%s%n.tif", "100%s%n.tif"},
#ifdef _WIN32
    // A folder a and a file nb.tif: a backslash is no byte of a name there.
    {"backslash", "a\\nb.tif", "a\\nb.tif"},
#else
    // A real backslash and n, which must not show as a newline does.
    {"backslash", "a\\nb.tif", "a\\\\nb.tif"},
    {"backslash before a C1 control", "a\\\xc2\x85.tif", "a\\\\\\u0085.tif"},
    {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa0.tif", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa0.tif"},
    {"bytes that are not UTF-8", "\x85\x9b\xc2.tif", "\x85\x9b\xc2.tif"},
#endif
};

TEST(end_to_end_test, names_in_messages_show_control_bytes_escaped) {
    const scratch_dir dir;
    for (const name_case& c : name_cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_tamrik({"-f", dir.file(c.file)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, as_stderr_text("Can't open " + dir.file(c.shown) + "\n"));
    }
#ifndef _WIN32
    // The messages of the tool's own escape the same way.
    const std::string bad = dir.file("bad\n.tif");
    bytes b = good_file();
    b[2] = 41;
    write_file(bad, b);
    const run_result r = run_tamrik({"-f", bad});
    EXPECT_EQ(r.err, "tamrik: " + dir.file("bad\\n.tif") +
                         ": unknown TIFF version 41; file left unchanged\n");
#endif
}

#ifdef _WIN32

TEST(end_to_end_test, read_only_file_is_refused_untouched) {
    const scratch_dir dir;
    const std::string read_only = dir.file("read-only.tif");
    write_file(read_only, good_file());
    ASSERT_TRUE(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY));

    const run_result r = run_tamrik({"-f", read_only});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, as_stderr_text("Can't open " + read_only + "\n"));
    EXPECT_EQ(read_file(read_only), good_file());
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

struct holder_case {
    const char* name;
    DWORD access;  // of the other program's handle, which shares reading and writing
    DWORD share;
    bool patched;
};

// tamrik shares reading only: a file that another program holds for writing, or holds
// without sharing, is refused untouched; one that is only being read is patched.
const holder_case holder_cases[] = {
    {"held without sharing", GENERIC_READ, 0, false},
    {"held for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    {"held for reading", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
};

TEST(end_to_end_test, file_held_by_another_program) {
    for (const holder_case& c : holder_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string held = dir.file("held.tif");
        write_file(held, good_file());
        HANDLE h = CreateFileA(held.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const run_result r = run_tamrik({"-f", held});
        CloseHandle(h);
        EXPECT_EQ(r.status, c.patched ? 0 : 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.patched ? "" : as_stderr_text("Can't open " + held + "\n"));
        EXPECT_EQ(read_file(held), c.patched ? patched(good_file(), 300) : good_file());
    }
}

#else

// Root may write any file, so the refusal is shown by a run without root's rights; the same
// run on a writable copy shows that the dropped rights still reach the file.
TEST(end_to_end_test, read_only_file_is_refused_untouched) {
    const scratch_dir dir;
    const std::string prefix =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    namespace fs = std::filesystem;
    const std::string writable = dir.file("writable.tif");
    const std::string read_only = dir.file("read-only.tif");
    write_file(writable, good_file());
    write_file(read_only, good_file());
    fs::permissions(writable, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                  fs::perms::others_write);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const run_result ok = run_tamrik({"-f", writable}, prefix);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(read_file(writable), patched(good_file(), 300));

    const run_result refused = run_tamrik({"-f", read_only}, prefix);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Can't open " + read_only + "\n");
    EXPECT_EQ(read_file(read_only), good_file());
}

#endif

}  // namespace
