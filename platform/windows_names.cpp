// windows_names.cpp - conversions of file names, and their long-path form.
#include "windows_names.h"

#ifdef _WIN32

#include <windows.h>

#include <vector>

#include "wtf8.h"

namespace {

std::wstring wide_from_code_page(const std::string& text, unsigned code_page) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(code_page, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), int(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

// The tool's own conversion, not the system's: that one turns an unpaired surrogate into
// U+FFFD, and the name would open another file.
std::wstring wide_from_utf8(const std::string& text) {
    const std::u16string wide = utf16_from_wtf8(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string utf8_from_code_page(const std::string& text, unsigned code_page) {
    return utf8_from_wide(wide_from_code_page(text, code_page));
}

bool is_utf8(const std::string& text) {
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               int(text.size()), nullptr, 0) > 0;
}

std::string utf8_from_wide(const std::wstring& text) {
    return wtf8_from_utf16(std::u16string(text.begin(), text.end()));
}

std::string ansi_from_utf8(const std::string& text) {
    const std::wstring wide = wide_from_utf8(text);
    if (wide.empty()) return {};
    // Without WC_NO_BEST_FIT_CHARS, Ł would show as L and a message would name another file.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                      nullptr, 0, "?", nullptr);
    std::string ansi(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), &ansi[0], n,
                        "?", nullptr);
    return ansi;
}

std::wstring long_path_form(const std::wstring& full_path) {
    if (full_path.rfind(L"\\\\?\\", 0) == 0 || full_path.rfind(L"\\\\.\\", 0) == 0) return full_path;
    if (full_path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full_path.substr(2);
    return L"\\\\?\\" + full_path;
}

std::wstring path_to_open(const std::string& name) {
    const std::wstring wide = wide_from_utf8(name);
    // A name the user gave in the \\?\ form is meant exactly: the full-path call would
    // strip its trailing dots and spaces and resolve its "..", and so name another file.
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::vector<wchar_t> full(needed);
    const DWORD n = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed) return wide;
    // A short path keeps the form the user gave, so that device names such as NUL and the
    // system's own handling of short paths stay exactly as they were.
    if (n < long_path_threshold) return wide;
    return long_path_form(std::wstring(full.data(), n));
}

void read_arguments(int argc, wchar_t** wargv, utf8_arguments& out) {
    for (int i = 0; i < argc && wargv[i] != nullptr; ++i) out.args.push_back(utf8_from_wide(wargv[i]));
    for (const std::string& a : out.args) out.argv.push_back(a.c_str());
    out.argv.push_back(nullptr);
}

#endif
