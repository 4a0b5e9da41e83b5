// windows_names.h - file names on Windows: UTF-8 (WTF-8) inside the tool, UTF-16 for the
// system, the ANSI code page for a message that goes to a file or a pipe.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

// Neither conversion ever substitutes a look-alike ("best fit"). Between UTF-16 and the
// tool's 8-bit form a name converts exactly, an unpaired surrogate included (see wtf8.h);
// in the ANSI code page a letter it cannot hold becomes '?'.
std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);
std::string ansi_from_utf8(const std::string& text);

// Text in the given code page (the console's, the OEM one) as UTF-8.
std::string utf8_from_code_page(const std::string& text, unsigned code_page);

// Whether text is valid UTF-8 throughout.
bool is_utf8(const std::string& text);

// Paths of this many characters and more are opened in their \\?\ form: the plain form stops
// at MAX_PATH (260) on Windows before 10's long-path opt-in, and 248 leaves room for the
// 8.3 name of a file in the folder.
constexpr size_t long_path_threshold = 248;

// The \\?\ form of a full path (\\?\UNC\server\share for \\server\share); a path already in
// \\?\ or \\.\ form is returned as it is.
std::wstring long_path_form(const std::wstring& full_path);

// What to hand to the open for a name as the user gave it: the name itself (always when it
// is in the \\?\ form already), or, when its full path (GetFullPathNameW, which resolves /,
// . and .. and a drive-relative C:name) is long, the \\?\ form of that full path.
std::wstring path_to_open(const std::string& name);

// wmain's arguments as the tool takes them: UTF-8 (WTF-8), and a null-ended vector of
// pointers into them, for as long as the record lives.
struct utf8_arguments {
    std::vector<std::string> args;
    std::vector<const char*> argv;
};
void read_arguments(int argc, wchar_t** wargv, utf8_arguments& out);

#endif
