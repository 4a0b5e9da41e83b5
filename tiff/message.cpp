// message.cpp - writes a message line to standard error.
#include "message.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "windows_names.h"
#endif

// Formats a printf-style message to standard error; on Windows a console gets it as wide
// characters, a redirected stream through ansi_from_utf8.
void print_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    // Room for vsnprintf's NUL: "abc" gives n = 3 and 4 bytes, cut back to 3 below.
    std::string text(n > 0 ? size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(n > 0 ? size_t(n) : 0);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, where WriteConsoleW would fail too.
    if (err != INVALID_HANDLE_VALUE && err != nullptr && GetConsoleMode(err, &mode)) {
        const std::wstring wide = wide_from_utf8(text);
        DWORD written = 0;
        WriteConsoleW(err, wide.data(), DWORD(wide.size()), &written, nullptr);
    } else {
        std::fputs(ansi_from_utf8(text).c_str(), stderr);
    }
#else
    std::vfprintf(stderr, format, args);
#endif
    va_end(args);
}
