// windows_readme_recipes_test.cpp - the console recipes of the zip's README.txt, run by cmd as
// written, from a folder other than tamrik's, with the zip's folder C:\Tools\tamrik standing for
// the one the tested tamrik.exe lies in.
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

const std::string zip_folder = "C:\\Tools\\tamrik";

// README.txt's lines, without the two spaces of indent that mark an example.
std::vector<std::string> example_lines() {
    std::vector<std::string> lines;
    const bytes text = read_file(TAMRIK_WINDOWS_README);
    const std::string all(text.begin(), text.end());
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.compare(0, 2, "  ") == 0 ? line.substr(2) : "");
        at = end + 1;
    }
    return lines;
}

// The example that begins with first, up to the line before the next that is not an example;
// empty when README.txt no longer has it, which a test reports as README.txt having changed.
std::vector<std::string> example_from(const std::string& first) {
    const std::vector<std::string> lines = example_lines();
    std::vector<std::string> example;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != first) continue;
        for (size_t j = i; j < lines.size() && !lines[j].empty(); ++j) example.push_back(lines[j]);
        break;
    }
    return example;
}

// line with the zip's folder replaced by the tested program's.
std::string in_this_build(std::string line) {
    const std::string program = windows_path(TAMRIK_PROGRAM);
    const std::string folder = program.substr(0, program.rfind('\\'));
    for (size_t at = line.find(zip_folder); at != std::string::npos; at = line.find(zip_folder, at + folder.size()))
        line.replace(at, zip_folder.size(), folder);
    return line;
}

bytes script_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += in_this_build(line) + "\r\n";
    return bytes(text.begin(), text.end());
}

// Runs a batch file as a double-click or another script would, with its folder the current
// one, which is not tamrik's.
run_result run_batch(const scratch_dir& dir, const std::string& arguments) {
    return run_command_line("cmd /c " + windows_path(dir.file("recipe.cmd")) + arguments, 0,
                            windows_path(dir.path));
}

struct batch_case {
    const char* name;
    bool exists;
    int status;
};

const batch_case batch_cases[] = {
    {"a&b (1).tif", true, 0},
    {"x & y (2).tif", false, 1},
};

TEST(windows_readme_recipes_test, the_batch_file_sets_its_file_and_names_the_one_not_changed) {
    const std::vector<std::string> batch = example_from("@echo off");
    ASSERT_GE(batch.size(), 2u) << "README.txt's batch file was not found";
    ASSERT_NE(batch[1].find(zip_folder), std::string::npos) << "README.txt's batch file no longer names the zip's folder";
    for (const batch_case& c : batch_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        if (c.exists) write_file(dir.file(c.name), good_file());
        write_file(dir.file(std::string(c.name) + " look-alike"), good_file());
        write_file(dir.file("recipe.cmd"), script_text(batch));
        const std::string name = windows_path(dir.file(c.name));
        const run_result r = run_batch(dir, " " + quote_argument(name));
        EXPECT_EQ(r.status, c.status);
        if (c.exists) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir.file(c.name)), patched(good_file(), 300));
        } else {
            EXPECT_EQ(r.out, "\"" + name + "\" was not changed\r\n");
            EXPECT_EQ(r.err, as_stderr_text("Can't open " + name + "\n"));
            EXPECT_FALSE(file_exists(dir.file(c.name)));
        }
        EXPECT_EQ(read_file(dir.file(std::string(c.name) + " look-alike")), good_file());
    }
}

// A big-endian page of 72 per centimetre, or of n per inch once set.
bytes big_endian_file(int32_t n, uint16_t unit) {
    const tiff_form& f = all_forms[1];
    bytes b = make_pages(
        f, {{16, {{256, t_short, 1, 16}, {282, t_rational, 1, 200}, {283, t_rational, 1, 208}, {296, t_short, 1, unit}}}},
        256);
    put_bytes(b, 200, rational_bytes(f, n));
    put_bytes(b, 208, rational_bytes(f, n));
    return b;
}

struct listed_file {
    const char* name;
    bytes before;
    bytes after;
};

std::vector<listed_file> listed_files() {
    return {
        {"scans/\xd0\x9f\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80 \xd1\x81\xd0\xba\xd0\xb0\xd0\xbd.tif", good_file(),
         patched(good_file(), 300)},
        {"scans/fax (2)/big endian & co.TIFF", big_endian_file(72, 3), big_endian_file(300, 2)},
        {"scans/x^y 100%.tif", good_file(), patched(good_file(), 300)},
    };
}

// The two forms Windows PowerShell writes a list in: Out-File -Encoding utf8, and ">".
struct list_form {
    const char* name;
    bool utf16;
};

const list_form list_forms[] = {
    {"UTF-8 with its mark, as Out-File -Encoding utf8 writes it", false},
    {"UTF-16LE with its mark, as > writes it", true},
};

// PowerShell's list: each full name on a line of its own, CR LF after every line.
bytes powershell_list(const scratch_dir& dir, bool utf16) {
    std::string names;
    for (const listed_file& f : listed_files()) names += windows_path(dir.file(f.name)) + "\r\n";
    if (!utf16) {
        const std::string text = "\xef\xbb\xbf" + names;
        return bytes(text.begin(), text.end());
    }
    bytes b = {0xff, 0xfe};
    for (wchar_t unit : wide_from_utf8(names)) {
        b.push_back(uint8_t(unit & 0xff));
        b.push_back(uint8_t(unit >> 8));
    }
    return b;
}

TEST(windows_readme_recipes_test, the_list_from_powershell_sets_every_name_from_any_folder) {
    const std::vector<std::string> path_line = example_from("set \"PATH=%PATH%;" + zip_folder + "\"");
    ASSERT_FALSE(path_line.empty()) << "README.txt's line that puts tamrik on the PATH was not found";
    const std::vector<std::string> list_run = example_from("tamrik -a -d 300 -l list.txt");
    ASSERT_EQ(list_run.size(), 1u) << "README.txt's run on the list was not found";
    for (const list_form& form : list_forms) {
        SCOPED_TRACE(form.name);
        const scratch_dir dir;
        CreateDirectoryW(wide_from_utf8(dir.file("scans")).c_str(), nullptr);
        CreateDirectoryW(wide_from_utf8(dir.file("scans/fax (2)")).c_str(), nullptr);
        for (const listed_file& f : listed_files()) write_file(dir.file(f.name), f.before);
        write_file(dir.file("list.txt"), powershell_list(dir, form.utf16));
        write_file(dir.file("recipe.cmd"), script_text({"@echo off", path_line[0], list_run[0], "exit /b %ERRORLEVEL%"}));
        const run_result r = run_batch(dir, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, as_stderr_text("tamrik: 3 set, 0 not set\n"));
        for (const listed_file& f : listed_files()) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(read_file(dir.file(f.name)), f.after);
        }
    }
}

}  // namespace

#endif
