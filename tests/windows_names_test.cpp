// windows_names_test.cpp - every file name reaches the file it names on Windows, and no other:
// names in and outside the ANSI code page, look-alikes side by side, long paths, files in use.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_program.h"
#include "platform/windows_names.h"

namespace {

struct name_case {
    const char* name;        // UTF-8
    const char* look_alike;  // what a best-fit conversion would make of it, or nullptr
    // The bytes a message shows the name as in a log (a file, not a console): in code page
    // 1252 (Western) and 1251 (Cyrillic), with '?' for what the code page cannot hold.
    const char* shown_1252;
    const char* shown_1251;
};

const name_case name_cases[] = {
    {"caf\xc3\xa9.tif", "cafe.tif", "caf\xe9.tif", "caf?.tif"},
    {"\xe2\x82\xac" "uro.tif", nullptr, "\x80uro.tif", "\x88uro.tif"},
    {"\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd.tif", nullptr, "????.tif", "\xf1\xea\xe0\xed.tif"},
    {"\xce\xb5\xce\xb9\xce\xba\xcf\x8c\xce\xbd\xce\xb1.tif", nullptr, "??????.tif", "??????.tif"},
    {"\xe7\x94\xbb\xe5\x83\x8f.tif", nullptr, "??.tif", "??.tif"},
    {"\xf0\x9f\x93\xb7.tif", nullptr, "??.tif", "??.tif"},  // one emoji, two UTF-16 units
    {"\xc5\x81\xc3\xb3" "d\xc5\xba.tif", "L\xc3\xb3" "dz.tif", "?\xf3" "d?.tif", "??d?.tif"},
    {"\xef\xbd\x93\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8e.tif", "scan.tif", "????.tif", "????.tif"},
};

// The suite runs once in the host's code page and once more under 1251 (see the CMake file);
// TAMRIK_EXPECT_ACP says which, so that a locale that is missing fails instead of passing
// as the other code page.
unsigned expected_code_page() {
    const char* expected = std::getenv("TAMRIK_EXPECT_ACP");
    return expected != nullptr ? unsigned(std::atoi(expected)) : 1252u;
}

// Wine keeps file names in the host's locale; where the locale that LC_ALL names is not
// installed, no name outside ASCII can be made, and every test below would fail on its
// fixtures with a message that says nothing of why.
void expect_host_locale() {
    const scratch_dir dir;
    const std::wstring probe = wide_from_utf8(dir.file("caf\xc3\xa9 \xd1\x81\xe7\x94\xbb"));
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    const char* locale = std::getenv("LC_ALL");
    ASSERT_NE(h, INVALID_HANDLE_VALUE)
        << "the locale " << (locale != nullptr ? locale : "(LC_ALL not set)")
        << " is missing on the host, so Wine cannot make file names outside ASCII; make it with "
           "localedef (for ru_RU.UTF-8: localedef -i ru_RU -f UTF-8 ru_RU.UTF-8)";
    CloseHandle(h);
}

const char* shown_in_code_page(const name_case& c) {
    return GetACP() == 1251 ? c.shown_1251 : c.shown_1252;
}

TEST(windows_names_test, each_name_patches_its_own_file_and_no_look_alike) {
    ASSERT_NO_FATAL_FAILURE(expect_host_locale());
    ASSERT_EQ(GetACP(), expected_code_page());
    for (const name_case& c : name_cases) {
        SCOPED_TRACE(c.shown_1252);
        const scratch_dir dir;
        const std::string named = dir.file(c.name);
        write_file(named, good_file());
        if (c.look_alike != nullptr) write_file(dir.file(c.look_alike), good_file());

        const run_result r = run_tamrik({"-f", named});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(named), patched(good_file(), 300));
        if (c.look_alike != nullptr) {
            EXPECT_EQ(read_file(dir.file(c.look_alike)), good_file());
        }
    }
}

TEST(windows_names_test, a_missing_name_never_patches_a_look_alike) {
    ASSERT_NO_FATAL_FAILURE(expect_host_locale());
    ASSERT_EQ(GetACP(), expected_code_page());
    for (const name_case& c : name_cases) {
        SCOPED_TRACE(c.shown_1252);
        const scratch_dir dir;
        if (c.look_alike != nullptr) write_file(dir.file(c.look_alike), good_file());

        const run_result r = run_tamrik({"-f", dir.file(c.name)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, as_stderr_text("Can't open " + dir.file(shown_in_code_page(c)) + "\n"));
        if (c.look_alike != nullptr) {
            EXPECT_EQ(read_file(dir.file(c.look_alike)), good_file());
        }
    }
}

// The report of -n goes to a file or a pipe in UTF-8, without a byte-order mark, where a
// message goes in the ANSI code page: a name outside the code page would read '?' there, and
// the report could not be read back. Its names, taken as they stand, are a list that sets
// every file.
TEST(windows_names_test, a_report_in_a_file_reads_back_as_a_list) {
    ASSERT_NO_FATAL_FAILURE(expect_host_locale());
    const scratch_dir dir;
    std::string list, report;
    for (const name_case& c : name_cases) {
        write_file(dir.file(c.name), good_file());
        const std::string name = windows_path(dir.path) + "\\" + c.name;
        list += name + "\r\n";
        report += name + "\twould-set\t72/1\t72/1\t3\tdpi=182.88\r\n";
    }
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    const run_result dry = run_tamrik({"-n", "-l", dir.file("list.txt")});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, as_stderr_text("tamrik: " + std::to_string(std::size(name_cases)) + " set, 0 not set\n"));
    EXPECT_EQ(dry.out, report);

    std::string names;
    for (size_t at = 0; at < dry.out.size();) {
        const size_t tab = dry.out.find('\t', at);
        const size_t end = dry.out.find('\n', at);
        ASSERT_NE(tab, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        names += dry.out.substr(at, tab - at) + "\r\n";
        at = end + 1;
    }
    write_file(dir.file("names.txt"), bytes(names.begin(), names.end()));
    const run_result real = run_tamrik({"-l", dir.file("names.txt")});
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.err, dry.err);
    for (const name_case& c : name_cases) {
        EXPECT_EQ(read_file(dir.file(c.name)), patched(good_file(), 300)) << c.shown_1252;
    }
}

// Makes a file by its exact UTF-16 name, which the narrow calls of the tests cannot: a
// trailing dot, an unpaired surrogate.
void make_exactly(const std::wstring& name, const bytes& content) {
    const HANDLE h = CreateFileW((L"\\\\?\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8_from_wide(name);
    DWORD written = 0;
    WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(h);
}

bytes read_exactly(const std::wstring& name) {
    const HANDLE h = CreateFileW((L"\\\\?\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    bytes content(4096);
    DWORD got = 0;
    ReadFile(h, content.data(), DWORD(content.size()), &got, nullptr);
    CloseHandle(h);
    content.resize(got);
    return content;
}

// A name typed in the \\?\ form is meant as it stands: f.tif. is not f.tif, at a short
// length and past the one from which long paths are resolved.
TEST(windows_names_test, a_typed_long_path_name_is_opened_as_given) {
    const scratch_dir dir;
    const std::wstring base = wide_from_utf8(windows_path(dir.path));
    for (const size_t folder_length : {size_t{1}, size_t{250}}) {
        SCOPED_TRACE(folder_length);
        const std::wstring folder = base + L"\\" + std::wstring(folder_length, L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
        ASSERT_NO_FATAL_FAILURE(make_exactly(folder + L"\\f.tif.", good_file()));
        ASSERT_NO_FATAL_FAILURE(make_exactly(folder + L"\\f.tif", good_file()));

        const run_result r = run_tamrik({"-f", "\\\\?\\" + utf8_from_wide(folder) + "\\f.tif."});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_exactly(folder + L"\\f.tif."), patched(good_file(), 300));
        EXPECT_EQ(read_exactly(folder + L"\\f.tif"), good_file());
        // The folder's removal goes by the plain names, which cannot reach f.tif. (and under
        // Wine never finishes): these go by their exact names.
        for (const wchar_t* name : {L"\\f.tif.", L"\\f.tif"})
            DeleteFileW((L"\\\\?\\" + folder + name).c_str());
        RemoveDirectoryW((L"\\\\?\\" + folder).c_str());
    }
}

// NTFS takes an unpaired surrogate in a name; it reaches the program through CreateProcessW
// and must never open the file named with U+FFFD in its place, as a round trip through
// UTF-8 would make it. Wine cannot make the file with the surrogate itself (it keeps names
// in UTF-8 on the host), so what shows here is the refusal; the exact round trip is the
// unit test of wtf8.
TEST(windows_names_test, an_unpaired_surrogate_never_names_another_file) {
    const scratch_dir dir;
    const std::wstring folder = wide_from_utf8(windows_path(dir.path));
    const std::wstring lone = folder + L"\\" + wchar_t(0xD800) + L".tif";
    const std::wstring replaced = folder + L"\\" + wchar_t(0xFFFD) + L".tif";
    ASSERT_NO_FATAL_FAILURE(make_exactly(replaced, good_file()));

    const run_result r = run_tamrik({"-f", utf8_from_wide(lone)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Can't open ", 0), 0u) << r.err;
    EXPECT_EQ(read_exactly(replaced), good_file());
}

// A list's line without a byte-order mark whose bytes are valid UTF-8 and also text in the
// console's code page (C3 A9 is é in UTF-8 and ├⌐ in 437, Гй in 866, ﾃｩ in 932): the disk
// decides, and when it holds both names, neither is patched.
TEST(windows_names_test, a_line_in_utf8_and_in_the_code_page) {
    ASSERT_NO_FATAL_FAILURE(expect_host_locale());
    const UINT cp = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP();
    const std::string line = "\xc3\xa9.tif";
    const std::string as_utf8 = line;
    wchar_t wide[16] = {};
    const int n = MultiByteToWideChar(cp, 0, line.data(), int(line.size()), wide, 16);
    const std::string as_code_page = utf8_from_wide(std::wstring(wide, size_t(n)));
    ASSERT_NE(as_code_page, as_utf8) << "code page " << cp;

    struct present_case {
        bool utf8_file;
        bool code_page_file;
    };
    for (const present_case c : {present_case{true, false}, present_case{false, true},
                                 present_case{true, true}, present_case{false, false}}) {
        SCOPED_TRACE(std::to_string(c.utf8_file) + std::to_string(c.code_page_file));
        const scratch_dir dir;
        if (c.utf8_file) write_file(dir.file(as_utf8), good_file());
        if (c.code_page_file) write_file(dir.file(as_code_page), good_file());
        const std::string listed = windows_path(dir.path) + "\\" + line + "\r\n";
        write_file(dir.file("list.txt"), bytes(listed.begin(), listed.end()));

        const run_result r = run_tamrik({"-l", dir.file("list.txt")});
        const std::string shown = ansi_from_utf8(windows_path(dir.path) + "\\" + as_utf8);
        if (c.utf8_file != c.code_page_file) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, as_stderr_text("tamrik: 1 set, 0 not set\n"));
            const std::string patched_name = c.utf8_file ? as_utf8 : as_code_page;
            const std::string other = c.utf8_file ? as_code_page : as_utf8;
            EXPECT_EQ(read_file(dir.file(patched_name)), patched(good_file(), 300));
            EXPECT_FALSE(file_exists(dir.file(other)));
        } else if (c.utf8_file) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, as_stderr_text("tamrik: " + shown +
                                            ": the list's line names two files, as UTF-8 and in code page " +
                                            std::to_string(cp) + "\ntamrik: 0 set, 1 not set\n"));
            EXPECT_EQ(read_file(dir.file(as_utf8)), good_file());
            EXPECT_EQ(read_file(dir.file(as_code_page)), good_file());
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, as_stderr_text("tamrik: " + shown + ": Can't open\ntamrik: 0 set, 1 not set\n"));
        }
    }
}

struct long_path_case {
    const wchar_t* full;
    const wchar_t* opened;
};

const long_path_case long_path_cases[] = {
    {L"C:\\scans\\a.tif", L"\\\\?\\C:\\scans\\a.tif"},
    {L"\\\\server\\share\\scans\\a.tif", L"\\\\?\\UNC\\server\\share\\scans\\a.tif"},
    {L"\\\\?\\C:\\scans\\a.tif", L"\\\\?\\C:\\scans\\a.tif"},
    {L"\\\\.\\COM1", L"\\\\.\\COM1"},
};

TEST(windows_names_test, long_path_form) {
    for (const long_path_case& c : long_path_cases) EXPECT_EQ(long_path_form(c.full), c.opened);
}

// The drive and folder the test runs in, as GetFullPathNameW sees them.
std::wstring current_directory() {
    wchar_t buf[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buf);
    std::wstring dir(buf, n);
    if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    return dir;
}

TEST(windows_names_test, path_to_open_resolves_only_long_paths) {
    const std::wstring here = current_directory();
    const std::string part(100, 'p');
    const std::wstring wide_part(100, L'p');
    const std::string drive = utf8_from_wide(here.substr(0, 2));  // "C:" or "Z:"

    // Short names stay as given, whatever form they have.
    EXPECT_EQ(path_to_open("scan.tif"), L"scan.tif");
    EXPECT_EQ(path_to_open("a/../scan.tif"), L"a/../scan.tif");
    EXPECT_EQ(path_to_open("NUL"), L"NUL");
    EXPECT_EQ(path_to_open(""), L"");

    // Long ones: '/' becomes '\', '.' and '..' are resolved, a relative or drive-relative
    // name is taken from the current folder.
    EXPECT_EQ(path_to_open(part + "/" + part + "/./x/../" + part + ".tif"),
              L"\\\\?\\" + here + L"\\" + wide_part + L"\\" + wide_part + L"\\" + wide_part + L".tif");
    EXPECT_EQ(path_to_open(drive + part + "\\" + part + "\\" + part + ".tif"),
              L"\\\\?\\" + here + L"\\" + wide_part + L"\\" + wide_part + L"\\" + wide_part + L".tif");
    EXPECT_EQ(path_to_open("\\\\server\\share\\" + part + "\\" + part + "\\" + part + ".tif"),
              L"\\\\?\\UNC\\server\\share\\" + wide_part + L"\\" + wide_part + L"\\" + wide_part +
                  L".tif");
}

// A file four folders of 100 letters deep, named with '/' and '..' on the way: well past
// MAX_PATH. Windows before 10's opt-in refuses the plain form; Wine does not, so this shows
// that the \\?\ form reaches the same file.
TEST(windows_names_test, a_long_path_is_patched) {
    const scratch_dir dir;
    std::string deep = dir.path;
    for (int i = 0; i < 4; ++i) {
        deep += "\\" + std::string(100, char('a' + i));
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide_from_utf8(deep)).c_str(), nullptr));
    }
    const std::string file = deep + "\\scan.tif";
    ASSERT_GE(file.size(), size_t{260});
    const HANDLE h = CreateFileW((L"\\\\?\\" + wide_from_utf8(file)).c_str(), GENERIC_WRITE, 0,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const bytes good = good_file();
    DWORD written = 0;
    WriteFile(h, good.data(), DWORD(good.size()), &written, nullptr);
    CloseHandle(h);

    std::string named = dir.path;
    for (int i = 0; i < 4; ++i) named += "/" + std::string(100, char('a' + i)) + (i == 1 ? "/x/.." : "");
    const run_result r = run_tamrik({"-f", named + "/scan.tif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    bytes after(good.size());
    const HANDLE back = CreateFileW((L"\\\\?\\" + wide_from_utf8(file)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(back, INVALID_HANDLE_VALUE);
    DWORD got = 0;
    ReadFile(back, after.data(), DWORD(after.size()), &got, nullptr);
    CloseHandle(back);
    EXPECT_EQ(after, patched(good, 300));
}

// Another program keeps the file open for writing (a scanner, a sync client): the helper
// program holds it until the test ends it.
TEST(windows_names_test, a_file_another_program_writes_is_refused_untouched) {
    const scratch_dir dir;
    const std::string held = dir.file("held.tif");
    const std::string ready = dir.file("ready");
    write_file(held, good_file());

    const std::string helper = windows_path(TAMRIK_HOLD_FILE);
    std::wstring command = L"\"" + wide_from_utf8(helper) + L"\" \"" + wide_from_utf8(held) +
                           L"\" \"" + wide_from_utf8(ready) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    for (int i = 0; i < 1000 && !file_exists(ready); ++i) Sleep(10);
    ASSERT_TRUE(file_exists(ready)) << "the helper did not open the file";

    const run_result r = run_tamrik({"-f", held});
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text("Can't open " + held + "\n"));
    EXPECT_EQ(read_file(held), good_file());
}

}  // namespace

#endif
